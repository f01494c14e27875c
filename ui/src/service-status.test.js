import { beforeEach, describe, expect, test } from 'vitest';
import { createGridView } from './grid-view.js';
import { hostScope } from './host-scope.js';
import { useLanguage } from './i18n.js';
import {
  CHECKS_KEY,
  NOTIFICATIONS_KEY,
  PINS_KEY,
  STATUS_EVENT,
  mountServiceStatus,
  resultText,
  statusMenuEntries,
  statusTargets,
} from './service-status.js';
import { createSettings } from './settings.js';
import { createStore } from './store.js';
import { settle } from './testing/fake-bridge.js';
import { installBridge, mountPage } from './testing/page-kit.js';

const web = (id, fields = {}) => ({
  id,
  title: `Servizio ${id}`,
  target: `http://${id}.lan/`,
  kind: 'url',
  icon: 'star',
  ...fields,
});
const app = (id) => ({ id, title: `App ${id}`, target: `/opt/${id}`, kind: 'app', icon: 'star' });
const CHECKED = new Date(2024, 4, 6, 9, 5, 7).getTime();
const result = (id, fields = {}) => ({ id, status: 'up', code: 200, error: '', ms: 35, checked: CHECKED, ...fields });

describe('which tiles are checked', () => {
  test.each([
    ['an http link', web('a'), true],
    ['an https link with a port and path', web('a', { target: ' https://nas.lan:5001/x ' }), true],
    ['a link with its switch off', web('a', { check: false }), false],
    ['a link checked even if public', web('a', { check: true, target: 'https://shop.example.invalid/' }), true],
    ['an ftp address', web('a', { target: 'ftp://files.lan/' }), false],
    ['a bare host name', web('a', { target: 'nas.lan' }), false],
    ['an address with no host', web('a', { target: 'http:///x' }), false],
    ['an application', app('a'), false],
    ['a document with a web address', web('a', { kind: 'document' }), false],
  ])('%s', (_name, record, checked) => {
    const targets = statusTargets([record], true);
    expect(targets.length === 1).toBe(checked);
    const always = record.check === true ? { check: true } : {};
    if (checked) expect(targets[0]).toEqual({ id: 'a', url: record.target.trim(), name: record.title, ...always });
  });

  test.each([
    ['a TCP port', { type: 'tcp', host: 'nas.lan', port: 22 }, 'tcp://nas.lan:22'],
    ['a ping of an IPv6 address', { type: 'ping', host: 'fd00::2' }, 'ping://[fd00::2]'],
    ['a name to resolve', { type: 'dns', host: ' router.lan ' }, 'dns://router.lan'],
    ['a TCP check without a port', { type: 'tcp', host: 'nas.lan' }, null],
    ['a port out of range', { type: 'tcp', host: 'nas.lan', port: 70000 }, null],
    ['a host with a path in it', { type: 'ping', host: 'nas.lan/x' }, null],
    ['an unknown type', { type: 'snmp', host: 'nas.lan' }, null],
  ])('a host check: %s', (_name, check, url) => {
    const targets = statusTargets([{ ...app('a'), check }], true);
    expect(targets).toEqual(url === null ? [] : [{ id: 'a', url, name: 'App a', check: true }]);
  });

  test('a host check that answered says how long it took', () => {
    expect(resultText(result('a', { code: 0, ms: 12 }))).toMatch(/^Risponde · in 12 ms\nControllato alle/);
    expect(resultText(result('a', { code: 0, status: 'down', error: 'Connessione rifiutata' }))).toMatch(
      /^Non risponde · Connessione rifiutata\n/,
    );
  });

  test('none at all while checking is off', () => {
    expect(statusTargets([web('a'), web('b')], false)).toEqual([]);
  });
});

describe('what a host name says of it', () => {
  test.each([
    ['127.0.0.1', 'own'],
    ['10.1.2.3', 'own'],
    ['172.16.0.1', 'own'],
    ['172.32.0.1', 'public'],
    ['192.168.0.9', 'own'],
    ['169.254.1.1', 'own'],
    ['100.64.0.1', 'own'],
    ['100.128.0.1', 'public'],
    ['8.8.8.8', 'public'],
    ['[::1]', 'own'],
    ['[fe80::1]', 'own'],
    ['[fd00::1]', 'own'],
    ['[2001:db8::1]', 'public'],
    ['nas', 'own'],
    ['NAS.Local', 'own'],
    ['printer.lan', 'own'],
    ['router.home.arpa', 'own'],
    ['grafana.internal', 'own'],
    ['shop.example.invalid', 'public'],
    ['example.org', 'public'],
    ['mail.example.org', 'public'],
    ['giornale.example', 'public'],
    ['myexample.org', 'ask'],
    ['www.example.com', 'public'],
    ['mylan.com', 'ask'],
  ])('%s', (host, scope) => {
    expect(hostScope(host)).toBe(scope);
  });
});

