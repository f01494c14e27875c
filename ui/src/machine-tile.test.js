import { beforeEach, describe, expect, test } from 'vitest';
import { recordFrom } from './dashboard.js';
import { createGridView } from './grid-view.js';
import { useLanguage } from './i18n.js';
import { formatRate, formatUptime } from './machine-figures.js';
import { machineProblems } from './machine-editor.js';
import { isMacAddress, wakeArguments, wakeFromField } from './machine-wake.js';
import { MACHINE_EVENT, machineInterval, machineLink, machineTargets, mountMachineTiles } from './machine-tile.js';
import { createSettings } from './settings.js';
import { createStore } from './store.js';
import { settle } from './testing/fake-bridge.js';

const machine = (id, fields = {}) => ({
  id,
  title: `Macchina ${id}`,
  kind: 'machine',
  source: 'node_exporter',
  target: `http://${id}.lan:9100/metrics`,
  icon: 'server',
  ...fields,
});

describe('which machines are read', () => {
  test.each([
    ['a node exporter', machine('a'), { id: 'a', source: 'node_exporter', target: 'http://a.lan:9100/metrics' }],
    [
      'Glances, spaces trimmed',
      machine('a', { source: 'glances', target: ' http://pi:61208 ' }),
      { id: 'a', source: 'glances', target: 'http://pi:61208' },
    ],
    [
      'a Prometheus instance',
      machine('a', { source: 'prometheus', target: 'http://prom:9090', instance: 'nas:9100' }),
      { id: 'a', source: 'prometheus', target: 'http://prom:9090', instance: 'nas:9100' },
    ],
    [
      'a Prometheus server without an instance',
      machine('a', { source: 'prometheus', target: 'http://prom:9090' }),
      null,
    ],
    ['an unknown source', machine('a', { source: 'snmp' }), null],
    ['an address that is not http', machine('a', { target: 'nas.lan:9100' }), null],
    ['a web link', { ...machine('a'), kind: 'url' }, null],
  ])('%s', (_name, record, expected) => {
    expect(machineTargets([record])).toEqual(expected === null ? [] : [expected]);
  });

  test.each([
    [undefined, 5],
    [1, 2],
    [17.4, 17],
    [600, 60],
    ['x', 5],
  ])('the interval preference %s reads as %s s', (stored, seconds) => {
    expect(machineInterval({ get: (key, fallback) => (stored === undefined ? fallback : stored) })).toBe(seconds);
  });
});

describe('figures as the tile writes them', () => {
  test.each([
    [0, '0 B/s'],
    [999, '999 B/s'],
    [12_345, '12,3 kB/s'],
    [4_500_000, '4,5 MB/s'],
    [250_000_000, '250 MB/s'],
    [null, '–'],
  ])('rate %s', (bytes, text) => expect(formatRate(bytes)).toBe(text));

  test.each([
    [59, '0 min'],
    [7 * 60 + 5, '7 min'],
    [5 * 3600 + 12 * 60, '5 h 12 min'],
    [3 * 86400 + 2 * 3600 + 59, '3 g 2 h'],
    [-1, ''],
  ])('uptime %s', (seconds, text) => expect(formatUptime(seconds)).toBe(text));

  test('the days of an uptime take the unit of the chosen language', () => {
    useLanguage('en', { '{days} g {hours} h': '{days} d {hours} h' });
    try {
      expect(formatUptime(3 * 86400 + 2 * 3600)).toBe('3 d 2 h');
    } finally {
      useLanguage('it');
    }
  });
});

describe('the editor values of a machine', () => {
  test('a record keeps how it is read, and loses it as another kind', () => {
    const values = {
      kind: 'machine',
      title: 'NAS',
      target: ' http://prom:9090 ',
      machine: { source: 'prometheus', instance: 'nas:9100', url: 'https://nas.lan:5001' },
    };
    const record = recordFrom(values, null, () => 'm1');
    expect(record).toMatchObject({
      id: 'm1',
      kind: 'machine',
      target: 'http://prom:9090',
      source: 'prometheus',
      instance: 'nas:9100',
      url: 'https://nas.lan:5001',
    });
    const link = recordFrom({ kind: 'url', title: 'NAS', target: 'https://nas.lan' }, record);
    expect(link.source).toBeUndefined();
    expect(link.instance).toBeUndefined();
    expect(link.url).toBeUndefined();
    expect(machineLink(record)).toBe('https://nas.lan:5001');
    expect(machineLink({ ...record, url: 'javascript:alert(1)' })).toBeNull();
  });

  test.each([
    ['fine', 'http://nas:9100/metrics', { source: 'node_exporter', url: '' }, []],
    ['not an address', 'nas:9100', { source: 'node_exporter', url: '' }, ['item-target']],
    [
      'Prometheus without instance',
      'http://p:9090',
      { source: 'prometheus', instance: '', url: '' },
      ['machine-instance'],
    ],
    ['a web interface that is not http', 'http://n', { source: 'glances', url: 'file:///x' }, ['machine-url']],
  ])('problems: %s', (_name, target, fields, ids) => {
    expect(machineProblems(target, fields).map(([id]) => id)).toEqual(ids);
  });
});

