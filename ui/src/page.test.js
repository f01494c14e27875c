import { beforeEach, describe, expect, test } from 'vitest';
import { customBackgroundImage } from './background.js';
import { HISTORY_LIMIT } from './store.js';
import { STAGGERED_TILES, entranceDelay } from './tiles.js';
import { installFakeBridge, sampleStats, settle } from './testing/fake-bridge.js';
import { currentStore, item, mountPage, noticeText, savedItems, shownIds, tile } from './testing/page-kit.js';

const $ = (selector) => document.querySelector(selector);
const click = (element) => element.dispatchEvent(new MouseEvent('click', { bubbles: true }));
const undoButton = () => $('.toast.visible .toast-action');
const key = (init, target = document.body) =>
  target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }));

function rightClick(element) {
  element.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 50 }));
}

async function deleteTile(id) {
  rightClick(tile(id));
  click($('#context [data-action="delete"]'));
  await settle();
}

let bridge;
let saveError;

beforeEach(() => {
  saveError = null;
  bridge = installFakeBridge({
    get_system_stats: () => new Promise(() => {}),
    'plugin:opener|open_url': () => null,
    launch_application: () => null,
    save_dashboard: () => {
      if (saveError) throw saveError;
      return null;
    },
  });
});

const saves = () => bridge.callsOf('save_dashboard').map((call) => call.args);

describe('the page', () => {
  test('shows the top bar, both panels, the tiles in order, their count and the add tile last', () => {
    mountPage([item('a'), item('b', { title: `<b>"R&D" l'app</b>` })]);
    expect([...document.querySelectorAll('.top-actions > button')].map((b) => b.id)).toEqual([
      'status-summary',
      'developer-info',
      'background',
      'reset-background',
      'menu-button',
      'add',
    ]);
    expect($('.resources-panel #cpu-value').textContent).toBe('--');
    expect($('.network-panel #network-interface').textContent).toBe('Rilevamento…');
    expect([...$('.grid').children].map((t) => t.dataset.id ?? t.id)).toEqual(['a', 'b', 'add-tile']);
    // Markup characters in a title show literally.
    expect(tile('b').querySelector('.tile-title').textContent).toBe(`<b>"R&D" l'app</b>`);
    expect(tile('b').querySelector('.tile-title').children).toHaveLength(0);
    expect($('.section-head h2 > span').textContent).toBe('02');
  });

  test('a custom picture lies under the darkening gradient and cannot break out of its url()', async () => {
    mountPage([], [], 'data:image/png;base64,AAAA');
    expect(document.body.style.getPropertyValue('--page-picture')).toContain('linear-gradient(180deg');
    expect(document.body.style.getPropertyValue('--page-picture')).toContain('data:image/png;base64,AAAA');
    await currentStore().dispatch({ type: 'reset-background' });
    expect(document.body.style.getPropertyValue('--page-picture')).toBe('');
    expect(customBackgroundImage('data:x,")a\\b')).toBe(
      'linear-gradient(180deg, rgba(10,13,17,.46), rgba(10,13,17,.76)), url("data:x,\\22 )a\\5c b")',
    );
  });

  test('the add button and the add tile open the editor for a new tile', () => {
    mountPage([]);
    for (const opener of ['#add', '#add-tile']) {
      click($(opener));
      expect([$('#modal-backdrop').hidden, $('#modal-title').textContent]).toEqual([false, 'Nuovo pulsante']);
      click($('#modal-close'));
    }
  });
});