describe('what the tooltip says', () => {
  test.each([
    ['up', result('a'), 'Risponde · HTTP 200 in 35 ms\nControllato alle 09:05:07'],
    ['a login page', result('a', { code: 401, ms: 4 }), 'Risponde · HTTP 401 in 4 ms\nControllato alle 09:05:07'],
    [
      'slow',
      result('a', { status: 'slow', ms: 1450 }),
      'Risponde lentamente · HTTP 200 in 1,5 s\nControllato alle 09:05:07',
    ],
    [
      'an untrusted certificate',
      result('a', { status: 'slow', error: 'Certificato non attendibile' }),
      'Risponde · HTTP 200 in 35 ms · Certificato non attendibile\nControllato alle 09:05:07',
    ],
    [
      'a timeout',
      result('a', { status: 'down', code: 0, ms: 5000, error: 'Nessuna risposta entro 5 s' }),
      'Non risponde · Nessuna risposta entro 5 s\nControllato alle 09:05:07',
    ],
    [
      'a server error',
      result('a', { status: 'down', code: 503, ms: 12 }),
      'Non risponde · HTTP 503 in 12 ms\nControllato alle 09:05:07',
    ],
  ])('%s', (_name, seen, text) => {
    expect(resultText(seen)).toBe(text);
  });

  test('in another language every part is translated, the figures in their places', () => {
    useLanguage('en', {
      'Risponde lentamente': 'Responding slowly',
      'HTTP {code} in {duration}': 'HTTP {code} after {duration}',
      'Controllato alle {time}': 'Checked at {time}',
    });
    try {
      expect(resultText(result('a', { status: 'slow', code: 201, ms: 40 }))).toBe(
        'Responding slowly · HTTP 201 after 40 ms\nChecked at 09:05:07',
      );
    } finally {
      useLanguage('it');
    }
  });
});

