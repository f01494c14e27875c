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

test('shown for web links only; for a new tile it follows the address until moved', () => {
  mountPage([]);
  openEditor();
  expect($('check-row').hidden).toBe(true);
  selectKind('url');
  expect([$('check-row').hidden, $('check-row').textContent]).toEqual([false, 'Controlla lo stato']);
  const typed = (target) => {
    $('item-target').value = target;
    $('item-target').dispatchEvent(new Event('input', { bubbles: true }));
    return $('item-check').checked;
  };
  expect([
    typed('https://nas.lan:5001/'),
    typed('https://shop.example.invalid/'),
    typed('http://192.168.1.10/'),
    typed('http://[fd00::2]:8080/'),
    typed('https://www.example.com/'),
  ]).toEqual([true, false, true, true, false]);
  // Moved by hand, it stays as put.
  $('item-check').checked = true;
  $('item-check').dispatchEvent(new Event('input', { bubbles: true }));
  expect(typed('https://shop.example.invalid/')).toBe(true);
  selectKind('document');
  expect($('check-row').hidden).toBe(true);
});

test.each([
  ['a private host left as shown: automatic', 'https://nas.lan/', null, undefined],
  ['a private host turned off', 'https://nas.lan/', false, false],
  ['a public site left as shown (off): automatic', 'https://shop.example.invalid/', null, undefined],
  ['a public site turned on: checked even so', 'https://shop.example.invalid/', true, true],
])('a new tile, %s', async (_name, target, on, stored) => {
  mountPage([]);
  openEditor();
  selectKind('url');
  $('item-title').value = 'Nuovo';
  $('item-target').value = target;
  $('item-target').dispatchEvent(new Event('input', { bubbles: true }));
  if (on !== null) $('item-check').checked = on;
  await saveItem();
  await settle();
  const [saved] = savedItems(calls);
  expect(saved.check).toBe(stored);
  expect('check' in saved).toBe(stored !== undefined);
});

test('a tile the native side left unchecked (a public site) shows the switch off; one checked even so shows it on', async () => {
  mountPage([
    web('auto', { target: 'https://www.example.com/' }),
    web('forced', { target: 'https://www.example.com/', check: true }),
  ]);
  window.dispatchEvent(
    new CustomEvent('quenzar:service-status', {
      detail: { results: [{ id: 'auto', status: 'off', code: 0, error: '', ms: 0, checked: 1 }] },
    }),
  );
  openEditor(currentStore().state.items[0]);
  expect($('item-check').checked).toBe(false);
  closeEditor();
  openEditor(currentStore().state.items[1]);
  expect($('item-check').checked).toBe(true);
  // Left on, it stays checked even so.
  await saveItem();
  await settle();
  expect(savedItems(calls)[1].check).toBe(true);
});

test('"Accetta il certificato di questo server" is offered after an untrusted certificate and pins it', async () => {
  calls = installBridge({ set_status_targets: () => [], save_settings: () => null });
  mountPage([web('a', { target: 'https://nas.lan:8443/' }), web('b')]);
  const fingerprint = 'ab'.repeat(32);
  window.dispatchEvent(
    new CustomEvent('quenzar:service-status', {
      detail: {
        results: [
          {
            id: 'a',
            status: 'slow',
            code: 200,
            error: 'Certificato non attendibile',
            ms: 5,
            checked: 1,
            certificate: fingerprint,
            endpoint: 'nas.lan:8443',
          },
          { id: 'b', status: 'up', code: 200, error: '', ms: 5, checked: 1 },
        ],
      },
    }),
  );
  openEditor(currentStore().state.items[1]);
  expect($('accept-certificate').hidden).toBe(true);
  closeEditor();
  openEditor(currentStore().state.items[0]);
  expect([$('accept-certificate').hidden, $('accept-certificate').textContent]).toEqual([
    false,
    'Accetta il certificato di questo server',
  ]);
  $('accept-certificate').dispatchEvent(new MouseEvent('click', { bubbles: true }));
  await settle();
  expect($('accept-certificate').hidden).toBe(true);
  const saves = calls.filter((call) => call.command === 'save_settings').map((call) => call.args.settings);
  expect(saves).toEqual([{ pinnedCertificates: { 'nas.lan:8443': fingerprint } }]);
  const targets = calls.filter((call) => call.command === 'set_status_targets').map((call) => call.args);
  expect(targets.at(-1).pinned).toEqual({ 'nas.lan:8443': fingerprint });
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
