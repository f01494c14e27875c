import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import * as drag from './drag.js';
import { closeEditor } from './editor.js';
import {
  currentStore,
  installBridge,
  item,
  mountPage,
  noticeText,
  savedItems,
  settle,
  shownIds,
  tile,
} from './testing/page-kit.js';

const section = (id, fields = {}) => ({ id, kind: 'section', title: id.toUpperCase(), ...fields });
const heading = (id) => document.querySelector(`.grid-section[data-id="${id}"]`);
const $ = (id) => document.getElementById(id);
const order = () =>
  currentStore()
    .state.items.map((saved) => saved.id)
    .join(' ');
const hiddenTiles = () => [...document.querySelectorAll('.tile.folded-away')].map((el) => el.dataset.id);
const headings = () =>
  [...document.querySelectorAll('.grid > .grid-section')].map((el) => [
    el.dataset.id,
    el.querySelector('.section-title').textContent,
    el.querySelector('.section-count').textContent,
    el.getAttribute('aria-expanded'),
  ]);
// The grid's children in order: tiles by id, headings as #id.
const gridOrder = () =>
  [...document.querySelector('.grid').children]
    .filter((el) => el.dataset.id)
    .map((el) => (el.classList.contains('grid-section') ? `#${el.dataset.id}` : el.dataset.id))
    .join(' ');

function rightClick(target) {
  target.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 10, clientY: 10 }));
}

describe('sections in the grid', () => {
  let calls;
  beforeEach(() => {
    calls = installBridge();
  });
  afterEach(() => closeEditor());

  test('a dashboard without sections has no heading and only its tiles', () => {
    mountPage([item('a'), item('b')]);
    expect(headings()).toEqual([]);
    expect(gridOrder()).toBe('a b');
    expect(document.querySelector('.section-head h2 > span').textContent).toBe('02');
  });

  test('headings show their name and count in list order; the page count is of tiles only', () => {
    mountPage([item('a'), section('m'), item('b'), item('c'), section('w'), section('z', { title: '' }), item('d')]);
    expect(gridOrder()).toBe('a #m b c #w #z d');
    expect(headings()).toEqual([
      ['m', 'M', '02', 'true'],
      ['w', 'W', '00', 'true'],
      ['z', 'Sezione', '01', 'true'],
    ]);
    expect(heading('m').localName).toBe('button');
    expect(document.querySelector('.section-head h2 > span').textContent).toBe('04');
  });

  test('a stored folded section hides its tiles, and only those', () => {
    mountPage([section('m', { folded: true }), item('a'), item('b'), section('w'), item('c')]);
    expect(hiddenTiles()).toEqual(['a', 'b']);
    expect(heading('m').classList.contains('folded')).toBe(true);
    expect(heading('m').getAttribute('aria-expanded')).toBe('false');
    expect(headings()[0][2]).toBe('02');
  });

  test('a click folds the section and saves it; another unfolds it without a folded field', async () => {
    mountPage([section('m'), item('a'), section('w'), item('b')]);
    heading('m').click();
    await settle();
    expect(hiddenTiles()).toEqual(['a']);
    expect(savedItems(calls)[0]).toEqual({ ...section('m'), folded: true });
    expect(noticeText()).toBeNull();
    heading('m').click();
    await settle();
    expect(hiddenTiles()).toEqual([]);
    expect(savedItems(calls)[0]).toEqual(section('m'));
  });

  test('counts follow tiles added, deleted and moved into another section', async () => {
    const store = mountPage([section('m'), item('a'), item('b'), section('w')]);
    await store.dispatch({ type: 'add', record: item('c') });
    expect(headings().map((h) => h[2])).toEqual(['02', '01']);
    await store.dispatch({ type: 'move', id: 'a', index: 3 });
    expect(headings().map((h) => h[2])).toEqual(['01', '02']);
    await store.dispatch({ type: 'delete', id: 'b' });
    expect(headings().map((h) => h[2])).toEqual(['00', '02']);
  });

  test('a tile added under a folded section is hidden; unfolding shows it', async () => {
    const store = mountPage([section('m', { folded: true }), item('a')]);
    await store.dispatch({ type: 'add', record: item('b') });
    expect(hiddenTiles()).toEqual(['a', 'b']);
    await store.dispatch({ type: 'edit', record: section('m') });
    expect(hiddenTiles()).toEqual([]);
  });

  test('an item that turns from a tile into a section gets a heading in its place, and back', async () => {
    const store = mountPage([item('a'), item('b'), item('c')]);
    await store.dispatch({ type: 'edit', record: section('b', { folded: true }) });
    expect(gridOrder()).toBe('a #b c');
    expect(hiddenTiles()).toEqual(['c']);
    await store.dispatch({ type: 'edit', record: item('b') });
    expect(gridOrder()).toBe('a b c');
    expect(hiddenTiles()).toEqual([]);
  });

  test('undo after deleting a section brings its heading back over the same tiles', async () => {
    const store = mountPage([item('a'), section('m'), item('b')]);
    await store.dispatch({ type: 'delete', id: 'm' });
    expect(gridOrder()).toBe('a b');
    await store.undo();
    expect(gridOrder()).toBe('a #m b');
    expect(headings()[0][2]).toBe('01');
  });
});