describe('the tiles', () => {
  let sent;
  let replies;
  let saved;
  let store;
  let settings;

  function mount(items, stored = {}) {
    document.body.innerHTML = '<section class="grid"><button id="add-tile"></button></section>';
    store = createStore({ save: async () => {} });
    store.load({ items, background: null });
    settings = createSettings({ save: async (values) => saved.push(values) });
    settings.load(stored);
    const grid = createGridView(document.querySelector('.grid'));
    grid.update(store.state.items);
    store.subscribe((state) => grid.update(state.items));
    mountServiceStatus({
      grid,
      store,
      settings,
      send: async (command, args) => {
        sent.push({ command, args: structuredClone(args) });
        return replies.shift() ?? [];
      },
    });
  }
  const tile = (id) => document.querySelector(`.tile[data-id="${id}"]`);
  const statuses = () =>
    Object.fromEntries([...document.querySelectorAll('.tile[data-id]')].map((t) => [t.dataset.id, t.dataset.status]));
  const report = (results) => window.dispatchEvent(new CustomEvent(STATUS_EVENT, { detail: { results } }));
  const lastTargets = () => sent[sent.length - 1].args;

  beforeEach(() => {
    sent = [];
    replies = [];
    saved = [];
  });

  test('web tiles start unknown or off, other tiles carry no status, and the native side hears the targets', () => {
    mount([web('a'), web('b', { check: false }), app('c'), web('d', { target: 'ftp://x/' })]);
    expect(statuses()).toEqual({ a: 'unknown', b: 'off', c: undefined, d: 'off' });
    expect(tile('a').title).toBe('http://a.lan/\nStato non ancora controllato');
    expect(tile('b').title).toBe('http://b.lan/\nControllo dello stato disattivato');
    expect(tile('a').querySelector('.tile-status')).not.toBeNull();
    expect(sent).toEqual([
      {
        command: 'set_status_targets',
        args: { targets: [{ id: 'a', url: 'http://a.lan/', name: 'Servizio a' }], notifications: true, pinned: {} },
      },
    ]);
  });

  test('results change only the tiles whose status changed', async () => {
    mount([web('a'), web('b'), web('c')]);
    report([result('a'), result('b', { status: 'down', code: 0, error: 'Connessione rifiutata' }), result('c')]);
    expect(statuses()).toEqual({ a: 'up', b: 'down', c: 'up' });
    expect(tile('b').title).toBe('http://b.lan/\nNon risponde · Connessione rifiutata\nControllato alle 09:05:07');

    const touched = [];
    const observer = new MutationObserver((records) => {
      for (const record of records) touched.push(`${record.target.dataset.id}:${record.attributeName}`);
    });
    observer.observe(document.querySelector('.grid'), { attributes: true, subtree: true });
    // b comes back; a and c answer exactly as before.
    report([result('a'), result('b'), result('c')]);
    await settle();
    observer.disconnect();
    expect(touched.sort()).toEqual(['b:data-status', 'b:data-status-text', 'b:title']);
    // What was seen, without when, for the list density to write beside the dot.
    expect(tile('b').dataset.statusText).toBe('Risponde · HTTP 200 in 35 ms');
  });

  test('what the native side already knows is shown from its reply', async () => {
    replies.push([result('a', { status: 'slow', ms: 1200 })]);
    mount([web('a'), web('b')]);
    await settle();
    expect(statuses()).toEqual({ a: 'slow', b: 'unknown' });
  });

  test('results that are not results, or for tiles that are not web tiles, are left alone', () => {
    mount([web('a'), app('c')]);
    report([{ id: 'a', status: 'exploded', code: 200, error: '', ms: 1, checked: CHECKED }, result('c'), null, 7]);
    window.dispatchEvent(new CustomEvent(STATUS_EVENT, { detail: null }));
    expect(statuses()).toEqual({ a: 'unknown', c: undefined });
  });

  test('a new address is unknown until checked; a new name keeps the status; both are sent', async () => {
    mount([web('a'), web('b')]);
    report([result('a'), result('b')]);
    await store.dispatch({ type: 'edit', record: web('a', { target: 'https://other.lan/' }) });
    await store.dispatch({ type: 'edit', record: web('b', { title: 'Nuovo' }) });
    expect(statuses()).toEqual({ a: 'unknown', b: 'up' });
    expect(lastTargets().targets).toEqual([
      { id: 'a', url: 'https://other.lan/', name: 'Servizio a' },
      { id: 'b', url: 'http://b.lan/', name: 'Nuovo' },
    ]);
    // A move changes nothing the native side needs.
    const before = sent.length;
    await store.dispatch({ type: 'move', id: 'b', index: 0 });
    expect(sent.length).toBe(before);
  });

  test('a tile switched off, deleted or turned into another kind loses its check', async () => {
    mount([web('a'), web('b'), web('c')]);
    report([result('a'), result('b'), result('c')]);
    await store.dispatch({ type: 'edit', record: web('a', { check: false }) });
    await store.dispatch({ type: 'edit', record: { ...app('b') } });
    await store.dispatch({ type: 'delete', id: 'c' });
    expect(statuses()).toEqual({ a: 'off', b: undefined });
    expect(tile('b').title).toBe('/opt/b');
    expect(lastTargets().targets).toEqual([]);
    // Undone, the tile is a new element and a new target, unknown until checked again.
    await store.undo();
    expect(statuses().c).toBe('unknown');
    expect(lastTargets().targets.map((target) => target.id)).toEqual(['c']);
  });

  test('checking off for all: every web tile off, nothing to check; on again, unknown until checked', async () => {
    mount([web('a'), web('b', { check: false })]);
    report([result('a')]);
    const [checks, notifications] = statusMenuEntries(settings);
    expect([checks.label, checks.checked(), notifications.label, notifications.checked()]).toEqual([
      'Controlla lo stato dei servizi',
      true,
      'Notifiche',
      true,
    ]);
    checks.onSelect();
    await settle();
    expect(statuses()).toEqual({ a: 'off', b: 'off' });
    expect(lastTargets()).toEqual({ targets: [], notifications: true, pinned: {} });
    expect(saved).toEqual([{ [CHECKS_KEY]: false }]);
    expect(checks.checked()).toBe(false);

    checks.onSelect();
    await settle();
    expect(statuses()).toEqual({ a: 'unknown', b: 'off' });
    expect(lastTargets().targets).toHaveLength(1);
  });

  test('notifications off are kept and sent with the same targets', async () => {
    mount([web('a')], { [NOTIFICATIONS_KEY]: true });
    statusMenuEntries(settings)[1].onSelect();
    await settle();
    expect(lastTargets()).toEqual({
      targets: [{ id: 'a', url: 'http://a.lan/', name: 'Servizio a' }],
      notifications: false,
      pinned: {},
    });
    expect(saved).toEqual([{ [NOTIFICATIONS_KEY]: false }]);
  });

  test('a public site the native side leaves unchecked shows no dot and says why', () => {
    mount([web('a', { target: 'https://www.example.com/' }), web('b')]);
    report([result('a', { status: 'off', code: 0, ms: 0 }), result('b')]);
    expect(statuses()).toEqual({ a: 'off', b: 'up' });
    expect(tile('a').title).toBe('https://www.example.com/\nSito pubblico: stato non controllato');
  });

  test('the pinned certificates go with the targets; only texts count', async () => {
    mount([web('a')], { [PINS_KEY]: { 'nas.lan:8443': 'ab12', 'x:1': 7 } });
    expect(lastTargets().pinned).toEqual({ 'nas.lan:8443': 'ab12' });
    const before = sent.length;
    await settings.set(PINS_KEY, { 'nas.lan:8443': 'cd34' });
    expect(sent.length).toBe(before + 1);
    expect(lastTargets().pinned).toEqual({ 'nas.lan:8443': 'cd34' });
  });

  test('checking kept off across starts checks nothing from the first moment', () => {
    mount([web('a')], { [CHECKS_KEY]: false });
    expect(statuses()).toEqual({ a: 'off' });
    expect(sent.map((call) => call.args.targets)).toEqual([[]]);
  });
});

