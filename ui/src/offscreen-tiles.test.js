import { beforeEach, describe, expect, test } from 'vitest';
import { createGridView } from './grid-view.js';
import { FIRST_WHOLE_TILES } from './offscreen-tiles.js';

// Stands in for IntersectionObserver: records what is watched and reports what a test says.
class FakeObserver {
  static last = null;
  constructor(report, options) {
    this.report = report;
    this.options = options;
    this.watched = new Set();
    FakeObserver.last = this;
  }
  observe(element) {
    this.watched.add(element);
  }
  unobserve(element) {
    this.watched.delete(element);
  }
  tell(element, isIntersecting) {
    this.report([{ target: element, isIntersecting }]);
  }
}

const record = (n) => ({ id: `t${n}`, title: `Tile ${n}`, target: '/usr/bin/true', kind: 'app', icon: 'star' });
const records = (count) => Array.from({ length: count }, (_, n) => record(n));

let grid;
let view;
const farIds = () => [...grid.querySelectorAll('.tile.far')].map((tile) => tile.dataset.id);

beforeEach(() => {
  document.body.innerHTML = '<div class="grid"><button class="tile add-tile" id="add-tile"></button></div>';
  grid = document.querySelector('.grid');
  view = createGridView(grid, FakeObserver);
});

describe('tiles far from the view', () => {
  test('a whole grid drawn at once starts empty past its first tiles, and every tile is watched', () => {
    const items = records(FIRST_WHOLE_TILES + 3);
    view.update(items);
    expect(farIds()).toEqual(['t200', 't201', 't202']);
    expect(FakeObserver.last.watched.size).toBe(items.length);
    expect(FakeObserver.last.watched.has(document.getElementById('add-tile'))).toBe(false);
    // Empty only in what is drawn: the contents are there for whatever reads them.
    expect(view.tile('t202').querySelector('.tile-title').textContent).toBe('Tile 202');
  });

  test('follow what the observer reports, one screen around the view', () => {
    view.update(records(FIRST_WHOLE_TILES + 1));
    const observer = FakeObserver.last;
    expect(observer.options.rootMargin).toBe('100% 0px');
    observer.tell(view.tile('t0'), false);
    observer.tell(view.tile('t200'), true);
    expect(farIds()).toEqual(['t0']);
    observer.tell(view.tile('t0'), true);
    expect(farIds()).toEqual([]);
  });

  test('a tile that takes the focus is whole at once and stays whole while focused', () => {
    view.update(records(FIRST_WHOLE_TILES + 1));
    const last = view.tile('t200');
    last.focus();
    expect(last.classList.contains('far')).toBe(false);
    FakeObserver.last.tell(last, false);
    expect(last.classList.contains('far')).toBe(false);
    last.blur();
    FakeObserver.last.tell(last, false);
    expect(last.classList.contains('far')).toBe(true);
  });

  test('a tile added later starts whole and is watched; a removed or replaced one is no longer watched', () => {
    view.update(records(3));
    const observer = FakeObserver.last;
    const removed = view.tile('t1');
    view.update([record(0), record(2)]);
    expect(observer.watched.has(removed)).toBe(false);
    view.update([record(0), record(2), record(9)]);
    expect(observer.watched.has(view.tile('t9'))).toBe(true);
    expect(view.tile('t9').classList.contains('far')).toBe(false);
    // A tile that becomes a section heading: the heading is not a tile to watch.
    const before = view.tile('t2');
    view.update([record(0), { id: 't2', kind: 'section', title: 'Casa' }, record(9)]);
    expect(observer.watched.has(before)).toBe(false);
    expect(observer.watched.has(view.tile('t2'))).toBe(false);
    expect(observer.watched.size).toBe(2);
  });

  test('an edit reaches a tile while it is empty', () => {
    const items = records(FIRST_WHOLE_TILES + 1);
    view.update(items);
    const renamed = { ...items[FIRST_WHOLE_TILES], title: 'Nuovo nome', target: '/bin/ls' };
    view.update([...items.slice(0, -1), renamed]);
    const tile = view.tile('t200');
    expect(tile.classList.contains('far')).toBe(true);
    expect(tile.querySelector('.tile-title').textContent).toBe('Nuovo nome');
    expect(tile.querySelector('.tile-target').textContent).toBe('/bin/ls');
  });

  test('a density switch makes the tiles brought within reach whole before it is drawn', async () => {
    const items = records(FIRST_WHOLE_TILES + 100);
    view.update(items);
    // After the switch the tiles are rows of 50 px, the 240th at the top of the view; a folded one has
    // no box.
    const height = window.innerHeight;
    const top = (n) => (n - 240) * 50;
    grid.querySelectorAll('.tile[data-id]').forEach((tile, n) => {
      tile.getBoundingClientRect = () =>
        n === 250 ? { top: 0, bottom: 0, height: 0 } : { top: top(n), bottom: top(n) + 40, height: 40 };
    });
    document.body.dataset.density = 'compact';
    await Promise.resolve();
    const inReach = (n) => n !== 250 && top(n) + 40 >= -height && top(n) <= 2 * height;
    const expected = items.map((_, n) => n).filter((n) => n >= FIRST_WHOLE_TILES && !inReach(n));
    expect(farIds()).toEqual(expected.map((n) => `t${n}`));
    expect(expected.length).toBeLessThan(90);
    expect(farIds()).toContain('t250');
  });

  test('without an observer every tile is whole', () => {
    document.body.innerHTML = '<div class="grid"><button class="tile add-tile" id="add-tile"></button></div>';
    grid = document.querySelector('.grid');
    view = createGridView(grid, null);
    view.update(records(FIRST_WHOLE_TILES + 2));
    expect(farIds()).toEqual([]);
  });
});