describe('machine tiles in the grid', () => {
  let store;
  let sent;

  function mount(items) {
    document.body.innerHTML = '<section class="grid"><button id="add-tile"></button></section>';
    sent = [];
    store = createStore({ save: async () => {} });
    store.load({ items, background: null });
    const settings = createSettings({ save: async () => {} });
    settings.load({ machineInterval: 10 });
    const grid = createGridView(document.querySelector('.grid'));
    grid.update(store.state.items);
    store.subscribe((state) => grid.update(state.items));
    mountMachineTiles({
      grid,
      store,
      settings,
      send: async (command, args) => {
        sent.push({ command, args });
        return [];
      },
    });
    return grid;
  }

  const tileOf = (id) => document.querySelector(`.tile[data-id="${id}"]`);
  const deliver = (results) => window.dispatchEvent(new CustomEvent(MACHINE_EVENT, { detail: { results } }));

  beforeEach(() => {
    document.body.innerHTML = '';
  });

  test('asks for its machines with the interval, and shows what a read brings', async () => {
    mount([machine('nas'), { id: 'x', title: 'X', kind: 'app', target: '/bin/x', icon: 'star' }]);
    await settle();
    expect(sent).toEqual([
      {
        command: 'set_machine_targets',
        args: {
          targets: [{ id: 'nas', source: 'node_exporter', target: 'http://nas.lan:9100/metrics' }],
          interval: 10,
        },
      },
    ]);
    const tile = tileOf('nas');
    expect(tile.getAttribute('data-status')).toBe('unknown');
    expect(tile.getAttribute('data-cpu')).toBe('');

    const checked = new Date(2026, 11, 18, 9, 5, 0).getTime();
    deliver([
      {
        id: 'nas',
        status: 'up',
        cpu: 12.6,
        memory: 75,
        disk: 40.2,
        received: 2048,
        sent: 12,
        temperature: 61.5,
        uptime: 90000,
        ms: 4,
        checked,
      },
    ]);
    await settle();
    expect([...['status', 'cpu', 'memory', 'disk']].map((key) => tile.getAttribute(`data-${key}`))).toEqual([
      'up',
      '13',
      '75',
      '40',
    ]);
    expect(tile.querySelector('[data-ring="memory"]').textContent).toContain('75%');
    expect(tile.querySelector('.machine-facts').textContent).toContain('2,0 kB/s');
    expect(tile.querySelector('.machine-facts').textContent).toContain('62 °C');
    expect(tile.querySelector('.machine-facts').textContent).toContain('su da 1 g 1 h');
    // The application is none of this module's business.
    expect(tileOf('x').hasAttribute('data-status')).toBe(false);

    // Down: greyed, the last figures kept, since when it does not answer.
    const down = {
      id: 'nas',
      status: 'down',
      cpu: 12.6,
      memory: 75,
      disk: 40.2,
      error: 'Connessione rifiutata',
      ms: 1,
      checked: checked + 5000,
      since: checked + 5000,
    };
    deliver([down]);
    await settle();
    expect(tile.getAttribute('data-status')).toBe('down');
    expect(tile.getAttribute('data-memory')).toBe('75');
    expect(tile.querySelector('.machine-down').textContent).toBe('Non raggiungibile da 09:05');

    // The same reading again: nothing in the tile is written, so nothing is repainted.
    const writes = [];
    const observer = new MutationObserver((records) => writes.push(...records));
    observer.observe(tile, { subtree: true, childList: true, characterData: true, attributes: true });
    deliver([{ ...down }]);
    await settle();
    observer.disconnect();
    expect(writes).toEqual([]);
  });

  test('a deleted machine is no longer asked for, and an edit that changes nothing asks nothing', async () => {
    mount([machine('nas'), machine('pi')]);
    await settle();
    store.dispatch({ type: 'edit', record: { ...machine('pi'), title: 'Raspberry' } });
    await settle();
    expect(sent).toHaveLength(1);
    store.dispatch({ type: 'delete', id: 'nas' });
    await settle();
    expect(sent.at(-1).args.targets.map((target) => target.id)).toEqual(['pi']);
  });
});

describe('Wake-on-LAN values', () => {
  test.each([
    ['aa:bb:cc:dd:ee:ff', true],
    ['AA-BB-CC-DD-EE-FF', true],
    ['aabbccddeeff', true],
    [' 00:11:22:33:44:55 ', true],
    ['aa:bb-cc:dd:ee:ff', false],
    ['aa:bb:cc:dd:ee', false],
    ['gg:bb:cc:dd:ee:ff', false],
    ['', false],
  ])('%s is a MAC address: %s', (text, valid) => expect(isMacAddress(text)).toBe(valid));

  test('the field keeps the address and port the tile names; emptied, it takes the setting away', () => {
    const previous = { mac: 'aa:bb:cc:dd:ee:ff', address: '192.168.1.255', port: 7 };
    expect(wakeFromField(' 00:11:22:33:44:55 ', previous)).toEqual({ ...previous, mac: '00:11:22:33:44:55' });
    expect(wakeFromField('', previous)).toBeNull();
    expect(wakeArguments(previous)).toEqual({ mac: 'aa:bb:cc:dd:ee:ff', address: '192.168.1.255', port: 7 });
    expect(wakeArguments({ mac: 'aa:bb:cc:dd:ee:ff', port: '9' })).toEqual({ mac: 'aa:bb:cc:dd:ee:ff' });
  });
});