describe('a change', () => {
  test('touches only the tiles it changes; only a new tile plays the entrance', async () => {
    mountPage([item('a'), item('b'), item('c'), item('d')]);
    const before = Object.fromEntries(['a', 'b', 'c', 'd'].map((id) => [id, tile(id)]));
    for (const element of Object.values(before)) element.dispatchEvent(new Event('animationend', { bubbles: true }));
    expect($('.grid .tile[data-id].entering')).toBeNull();

    const store = currentStore();
    await store.dispatch({ type: 'delete', id: 'b' });
    await store.dispatch({ type: 'move', id: 'a', index: 2 });
    await store.dispatch({ type: 'edit', record: { ...item('c'), title: 'Cambiato', kind: 'url' } });
    await store.dispatch({ type: 'add', record: item('e') });

    expect(shownIds()).toEqual(['c', 'd', 'a', 'e']);
    for (const id of ['a', 'c', 'd']) expect(tile(id)).toBe(before[id]);
    expect(before.b.isConnected).toBe(false);
    expect(tile('c').querySelector('.tile-title').textContent).toBe('Cambiato');
    expect(tile('c').querySelector('.tile-type').textContent).toBe('LINK WEB');
    expect(tile('c').querySelector('.tile-icon').className).toBe('tile-icon url');
    expect([...document.querySelectorAll('.grid > .tile[data-id].entering')].map((t) => t.dataset.id)).toEqual(['e']);
    expect($('.grid').lastElementChild.id).toBe('add-tile');
    expect($('.section-head h2 > span').textContent).toBe('04');
  });

  test('a whole grid shown at once staggers the entrance of its first tiles only', () => {
    const ids = Array.from({ length: STAGGERED_TILES + 3 }, (_, n) => `t${n}`);
    mountPage(ids.map((id) => item(id)));
    const entering = [...document.querySelectorAll('.grid > .tile[data-id].entering')];
    expect(entering.map((t) => t.dataset.id)).toEqual(ids.slice(0, STAGGERED_TILES));
    expect(entering.map((t) => t.style.getPropertyValue('--delay'))).toEqual(
      ids.slice(0, STAGGERED_TILES).map((_, n) => `${entranceDelay(n)}ms`),
    );
    expect(tile(ids.at(-1)).hasAttribute('style')).toBe(false);
    expect(shownIds()).toEqual(ids);
  });

  test.each([
    ['reversed', ['f', 'e', 'd', 'c', 'b', 'a']],
    ['rotated', ['c', 'd', 'e', 'f', 'a', 'b']],
    ['shuffled with newcomers', ['x', 'd', 'a', 'y', 'f', 'b']],
    ['one taken out', ['a', 'b', 'd', 'e', 'f']],
    ['the first taken out', ['b', 'c', 'd', 'e', 'f']],
    ['one put in', ['a', 'b', 'n', 'c', 'd', 'e', 'f']],
    ['one put in first', ['n', 'a', 'b', 'c', 'd', 'e', 'f']],
    ['one put in last', ['a', 'b', 'c', 'd', 'e', 'f', 'n']],
    ['one moved forward', ['a', 'c', 'd', 'b', 'e', 'f']],
    ['one moved back', ['a', 'e', 'b', 'c', 'd', 'f']],
    ['the first moved last', ['b', 'c', 'd', 'e', 'f', 'a']],
    ['the last moved first', ['f', 'a', 'b', 'c', 'd', 'e']],
    ['two neighbours swapped', ['a', 'c', 'b', 'd', 'e', 'f']],
    ['two far apart swapped', ['e', 'b', 'c', 'd', 'a', 'f']],
    ['one moved and one replaced', ['a', 'c', 'd', 'b', 'e', 'x']],
    ['emptied', []],
  ])('to any order (%s) shows exactly that order', async (_, ids) => {
    mountPage(['a', 'b', 'c', 'd', 'e', 'f'].map((id) => item(id)));
    await currentStore().dispatch({
      type: 'replace',
      dashboard: { items: ids.map((id) => item(id, { title: `Nuovo ${id}` })), background: null },
    });
    expect(shownIds()).toEqual(ids);
    // Every tile shows its new record, whichever way the grid got there.
    expect([...document.querySelectorAll('.grid > .tile[data-id] .tile-title')].map((t) => t.textContent)).toEqual(
      ids.map((id) => `Nuovo ${id}`),
    );
    expect($('.grid').children).toHaveLength(ids.length + 1);
  });

  test('leaves the open dialogs, the panels and what was typed alone', async () => {
    mountPage([item('a'), item('b')]);
    $('#cpu-value').textContent = '42%';
    click($('#developer-info'));
    const info = $('#info-backdrop');
    await currentStore().dispatch({ type: 'delete', id: 'a' });
    expect([$('#info-backdrop'), info.hidden, $('#cpu-value').textContent]).toEqual([info, false, '42%']);
  });
});

