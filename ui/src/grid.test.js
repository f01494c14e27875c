import { beforeAll, beforeEach, describe, expect, test } from 'vitest';
import { gridMarkup } from './grid.js';
import { state } from './state.js';
import { installDocumentListeners } from './boot.js';
import { installBridge, item, mountPage, noticeText, settle, tile } from './tiles-testkit.js';

function parseGrid(items) {
  const holder = document.createElement('div');
  holder.innerHTML = gridMarkup(items);
  return holder.firstElementChild;
}

describe('gridMarkup', () => {
  test('an empty dashboard has only the add tile', () => {
    const grid = parseGrid([]);
    expect(grid.tagName).toBe('SECTION');
    expect(grid.className).toBe('grid');
    expect(grid.children).toHaveLength(1);
    const add = grid.firstElementChild;
    expect(add.tagName).toBe('BUTTON');
    expect(add.className).toBe('tile add-tile');
    expect(add.id).toBe('add-tile');
    expect(add.hasAttribute('data-id')).toBe(false);
    expect([...add.children].map((span) => [span.className, span.textContent])).toEqual([
      ['plus-ring', '＋'],
      ['tile-title', 'Aggiungi accesso'],
      ['tile-type', 'PERSONALIZZA IL TUO SPAZIO'],
    ]);
  });

  test('tiles follow the list, with their delay, kind, label and arrow; the add tile is last', () => {
    const grid = parseGrid([
      item('a', { kind: 'app', icon: '' }),
      item('b', { kind: 'url', icon: '' }),
      item('c', { kind: 'document', icon: '' }),
      item('d', { kind: 'printer', icon: '' }),
    ]);
    const tiles = [...grid.children];
    expect(tiles.map((t) => t.getAttribute('data-id'))).toEqual(['a', 'b', 'c', 'd', null]);
    expect(tiles.slice(0, 4).map((t) => t.style.getPropertyValue('--delay'))).toEqual(['0ms', '45ms', '90ms', '135ms']);
    expect(tiles.slice(0, 4).map((t) => [...t.children].map((span) => span.className))).toEqual([
      ['tile-icon app', 'tile-title', 'tile-type', 'tile-arrow'],
      ['tile-icon url', 'tile-title', 'tile-type', 'tile-arrow'],
      ['tile-icon document', 'tile-title', 'tile-type', 'tile-arrow'],
      // An unknown kind gets no tint class.
      ['tile-icon', 'tile-title', 'tile-type', 'tile-arrow'],
    ]);
    expect(tiles.slice(0, 4).map((t) => t.querySelector('.tile-type').textContent)).toEqual([
      'APPLICAZIONE',
      'LINK WEB',
      'DOCUMENTO',
      'DOCUMENTO',
    ]);
    expect(tiles.slice(0, 4).map((t) => t.querySelector('.tile-icon').textContent)).toEqual(['▣', '◉', '▰', '▣']);
    expect(tiles[0].querySelector('.tile-arrow').textContent).toBe('↗');
    expect(tiles[4].id).toBe('add-tile');
  });

  test('markup characters in stored values show literally', () => {
    const title = `<b>Tom & "Jerry"</b> l'app`;
    const grid = parseGrid([item(`x"><i>`, { title, kind: 'url">' })]);
    const only = grid.querySelector('[data-id]');
    expect(only.getAttribute('data-id')).toBe(`x"><i>`);
    expect(only.querySelector('.tile-title').textContent).toBe(title);
    expect(grid.querySelector('b, i')).toBeNull();
  });

  test('records that are not objects still render a tile', () => {
    const grid = parseGrid([null, 7]);
    expect(grid.querySelectorAll('[data-id]')).toHaveLength(2);
  });
});

describe('openTile', () => {
  let calls;

  beforeAll(() => installDocumentListeners());

  beforeEach(() => {
    calls = installBridge({
      'plugin:opener|open_url': ({ url }) => {
        if (!/^(https?|mailto|tel):/.test(url)) throw `Not allowed to open url ${url}`;
        return null;
      },
    });
  });

  const opened = () => calls.filter((call) => call.command !== 'get_system_stats');

  test.each([
    ['app', 'launch_application', { target: '/usr/bin/gimp' }],
    ['url', 'plugin:opener|open_url', { url: '/usr/bin/gimp' }],
    ['document', 'plugin:opener|open_path', { path: '/usr/bin/gimp' }],
    ['printer', 'launch_application', { target: '/usr/bin/gimp' }],
  ])('a tile of kind %s sends %s', async (kind, command, args) => {
    mountPage([item('a', { kind, target: '/usr/bin/gimp' })]);
    tile('a').click();
    await settle();
    expect(opened()).toEqual([{ command, args }]);
  });

  test('a refused opening shows the reason', async () => {
    mountPage([item('a', { kind: 'url', target: 'ftp://files.example.org' })]);
    tile('a').click();
    await settle();
    expect(noticeText()).toBe('Impossibile aprire: Not allowed to open url ftp://files.example.org');
  });

  test('a successful opening shows nothing', async () => {
    mountPage([item('a', { kind: 'url', target: 'https://example.org' })]);
    tile('a').click();
    await settle();
    expect(noticeText()).toBeNull();
  });

  test('a tile whose item has vanished does nothing', async () => {
    mountPage([item('a')]);
    state.dashboard.items = [];
    tile('a').click();
    await settle();
    expect(opened()).toEqual([]);
  });

  test('clicking a tile while the context menu is open closes the menu and opens the tile', async () => {
    mountPage([item('a'), item('b')]);
    tile('a').dispatchEvent(
      new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 20, clientY: 30 }),
    );
    expect(document.getElementById('context').hidden).toBe(false);
    tile('b').click();
    await settle();
    expect(document.getElementById('context').hidden).toBe(true);
    expect(opened()).toEqual([{ command: 'launch_application', args: { target: '/opt/b' } }]);
  });
});
