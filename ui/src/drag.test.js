import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import * as drag from './drag.js';
import {
  currentStore,
  installBridge,
  item,
  mountPage,
  noticeText,
  savedItems,
  settle,
  tile,
} from './testing/page-kit.js';

// Every tile of the grid, the add tile included, in three columns of 100 × 80 px, 20 px apart.
function fakeLayout() {
  return vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function box() {
    const index = this.parentElement ? [...this.parentElement.children].indexOf(this) : 0;
    const left = (index % 3) * 120;
    const top = Math.floor(index / 3) * 100;
    return { left, top, width: 100, height: 80, right: left + 100, bottom: top + 80, x: left, y: top };
  });
}

function pointer(target, type, x, y, fields = {}) {
  const event = new PointerEvent(type, {
    bubbles: true,
    cancelable: true,
    clientX: x,
    clientY: y,
    pointerId: 1,
    button: 0,
    ...fields,
  });
  target.dispatchEvent(event);
  return event;
}

// A press at the middle of a tile, moves through the given points, a release at the last one and
// the click that the release produces.
async function dragTile(id, points, { release = true } = {}) {
  const pressed = tile(id);
  pointer(pressed, 'pointerdown', 50, 40);
  for (const [x, y] of points) pointer(pressed, 'pointermove', x, y);
  if (!release) return;
  const [x, y] = points.at(-1) ?? [50, 40];
  const up = pointer(pressed, 'pointerup', x, y);
  pressed.click();
  await settle();
  return up;
}

const order = () =>
  currentStore()
    .state.items.map((saved) => saved.id)
    .join('');
const marks = () =>
  [...document.querySelectorAll('.drop-before, .drop-after')].map((el) => [
    el.dataset.id ?? el.id,
    el.classList.contains('drop-before') ? 'before' : 'after',
  ]);
const launched = (calls) =>
  calls.filter((call) => call.command === 'launch_application').map((call) => call.args.target);

