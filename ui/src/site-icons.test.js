// Site and file-type icons asked for in the background for tiles that still show the default glyph.
import { afterEach, beforeEach, expect, test } from 'vitest';
import { closeEditor, openEditor, saveItem, selectKind } from './editor.js';
import { MOST_AT_ONCE, requestIcons, requestImportedIcons } from './site-icons.js';
import { createStore } from './store.js';
import { currentStore, installBridge, item, mountPage, noticeText, settle } from './testing/page-kit.js';

const PNG = 'data:image/png;base64,iVBORw0KGgo=';
const web = (id, fields = {}) => item(id, { kind: 'url', target: `https://${id}.lan/`, ...fields });
const doc = (id, fields = {}) => item(id, { kind: 'document', target: `/home/me/${id}.pdf`, ...fields });

let calls;
// Answers held open by the test: each call's resolve and reject, in order.
let pending;
const held = () =>
  new Promise((resolve, reject) => {
    pending.push({ resolve, reject });
  });

beforeEach(() => {
  pending = [];
  calls = installBridge({ fetch_site_icon: held, file_type_icon: held, set_status_targets: () => [] });
});
afterEach(async () => {
  // Nothing is left waiting for the next test.
  while (pending.length > 0) {
    for (const call of pending.splice(0)) call.reject('fine');
    await settle();
  }
  closeEditor();
});

const iconCalls = () => calls.filter((call) => call.command === 'fetch_site_icon' || call.command === 'file_type_icon');

function storeOf(items) {
  const store = createStore();
  store.load({ items, background: null });
  return store;
}

test.each([
  ['added in the editor', {}, [{ url: 'https://star.lan/' }, { path: '/home/me/report.pdf' }]],
  [
    'imported',
    { imported: true },
    [
      { url: 'https://star.lan/' },
      { url: 'https://globe.lan/' },
      { path: '/home/me/folder.pdf' },
      { path: '/home/me/report.pdf' },
    ],
  ],
])('only tiles that show the default glyph are asked for: %s', (_name, options, expected) => {
  const store = storeOf([
    web('star'),
    web('globe', { icon: 'globe' }),
    doc('folder', { icon: 'folder' }),
    doc('report', { icon: '' }),
    web('chosen', { icon: 'mail' }),
    web('catalogue', { icon: '/service-icons/sonarr.svg' }),
    web('picture', { icon: PNG }),
    web('mail', { target: 'mailto:me@example.invalid' }),
    doc('relative', { target: 'report.pdf' }),
    item('app'),
  ]);
  requestIcons(store, store.state.items, options);
  expect(iconCalls().map((call) => call.args)).toEqual(expected);
});

test(`at most ${MOST_AT_ONCE} at once, the next one as each answers`, async () => {
  const store = storeOf(Array.from({ length: 7 }, (_, n) => web(`s${n}`)));
  requestIcons(store, store.state.items);
  expect(iconCalls()).toHaveLength(MOST_AT_ONCE);
  pending[0].resolve(PNG);
  pending[1].reject('Nessuna icona trovata per il sito');
  await settle();
  expect(iconCalls()).toHaveLength(MOST_AT_ONCE + 2);
  // Asked again while on its way: not twice.
  requestIcons(store, [store.state.items[6]]);
  expect(iconCalls()).toHaveLength(MOST_AT_ONCE + 2);
});

test('an icon becomes the tile icon; a failure or a non-picture keeps the glyph, silently', async () => {
  mountPage([web('a'), web('b'), web('c')]);
  const store = currentStore();
  requestIcons(store, store.state.items);
  pending[0].resolve(PNG);
  pending[1].reject('Nessuna risposta entro 5 s');
  pending[2].resolve('<svg onload="x()"/>');
  await settle();
  expect(store.state.items.map((record) => record.icon)).toEqual([PNG, 'star', 'star']);
  expect(document.querySelector('.tile[data-id="a"] img')?.getAttribute('src')).toBe(PNG);
  const saves = calls.filter((call) => call.command === 'save_dashboard');
  expect(saves).toHaveLength(1);
  expect(noticeText()).toBe(null);
});

test('answers for many tiles are put on them together: one save, not one per icon', async () => {
  mountPage(Array.from({ length: 9 }, (_, n) => web(`m${n}`)));
  const store = currentStore();
  requestIcons(store, store.state.items);
  const saves = () => calls.filter((call) => call.command === 'save_dashboard').length;
  // The first answers wait while others are still on their way or queued.
  for (const call of pending.splice(0)) call.resolve(PNG);
  await settle();
  expect(saves()).toBe(0);
  while (pending.length > 0) {
    for (const call of pending.splice(0)) call.resolve(PNG);
    await settle();
  }
  expect(store.state.items.every((record) => record.icon === PNG)).toBe(true);
  expect(saves()).toBe(1);
});

test.each([
  ['an icon chosen meanwhile', { icon: 'mail' }],
  ['another address', { target: 'https://other.lan/' }],
])('a tile given %s is left alone', async (_name, fields) => {
  const store = storeOf([web('a')]);
  requestIcons(store, store.state.items);
  await store.dispatch({ type: 'edit', record: { ...store.state.items[0], ...fields } });
  pending[0].resolve(PNG);
  await settle();
  expect(store.state.items[0]).toEqual({ ...web('a'), ...fields });
});

test('a tile deleted meanwhile is not brought back', async () => {
  const store = storeOf([web('a'), web('b')]);
  requestIcons(store, store.state.items);
  await store.dispatch({ type: 'delete', id: 'a' });
  pending[0].resolve(PNG);
  await settle();
  expect(store.state.items.map((record) => record.id)).toEqual(['b']);
});

test('an import asks for the tiles it brought, once saved', () => {
  const store = storeOf([]);
  expect(requestImportedIcons(store, false, { type: 'add-many', records: [web('new-a')] })).toBe(false);
  expect(iconCalls()).toHaveLength(0);
  expect(requestImportedIcons(store, true, { type: 'add-many', records: [web('new-a', { icon: 'globe' })] })).toBe(
    true,
  );
  requestImportedIcons(store, true, { type: 'replace', dashboard: { items: [web('new-b')], background: null } });
  expect(iconCalls().map((call) => call.args.url)).toEqual(['https://new-a.lan/', 'https://new-b.lan/']);
});

async function saveFromEditor(record, fields) {
  openEditor(record);
  selectKind(fields.kind);
  document.getElementById('item-title').value = fields.title;
  document.getElementById('item-target').value = fields.target;
  await saveItem();
  await settle();
}

test('the editor asks for a web tile it adds, not for one it edits', async () => {
  mountPage([web('old')]);
  await saveFromEditor(null, { kind: 'url', title: 'Nuovo', target: 'https://nuovo.lan/' });
  expect(iconCalls().map((call) => call.args)).toEqual([{ url: 'https://nuovo.lan/' }]);
  await saveFromEditor(currentStore().state.items[0], { kind: 'url', title: 'Vecchio', target: 'https://old.lan/' });
  expect(iconCalls()).toHaveLength(1);
});

test('the editor asks for a document tile it adds or edits', async () => {
  mountPage([doc('old')]);
  await saveFromEditor(currentStore().state.items[0], { kind: 'document', title: 'Vecchio', target: '/srv/old' });
  expect(iconCalls().map((call) => call.args)).toEqual([{ path: '/srv/old' }]);
  pending[0].resolve(PNG);
  await settle();
  expect(currentStore().state.items[0].icon).toBe(PNG);
});