describe('undo and redo', () => {
  test('"Annulla" in the notice of a delete brings the tile back, in its place and on disk', async () => {
    mountPage([item('a'), item('b'), item('c')]);
    await deleteTile('b');
    expect(noticeText()).toBe('Pulsante eliminato');
    expect(undoButton().textContent).toBe('Annulla');
    click(undoButton());
    await settle();
    expect(shownIds()).toEqual(['a', 'b', 'c']);
    expect(savedItems(bridge.calls).map((saved) => saved.id)).toEqual(['a', 'b', 'c']);
    expect(noticeText()).toBe('Modifica annullata');
    expect(undoButton()).toBeNull();
  });

  test('"Annulla" of an older notice does nothing once another change came after it', async () => {
    mountPage([item('a'), item('b'), item('c')]);
    await deleteTile('a');
    const stale = undoButton();
    await currentStore().dispatch({ type: 'delete', id: 'c' });
    stale.click();
    await settle();
    expect(shownIds()).toEqual(['b']);
  });

  test.each([
    ['Ctrl+Z, then Ctrl+Shift+Z', { key: 'z', ctrlKey: true }, { key: 'Z', ctrlKey: true, shiftKey: true }],
    ['Ctrl+Z, then Ctrl+Y', { key: 'z', ctrlKey: true }, { key: 'y', ctrlKey: true }],
  ])('%s undo and redo, each saved', async (_, undo, redo) => {
    mountPage([item('a'), item('b')]);
    await deleteTile('a');
    key(undo);
    await settle();
    expect([shownIds(), noticeText()]).toEqual([['a', 'b'], 'Modifica annullata']);
    key(redo);
    await settle();
    expect([shownIds(), noticeText()]).toEqual([['b'], 'Modifica ripristinata']);
    expect(saves().map((saved) => saved.items.map((i) => i.id))).toEqual([['b'], ['a', 'b'], ['b']]);
  });

  test('the shortcuts leave a text field to its own undo, and an open dialog to itself', async () => {
    mountPage([item('a'), item('b')]);
    await deleteTile('a');
    const field = document.createElement('input');
    document.body.append(field);
    field.focus();
    key({ key: 'z', ctrlKey: true }, field);
    await settle();
    expect(shownIds()).toEqual(['b']);
    field.remove();
    click($('#developer-info'));
    key({ key: 'z', ctrlKey: true });
    await settle();
    expect(shownIds()).toEqual(['b']);
    click($('#info-close'));
    key({ key: 'z', ctrlKey: true });
    await settle();
    expect(shownIds()).toEqual(['a', 'b']);
  });

  test(`the last ${HISTORY_LIMIT} changes can be undone, and no more`, async () => {
    mountPage([]);
    const store = currentStore();
    for (let i = 0; i < HISTORY_LIMIT + 3; i += 1) store.dispatch({ type: 'add', record: item(`t${i}`) });
    await settle();
    for (let i = 0; i < HISTORY_LIMIT + 3; i += 1) key({ key: 'z', ctrlKey: true });
    await settle();
    expect(shownIds()).toEqual(['t0', 't1', 't2']);
  });

  test('an undo whose save fails leaves the tiles as they were and says why', async () => {
    mountPage([item('a'), item('b')]);
    await deleteTile('a');
    saveError = 'Read-only file system (os error 30)';
    key({ key: 'z', ctrlKey: true });
    await settle();
    expect(shownIds()).toEqual(['b']);
    expect(noticeText()).toBe('Salvataggio non riuscito: Read-only file system (os error 30)');
  });
});