describe('drag reordering', () => {
  let calls;
  let saveError;
  // The clock only moves forward, as the click suppression expects.
  let now = 1_000_000;

  beforeEach(() => {
    saveError = null;
    calls = installBridge({
      save_dashboard: () => {
        if (saveError) throw saveError;
        return null;
      },
    });
    fakeLayout();
    now += 10_000;
    vi.spyOn(Date, 'now').mockImplementation(() => now);
    mountPage(['a', 'b', 'c', 'd', 'e'].map((id) => item(id)));
  });

  afterEach(() => {
    drag.onTilePointerCancel();
    vi.restoreAllMocks();
  });

  test.each([
    ['exactly 7 px is still a click', [[57, 40]], true],
    ['7 px on the diagonal is still a click', [[50 + 7 / Math.SQRT2, 40 + 7 / Math.SQRT2]], true],
    ['8 px makes a drag', [[58, 40]], false],
    [
      'moving out and back past 7 px still drags',
      [
        [50, 60],
        [50, 41],
      ],
      false,
    ],
  ])('%s', async (_, points, opens) => {
    await dragTile('b', points);
    expect(launched(calls)).toEqual(opens ? ['/opt/b'] : []);
    expect(savedItems(calls) !== null).toBe(!opens);
  });

  test('dragging the first tile after the third saves the new order and confirms', async () => {
    await dragTile(
      'a',
      [
        [60, 40],
        [300, 40],
      ],
      { release: false },
    );
    expect(tile('a').classList.contains('dragging')).toBe(true);
    expect(document.body.classList.contains('reordering')).toBe(true);
    expect(marks()).toEqual([['c', 'after']]);

    const up = pointer(tile('a'), 'pointerup', 300, 40);
    expect(up.defaultPrevented).toBe(true);
    await settle();
    expect(order()).toBe('bcade');
    expect(savedItems(calls).map((saved) => saved.id)).toEqual(['b', 'c', 'a', 'd', 'e']);
    expect(noticeText()).toBe('Posizione salvata');
    expect(document.body.classList.contains('reordering')).toBe(false);
    expect(document.querySelector('.dragging, .drop-before, .drop-after')).toBeNull();
  });

  test('only one tile carries a mark as the pointer travels', async () => {
    await dragTile(
      'e',
      [
        [60, 40],
        [10, 40],
        [180, 40],
        [300, 40],
        [10, 140],
      ],
      { release: false },
    );
    expect(marks()).toEqual([['d', 'before']]);
    pointer(tile('e'), 'pointermove', 500, 140);
    // The add tile (to the right of d in the second row) is never a target.
    expect(marks()).toEqual([['d', 'after']]);
    pointer(tile('e'), 'pointerup', 500, 140);
    await settle();
    expect(order()).toBe('abcde');
  });

  test('dropping a tile where it was keeps the order but still saves and confirms', async () => {
    await dragTile('b', [
      [60, 40],
      [130, 40],
    ]);
    expect(order()).toBe('abcde');
    expect(savedItems(calls).map((saved) => saved.id)).toEqual(['a', 'b', 'c', 'd', 'e']);
    expect(noticeText()).toBe('Posizione salvata');
  });

  test('with a single item the drop index is 0 and the order is saved unchanged', async () => {
    mountPage([item('a')]);
    await dragTile('a', [[90, 90]], { release: false });
    expect(marks()).toEqual([]);
    pointer(tile('a'), 'pointerup', 90, 90);
    await settle();
    expect(savedItems(calls).map((saved) => saved.id)).toEqual(['a']);
    expect(noticeText()).toBe('Posizione salvata');
  });

  test('the click after a drag is swallowed for 350 ms', async () => {
    await dragTile('a', [
      [60, 40],
      [300, 40],
    ]);
    expect(launched(calls)).toEqual([]);
    now += 349;
    tile('c').click();
    await settle();
    expect(launched(calls)).toEqual([]);
    now += 1;
    tile('c').click();
    await settle();
    expect(launched(calls)).toEqual(['/opt/c']);
  });

  test('a press with another button starts no drag', async () => {
    pointer(tile('b'), 'pointerdown', 50, 40, { button: 2 });
    pointer(tile('b'), 'pointermove', 300, 40);
    expect(drag.isDragging()).toBe(false);
    expect(document.querySelector('.dragging')).toBeNull();
  });

  test('moves of another pointer are ignored', () => {
    pointer(tile('a'), 'pointerdown', 50, 40);
    pointer(tile('a'), 'pointermove', 300, 40, { pointerId: 2 });
    expect(drag.isDragging()).toBe(false);
  });

  test('a cancelled pointer moves nothing and clears every mark', async () => {
    await dragTile(
      'a',
      [
        [60, 40],
        [300, 40],
      ],
      { release: false },
    );
    pointer(tile('a'), 'pointercancel', 300, 40);
    expect(drag.isDragging()).toBe(false);
    expect(document.querySelector('.dragging, .drop-before, .drop-after')).toBeNull();
    expect(document.body.classList.contains('reordering')).toBe(false);
    pointer(tile('a'), 'pointerup', 300, 40);
    await settle();
    expect([order(), savedItems(calls)]).toEqual(['abcde', null]);
  });

  test('Escape cancels a drag: the tile stays, nothing is saved, the release opens nothing', async () => {
    await dragTile(
      'a',
      [
        [60, 40],
        [300, 40],
      ],
      { release: false },
    );
    expect(drag.isDragging()).toBe(true);
    const escape = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    document.body.dispatchEvent(escape);
    expect([drag.isDragging(), escape.defaultPrevented]).toEqual([false, true]);
    expect(document.querySelector('.dragging, .drop-before, .drop-after')).toBeNull();
    expect(document.body.classList.contains('reordering')).toBe(false);
    // The pointer goes on moving and is released over another tile: no drag starts again.
    pointer(tile('a'), 'pointermove', 320, 60);
    pointer(tile('a'), 'pointerup', 320, 60);
    tile('a').click();
    await settle();
    expect([order(), savedItems(calls), drag.clicksSuppressed()]).toEqual(['abcde', null, true]);
    expect(calls.filter((call) => call.command === 'launch_application')).toEqual([]);
  });

  test('a failed save puts the tiles back and says why', async () => {
    saveError = 'Permission denied (os error 13)';
    await dragTile('a', [
      [60, 40],
      [300, 40],
    ]);
    await settle();
    expect(order()).toBe('abcde');
    expect([...document.querySelectorAll('.grid > .tile[data-id]')].map((t) => t.dataset.id).join('')).toBe('abcde');
    expect(noticeText()).toBe('Salvataggio non riuscito: Permission denied (os error 13)');
  });

  test('a dragged item that has vanished moves nothing and resets', async () => {
    await dragTile(
      'a',
      [
        [60, 40],
        [300, 40],
      ],
      { release: false },
    );
    // Gone by another way while the pointer is down (an undo, say): a save of the list without it.
    currentStore().dispatch({ type: 'delete', id: 'a' });
    await settle();
    calls.length = 0;
    pointer(document.querySelector('.grid'), 'pointerup', 300, 40);
    await settle();
    expect([order(), savedItems(calls), drag.isDragging()]).toEqual(['bcde', null, false]);
    expect(document.querySelector('.dragging, .drop-before, .drop-after')).toBeNull();
  });

  describe("the web view's own drag and drop", () => {
    const grid = () => document.querySelector('.grid');
    function dragEvent(type, x, y, fields = {}) {
      const event = new DragEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y });
      // happy-dom's DragEvent drops relatedTarget from its init dictionary.
      if ('relatedTarget' in fields) Object.defineProperty(event, 'relatedTarget', { value: fields.relatedTarget });
      grid().dispatchEvent(event);
      return event;
    }

    test('marks no place while no tile is being dragged (a drag from outside is a new tile)', async () => {
      dragEvent('dragover', 300, 40);
      expect(marks()).toEqual([]);
      dragEvent('drop', 300, 40);
      await settle();
      expect([order(), savedItems(calls)]).toEqual(['abcde', null]);
    });

    test('follows and ends a drag that has started', async () => {
      await dragTile('a', [[60, 40]], { release: false });
      expect(dragEvent('dragover', 300, 40).defaultPrevented).toBe(true);
      expect(marks()).toEqual([['c', 'after']]);
      expect(dragEvent('drop', 300, 40).defaultPrevented).toBe(true);
      await settle();
      expect(order()).toBe('bcade');
      expect(noticeText()).toBe('Posizione salvata');
    });

    test('a drop without a computed position commits nothing', async () => {
      dragEvent('drop', 300, 40);
      await settle();
      expect(savedItems(calls)).toBeNull();
      expect(drag.isDragging()).toBe(false);
    });

    test('leaving the grid clears the marks; moving inside it does not', async () => {
      await dragTile(
        'a',
        [
          [60, 40],
          [300, 40],
        ],
        { release: false },
      );
      dragEvent('dragleave', 300, 40, { relatedTarget: tile('d') });
      expect(marks()).toEqual([['c', 'after']]);
      dragEvent('dragleave', 300, 40, { relatedTarget: document.body });
      expect(marks()).toEqual([]);
    });
  });
});