describe('the menu of a heading', () => {
  let calls;
  beforeEach(() => {
    calls = installBridge();
  });
  afterEach(() => closeEditor());

  const shownActions = () =>
    [...$('context').querySelectorAll('button')].filter((b) => !b.hidden).map((b) => b.dataset.action);

  test('offers the section actions on a heading and the tile actions on a tile', () => {
    mountPage([section('m'), item('a')]);
    rightClick(heading('m'));
    expect(shownActions()).toEqual(['rename-section', 'delete-section']);
    rightClick(tile('a'));
    expect(shownActions()).toEqual(['icon', 'edit', 'move', 'delete']);
  });

  test('"Elimina sezione" removes the heading only: its tiles join the section above', async () => {
    mountPage([section('m'), item('a'), section('w'), item('b'), item('c')]);
    rightClick(heading('w'));
    $('context').querySelector('[data-action="delete-section"]').click();
    await settle();
    expect(order()).toBe('m a b c');
    expect(headings().map((h) => [h[0], h[2]])).toEqual([['m', '03']]);
    expect(savedItems(calls).map((saved) => saved.id)).toEqual(['m', 'a', 'b', 'c']);
    expect(noticeText()).toContain('Sezione eliminata');
  });

  test('"Rinomina sezione" opens the editor on its name alone and saves the new one', async () => {
    mountPage([section('m', { folded: true, colour: 'red' }), item('a')]);
    rightClick(heading('m'));
    $('context').querySelector('[data-action="rename-section"]').click();
    expect($('modal-backdrop').hidden).toBe(false);
    expect($('modal-title').textContent).toBe('Rinomina sezione');
    expect($('modal-backdrop').dataset.kind).toBe('section');
    expect($('item-title').value).toBe('M');
    $('item-title').value = ' Media ';
    $('save-item').click();
    await settle();
    expect(savedItems(calls)[0]).toEqual({ id: 'm', kind: 'section', title: 'Media', folded: true, colour: 'red' });
    expect(heading('m').querySelector('.section-title').textContent).toBe('Media');
    expect(noticeText()).toContain('Sezione rinominata');
  });
});

describe('a new section from the editor', () => {
  let calls;
  beforeEach(() => {
    calls = installBridge();
  });
  afterEach(() => closeEditor());

  test('"Sezione" in the editor asks for a name only and adds a section at the end', async () => {
    mountPage([item('a')]);
    $('add-tile').click();
    document.querySelector('.kind-switch [data-kind="section"]').click();
    expect($('modal-title').textContent).toBe('Nuova sezione');
    $('item-title').value = 'Lavoro';
    $('item-target').value = '';
    $('save-item').click();
    await settle();
    const saved = savedItems(calls);
    expect(saved).toHaveLength(2);
    expect(saved[1]).toEqual({ id: saved[1].id, kind: 'section', title: 'Lavoro' });
    expect(headings().map((h) => [h[1], h[2]])).toEqual([['Lavoro', '00']]);
    expect(noticeText()).toBe('Sezione aggiunta');
  });

  test('an empty name adds nothing and says so; back to a tile the dialog is a tile editor again', async () => {
    mountPage([]);
    $('add-tile').click();
    document.querySelector('.kind-switch [data-kind="section"]').click();
    $('item-title').value = '  ';
    $('save-item').click();
    await settle();
    expect(savedItems(calls)).toBeNull();
    expect($('item-title-error').textContent).toBe('Inserisci un nome per la sezione');
    document.querySelector('.kind-switch [data-kind="url"]').click();
    expect($('modal-title').textContent).toBe('Nuovo pulsante');
  });
});

