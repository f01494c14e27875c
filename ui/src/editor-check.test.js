// The editor's "Controlla lo stato" switch of a web tile.
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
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

describe('the web check options "Codici accettati" and "Tempo massimo (s)"', () => {
  const sentTargets = () => calls.filter((call) => call.command === 'set_status_targets').at(-1).args.targets;

  test.each([
    [
      'both given, the switch left automatic',
      web('a'),
      true,
      '401, 503 503',
      '10',
      { accept: [401, 503], timeout: 10 },
    ],
    ['a decimal comma, the switch turned off', web('a'), false, '', '2,5', { timeout: 2.5, enabled: false }],
    [
      'on even for a public site',
      web('a', { target: 'https://shop.example.invalid/' }),
      true,
      '503',
      '',
      { accept: [503], enabled: true },
    ],
    ['emptied: the options go', web('a', { check: { accept: [503], timeout: 9 } }), true, ' ', '', undefined],
    ['emptied while off: plain false', web('a', { check: { accept: [503], enabled: false } }), false, '', '', false],
  ])('%s', async (_name, record, on, accept, timeout, stored) => {
    mountPage([record]);
    openEditor(currentStore().state.items[0]);
    $('item-check').checked = on;
    $('item-accept').value = accept;
    $('item-timeout').value = timeout;
    await saveItem();
    await settle();
    expect(savedItems(calls)[0].check).toEqual(stored);
  });

  test('the fields show the tile options; the targets carry them', async () => {
    mountPage([web('a', { check: { accept: [503, 401], timeout: 12.5 } })]);
    expect(sentTargets()).toEqual([
      { id: 'a', url: 'https://a.lan/', name: 'Tile a', accept: [503, 401], timeout: 12.5 },
    ]);
    openEditor(currentStore().state.items[0]);
    expect([$('check-options').hidden, $('item-accept').value, $('item-timeout').value]).toEqual([
      false,
      '503, 401',
      '12,5',
    ]);
    $('item-timeout').value = '30';
    await saveItem();
    await settle();
    expect(sentTargets()[0]).toMatchObject({ accept: [503, 401], timeout: 30 });
  });

  test.each([
    ['a code out of range', '99, 503', '', 'item-accept', 'Codici HTTP da 100 a 599, separati da virgole'],
    ['a word among the codes', '503, ok', '', 'item-accept', 'Codici HTTP da 100 a 599, separati da virgole'],
    ['a limit below one second', '', '0,5', 'item-timeout', 'Un numero di secondi da 1 a 60'],
    ['a limit above a minute', '', '61', 'item-timeout', 'Un numero di secondi da 1 a 60'],
    ['a limit that is no number', '', '10s', 'item-timeout', 'Un numero di secondi da 1 a 60'],
  ])('%s is refused next to its field, nothing saved', async (_name, accept, timeout, field, text) => {
    mountPage([web('a')]);
    openEditor(currentStore().state.items[0]);
    $('item-accept').value = accept;
    $('item-timeout').value = timeout;
    await saveItem();
    await settle();
    expect(savedItems(calls)).toBeNull();
    expect([$('modal-backdrop').hidden, $(`${field}-error`).hidden, $(`${field}-error`).textContent]).toEqual([
      false,
      false,
      text,
    ]);
    expect(document.activeElement).toBe($(field));
  });

  test('values of the wrong kind in the file are ignored: the check runs with its defaults', () => {
    mountPage([
      web('a', { check: { accept: '503', timeout: '10' } }),
      web('b', { check: { accept: [503, 'x', 700], timeout: 0 } }),
      web('c', { check: { accept: null, timeout: 600, enabled: 'yes' } }),
    ]);
    expect(sentTargets()).toEqual([
      { id: 'a', url: 'https://a.lan/', name: 'Tile a' },
      { id: 'b', url: 'https://b.lan/', name: 'Tile b', accept: [503] },
      { id: 'c', url: 'https://c.lan/', name: 'Tile c' },
    ]);
  });

  test('the menu switching checks off and on keeps a tile options', async () => {
    const { applyAction } = await import('./dashboard.js');
    const dashboard = { items: [web('a', { check: { accept: [503] } })] };
    const off = applyAction(dashboard, { type: 'set-check', ids: ['a'], check: false });
    expect(off.items[0].check).toEqual({ accept: [503], enabled: false });
    expect(applyAction(off, { type: 'set-check', ids: ['a'], check: false })).toBe(off);
  });
});