describe('stored values that are not what the page writes', () => {
  const hostile = { toString: 'not a function', valueOf: 3 };

  test.each([
    [
      'titles, ids and kinds that are objects',
      [{ id: hostile, title: hostile, kind: hostile, icon: hostile }, item('b')],
    ],
    ['a numeric id', [{ ...item('x'), id: 7 }, item('b')]],
    ['duplicate ids', [item('b', { title: 'Primo' }), item('b', { title: 'Secondo' })]],
    ['entries that are not records', [null, 'testo', item('b')]],
  ])('%s: the page is whole and every tile acts on itself', async (_, items) => {
    mountPage(items);
    expect($('#add-tile')).not.toBeNull();
    expect($('.resources-panel')).not.toBeNull();
    expect($('.network-panel')).not.toBeNull();
    const ids = shownIds();
    expect(ids).toHaveLength(items.length);
    expect(new Set(ids).size).toBe(ids.length);
    for (const element of document.querySelectorAll('.grid > .tile[data-id]')) {
      expect(typeof element.querySelector('.tile-title').textContent).toBe('string');
    }
    // Deleting the last tile deletes that one, and the fresh ids are saved with the change.
    const last = ids.at(-1);
    const kept = ids.slice(0, -1);
    await deleteTile(last);
    expect(shownIds()).toEqual(kept);
    expect(savedItems(bridge.calls).map((saved) => saved.id)).toEqual(kept);
  });

  test('a field that is not text shows as empty, and the icon as the default of its kind', () => {
    mountPage([{ id: 'a', title: hostile, kind: 'url', icon: hostile, target: hostile }]);
    expect(tile('a').querySelector('.tile-title').textContent).toBe('');
    expect(tile('a').querySelector('.tile-icon').textContent).toBe('◉');
    expect(tile('a').querySelector('.tile-type').textContent).toBe('LINK WEB');
    rightClick(tile('a'));
    click($('#context [data-action="edit"]'));
    expect([$('#item-title').value, $('#item-target').value]).toEqual(['', '']);
  });

  test('of two tiles with the same id, the second opens itself', async () => {
    mountPage([item('b', { target: '/opt/primo' }), item('b', { target: '/opt/secondo' })]);
    click(document.querySelectorAll('.grid > .tile[data-id]')[1]);
    await settle();
    expect(bridge.callsOf('launch_application').map((call) => call.args.target)).toEqual(['/opt/secondo']);
  });
});

describe('information dialog', () => {
  test('opens from the i button; a click inside keeps it, a click on the backdrop closes it', () => {
    mountPage([]);
    click($('#developer-info'));
    expect($('#info-backdrop').hidden).toBe(false);
    click($('.developer-details dt'));
    click($('.info-modal'));
    expect($('#info-backdrop').hidden).toBe(false);
    click($('#info-backdrop'));
    expect($('#info-backdrop').hidden).toBe(true);
    click($('#developer-info'));
    click($('#info-close'));
    expect($('#info-backdrop').hidden).toBe(true);
  });

  test.each([
    ['#developer-email', 'mailto:info@quenzardashboard.it'],
    ['#developer-webpage', 'https://quenzardashboard.it'],
  ])('%s opens %s through the opener', (selector, url) => {
    mountPage([]);
    click($(selector));
    expect(bridge.callsOf('plugin:opener|open_url')).toEqual([{ command: 'plugin:opener|open_url', args: { url } }]);
  });

  test('a link that cannot be opened shows nothing', async () => {
    bridge.handlers['plugin:opener|open_url'] = () => {
      throw 'Not allowed to open url mailto:x';
    };
    mountPage([]);
    click($('#developer-email'));
    await settle();
    expect(noticeText()).toBeNull();
  });
});

test('the stats sample source is not asked by the page itself', async () => {
  bridge.handlers.get_system_stats = () => sampleStats();
  mountPage([item('a')]);
  await currentStore().dispatch({ type: 'delete', id: 'a' });
  await settle();
  expect(bridge.callsOf('get_system_stats')).toEqual([]);
});