// Headings take a whole row of 40 px (and 20 px after it); tiles three to a row of 100 × 80 px, 20 px
// apart; folded tiles have no box.
function fakeSectionLayout() {
  return vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function box() {
    let top = 0;
    let column = 0;
    for (const child of this.parentElement?.children ?? []) {
      let place;
      if (child.classList.contains('grid-section')) {
        if (column > 0) top += 100;
        column = 0;
        place = { left: 0, top, width: 340, height: 40 };
        top += 60;
      } else if (child.classList.contains('folded-away')) {
        place = { left: 0, top: 0, width: 0, height: 0 };
      } else {
        place = { left: column * 120, top, width: 100, height: 80 };
        column += 1;
        if (column === 3) {
          column = 0;
          top += 100;
        }
      }
      if (child === this) return { ...place, x: place.left, y: place.top };
    }
    return { left: 0, top: 0, width: 0, height: 0, x: 0, y: 0 };
  });
}

function pointer(target, type, x, y) {
  target.dispatchEvent(
    new PointerEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, pointerId: 1, button: 0 }),
  );
}

async function dragTo(element, x, y) {
  pointer(element, 'pointerdown', 50, 40);
  pointer(element, 'pointermove', 70, 40);
  pointer(element, 'pointermove', x, y);
  pointer(element, 'pointerup', x, y);
  await settle();
}

describe('dragging with sections', () => {
  let calls;
  beforeEach(() => {
    calls = installBridge();
    fakeSectionLayout();
  });
  afterEach(() => {
    drag.onTilePointerCancel();
    vi.restoreAllMocks();
  });

  // Layout of a b #m c d #w e: a, b on the row at 0; #m at 100; c, d at 160; #w at 260; e at 320.
  const items = () => [item('a'), item('b'), section('m'), item('c'), item('d'), section('w'), item('e')];

  test.each([
    ['the lower half of a later heading: first in that section', 'a', [10, 290], 'b #m c d #w a e'],
    ['the upper half of a heading: last in the section above', 'e', [300, 262], 'a b #m c d e #w'],
    ['beside a tile of another section', 'a', [230, 200], 'b #m c d a #w e'],
    ['out of a section, before the first heading', 'c', [300, 105], 'a b c #m d #w e'],
  ])('a tile dropped on %s', async (_, id, [x, y], expected) => {
    mountPage(items());
    await dragTo(tile(id), x, y);
    expect(gridOrder()).toBe(expected);
    expect(
      savedItems(calls)
        .map((saved) => (saved.kind === 'section' ? `#${saved.id}` : saved.id))
        .join(' '),
    ).toBe(expected);
    expect(noticeText()).toContain('Posizione salvata');
  });

  test('a tile dropped after a folded heading goes first under it, before its hidden tiles', async () => {
    mountPage([item('a'), section('m', { folded: true }), item('c'), item('d'), section('w'), item('e')]);
    // #m at 100, #w at 160, e at 220.
    await dragTo(tile('e'), 10, 135);
    expect(gridOrder()).toBe('a #m e c d #w');
    expect(hiddenTiles()).toEqual(['e', 'c', 'd']);
  });

  test.each([
    ['above an earlier heading', 'w', [10, 90], 'a b #w e #m c d'],
    ['past the last heading: the end of the grid', 'm', [10, 500], 'a b #w e #m c d'],
  ])('a heading dragged %s moves its whole section', async (_, id, [x, y], expected) => {
    mountPage(items());
    await dragTo(heading(id), x, y);
    expect(gridOrder()).toBe(expected);
    expect(noticeText()).toContain('Sezione spostata');
    // A click that ends a drag does not fold the section.
    heading(id).click();
    await settle();
    expect(hiddenTiles()).toEqual([]);
  });

  test('a heading dropped where it already is saves nothing', async () => {
    mountPage(items());
    await dragTo(heading('m'), 10, 250);
    expect(order()).toBe('a b m c d w e');
    expect(savedItems(calls)).toBeNull();
  });

  test('the shown order stays as it was after the drag marks are gone', async () => {
    mountPage(items());
    await dragTo(tile('a'), 10, 290);
    expect(shownIds()).toEqual(['b', 'c', 'd', 'a', 'e']);
    expect(document.querySelector('.dragging, .drop-before, .drop-after')).toBeNull();
  });
});