describe('the top bar menu', () => {
  test('its two toggles show their state, turn checks and notifications off and keep the choice', async () => {
    const calls = installBridge({ set_status_targets: () => [], save_settings: () => null });
    mountPage([web('a')]);
    const click = (element) => element.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    const entry = (id) => document.querySelector(`#main-menu [data-entry="${id}"]`);
    click(document.getElementById('menu-button'));
    expect(
      ['status-checks', 'notifications'].map((id) => [entry(id).textContent, entry(id).getAttribute('aria-checked')]),
    ).toEqual([
      ['✓Controlla lo stato dei servizi', 'true'],
      ['✓Notifiche', 'true'],
    ]);
    click(entry('status-checks'));
    await settle();
    expect(document.querySelector('.tile[data-id="a"]').dataset.status).toBe('off');
    click(document.getElementById('menu-button'));
    expect(entry('status-checks').getAttribute('aria-checked')).toBe('false');
    click(entry('notifications'));
    await settle();
    const saves = calls.filter((call) => call.command === 'save_settings').map((call) => call.args.settings);
    expect(saves).toEqual([{ statusChecks: false }, { statusChecks: false, notifications: false }]);
    const targets = calls.filter((call) => call.command === 'set_status_targets').map((call) => call.args);
    expect(targets.at(-1)).toEqual({ targets: [], notifications: false, pinned: {} });
  });
});

describe('the top bar summary', () => {
  test('counts the services that do not answer; a click narrows the grid to them, Escape gives it back', async () => {
    installBridge({ set_status_targets: () => [], save_settings: () => null });
    mountPage([web('a'), web('b'), web('c'), app('d')]);
    const summary = () => document.getElementById('status-summary');
    const report = (results) => window.dispatchEvent(new CustomEvent(STATUS_EVENT, { detail: { results } }));
    const down = (id) => result(id, { status: 'down', code: 0, error: 'Connessione rifiutata' });
    expect(summary().hidden).toBe(true);
    report([down('a'), result('b'), down('c')]);
    expect([summary().hidden, summary().textContent]).toEqual([false, '2 servizi non rispondono']);
    report([result('a')]);
    expect(summary().textContent).toBe('1 servizio non risponde');
    report([down('a')]);

    summary().dispatchEvent(new MouseEvent('click', { bubbles: true }));
    await settle();
    const grid = document.querySelector('.grid');
    const matched = [...grid.querySelectorAll('.tile.launcher-match')].map((tile) => tile.dataset.id).sort();
    expect([grid.classList.contains('launcher-filtering'), matched]).toEqual([true, ['a', 'c']]);
    expect(document.getElementById('launcher-status').textContent).toBe('2 servizi non rispondono');

    document.getElementById('launcher').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await settle();
    expect(grid.classList.contains('launcher-filtering')).toBe(false);

    report([result('a'), result('c')]);
    expect(summary().hidden).toBe(true);
  });

  test('says one service or several in the chosen language', () => {
    useLanguage('en', {
      '{n} servizio non risponde': '{n} service is not responding',
      '{n} servizi non rispondono': '{n} services are not responding',
    });
    try {
      installBridge({ set_status_targets: () => [], save_settings: () => null });
      mountPage([web('a'), web('b')]);
      const report = (results) => window.dispatchEvent(new CustomEvent(STATUS_EVENT, { detail: { results } }));
      const down = (id) => result(id, { status: 'down', code: 0, error: 'refused' });
      report([down('a'), down('b')]);
      const summary = document.getElementById('status-summary');
      expect(summary.textContent).toBe('2 services are not responding');
      report([result('b')]);
      expect(summary.textContent).toBe('1 service is not responding');
    } finally {
      useLanguage('it');
    }
  });
});
