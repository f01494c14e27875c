// The editor's "Controlla lo stato" switch of a web tile.
import { afterEach, beforeEach, expect, test } from 'vitest';
import { closeEditor, openEditor, saveItem, selectKind } from './editor.js';
import { currentStore, installBridge, item, mountPage, savedItems, settle } from './testing/page-kit.js';

const $ = (id) => document.getElementById(id);
let calls;

beforeEach(() => {
  calls = installBridge({ set_status_targets: () => [] });
});
afterEach(() => closeEditor());

const web = (id, fields = {}) => item(id, { kind: 'url', target: `https://${id}.lan/`, ...fields });

test('shown for web links only, on for a new tile', () => {
  mountPage([]);
  openEditor();
  expect($('check-row').hidden).toBe(true);
  selectKind('url');
  expect([$('check-row').hidden, $('item-check').checked, $('check-row').textContent]).toEqual([
    false,
    true,
    'Controlla lo stato',
  ]);
  selectKind('document');
  expect($('check-row').hidden).toBe(true);
});

test.each([
  ['left on: no key stored', web('a'), true, undefined],
  ['turned off: stored as false', web('a'), false, false],
  ['turned on again: the key goes', web('a', { check: false }), true, undefined],
])('%s', async (_name, record, on, stored) => {
  mountPage([record]);
  openEditor(currentStore().state.items[0]);
  expect($('item-check').checked).toBe(record.check !== false);
  $('item-check').checked = on;
  await saveItem();
  await settle();
  const [saved] = savedItems(calls);
  expect(saved.check).toBe(stored);
  expect('check' in saved).toBe(stored !== undefined);
});

test('a web link turned into an application keeps no switch', async () => {
  mountPage([web('a', { check: false })]);
  openEditor(currentStore().state.items[0]);
  selectKind('app');
  await saveItem();
  await settle();
  expect('check' in savedItems(calls)[0]).toBe(false);
});

test('a failed save opens the editor again with the switch as it was', async () => {
  installBridge({
    set_status_targets: () => [],
    save_dashboard: () => {
      throw 'disco pieno';
    },
  });
  mountPage([web('a')]);
  openEditor(currentStore().state.items[0]);
  $('item-check').checked = false;
  await saveItem();
  await settle();
  expect([$('modal-backdrop').hidden, $('item-check').checked, $('check-row').hidden]).toEqual([false, false, false]);
});
