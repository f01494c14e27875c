import { beforeEach, describe, expect, test } from 'vitest';
import { createGridView } from './grid-view.js';
import { FIRST_WHOLE_TILES, wholeTile } from './offscreen-tiles.js';
import { STATUS_EVENT, mountServiceStatus } from './service-status.js';
import { createSettings } from './settings.js';
import { createStore } from './store.js';
import { onTilePointerOver } from './tile-tooltip.js';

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
    // The empty ones have not even had their contents made; the others are whole.
    expect(view.tile('t202').childElementCount).toBe(0);
    expect(view.tile('t199').querySelector('.tile-title').textContent).toBe('Tile 199');
  });

  test('follow what the observer reports, a quarter of a screen around the view', () => {
    view.update(records(FIRST_WHOLE_TILES + 1));
    const observer = FakeObserver.last;
    expect(observer.options.rootMargin).toBe('25% 0px');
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

  test('an edit reaches a tile whose contents were never made: it shows the edit when it comes near', () => {
    const items = records(FIRST_WHOLE_TILES + 1);
    view.update(items);
    const renamed = { ...items[FIRST_WHOLE_TILES], title: 'Nuovo nome', target: 'https://x.org', kind: 'url' };
    view.update([...items.slice(0, -1), renamed]);
    const tile = view.tile('t200');
    expect(tile.classList.contains('far')).toBe(true);
    expect(tile.childElementCount).toBe(0);
    FakeObserver.last.tell(tile, true);
    expect(tile.classList.contains('far')).toBe(false);
    expect(view.tile('t200')).toBe(tile);
    expect(tile.querySelector('.tile-title').textContent).toBe('Nuovo nome');
    expect(tile.querySelector('.tile-target').textContent).toBe('https://x.org');
    expect(tile.querySelector('.tile-type').textContent).toBe('LINK WEB');
    expect(tile.querySelector('.tile-icon').className).toBe('tile-icon url');
  });

  test('a tile made whole keeps its contents when it goes far again, and an edit then still reaches them', () => {
    const items = records(FIRST_WHOLE_TILES + 1);
    view.update(items);
    const tile = view.tile('t200');
    FakeObserver.last.tell(tile, true);
    FakeObserver.last.tell(tile, false);
    expect(tile.classList.contains('far')).toBe(true);
    view.update([...items.slice(0, -1), { ...items[FIRST_WHOLE_TILES], title: 'Altro' }]);
    expect(tile.querySelectorAll('.tile-title').length).toBe(1);
    expect(tile.querySelector('.tile-title').textContent).toBe('Altro');
    FakeObserver.last.tell(tile, true);
    expect(tile.querySelectorAll('.tile-content').length).toBe(1);
  });

  test('what reads a tile gets it whole: the launcher by id, others by element; a heading is left as it is', () => {
    const items = [...records(FIRST_WHOLE_TILES + 1), { id: 's', kind: 'section', title: 'Casa' }];
    view.update(items);
    const tile = view.wholeTile('t200');
    expect(tile).toBe(view.tile('t200'));
    expect(tile.classList.contains('far')).toBe(false);
    expect(tile.querySelector('.tile-title').textContent).toBe('Tile 200');
    const heading = view.tile('s');
    const markup = heading.outerHTML;
    expect(view.wholeTile('s')).toBe(heading);
    expect(heading.outerHTML).toBe(markup);
    expect(view.wholeTile('missing')).toBeNull();
    // A tile already whole is left as it is.
    const other = view.tile('t0');
    expect(wholeTile(other)).toBe(other);
    expect(other.querySelectorAll('.tile-content').length).toBe(1);
  });

  test('a status change reaches a tile whose contents were never made, and shows once it comes near', () => {
    const web = (n) => ({ ...record(n), kind: 'url', target: `http://s${n}.lan/` });
    const items = Array.from({ length: FIRST_WHOLE_TILES + 1 }, (_, n) => web(n));
    const store = createStore({ save: async () => {} });
    store.load({ items, background: null });
    const settings = createSettings({ save: async () => {} });
    settings.load({});
    view.update(store.state.items);
    mountServiceStatus({ grid: view, store, settings, send: async () => [] });
    const tile = view.tile('t200');
    window.dispatchEvent(
      new CustomEvent(STATUS_EVENT, {
        detail: { results: [{ id: 't200', status: 'down', code: 503, error: '', ms: 9, checked: 0 }] },
      }),
    );
    expect(tile.childElementCount).toBe(0);
    expect(tile.dataset.status).toBe('down');
    expect(tile.title).toMatch(/^http:\/\/s200\.lan\/\nNon risponde · HTTP 503/);
    FakeObserver.last.tell(tile, true);
    expect(tile.dataset.status).toBe('down');
    expect(tile.querySelector('.tile-status')).not.toBeNull();
    expect(tile.querySelector('.tile-title').textContent).toBe('Tile 200');
  });

  test('the pointer over a tile whose contents were never made makes it whole and gives it its tooltip', () => {
    const items = records(FIRST_WHOLE_TILES + 1).map((item, n) =>
      n === 200 ? { ...item, id: 'x', target: '/opt/x' } : item,
    );
    const store = createStore({ save: async () => {} });
    store.load({ items, background: null });
    view.update(store.state.items);
    const tile = view.tile('x');
    onTilePointerOver({ target: tile }, store);
    expect(tile.classList.contains('far')).toBe(false);
    expect(tile.querySelector('.tile-title').textContent).toBe('Tile 200');
    expect(tile.title).toBe('/opt/x');
  });

  test('many tiles added at once to a shown grid: one parse, empty past the first tiles, in order', () => {
    view.update(records(3));
    const kept = view.tile('t1');
    const many = records(FIRST_WHOLE_TILES + 50).slice(3);
    const items = [record(0), ...many.slice(0, 10), record(1), ...many.slice(10), record(2)];
    view.update(items);
    const tiles = [...grid.querySelectorAll(':scope > .tile[data-id]')];
    expect(tiles.map((tile) => tile.dataset.id)).toEqual(items.map((item) => item.id));
    expect(view.tile('t1')).toBe(kept);
    const empty = tiles.filter((tile) => tile.childElementCount === 0).map((tile) => tile.dataset.id);
    // The tiles kept stay as they were, whole.
    const added = items.slice(FIRST_WHOLE_TILES).filter((item) => item.id !== 't2');
    expect(empty).toEqual(added.map((item) => item.id));
    expect(farIds()).toEqual(empty);
    expect(FakeObserver.last.watched.size).toBe(items.length);
    // The new tiles near the top play the entrance; the empty ones do not.
    expect(view.tile('t3').classList.contains('entering')).toBe(true);
    expect(view.tile(empty[0]).classList.contains('entering')).toBe(false);
  });

  test('a replaced dashboard is drawn anew, and the tiles the view then reaches are whole before the next frame', async () => {
    view.update(records(5));
    const items = records(FIRST_WHOLE_TILES + 50).map((item) => ({ ...item, id: `n${item.id}` }));
    // The view is scrolled to where the 230th tile is.
    grid.querySelectorAll = ((all) =>
      function (selector) {
        const found = all.call(this, selector);
        for (const tile of found) {
          const n = Number(tile.dataset.id?.slice(2));
          const top = (n - 230) * 200;
          tile.getBoundingClientRect = () => ({ top, bottom: top + 165, height: 165 });
        }
        return found;
      })(grid.querySelectorAll);
    view.update(items);
    expect(grid.querySelectorAll(':scope > .tile[data-id]').length).toBe(items.length);
    expect(view.tile('t0')).toBeNull();
    expect(farIds()).toEqual(items.slice(FIRST_WHOLE_TILES).map((item) => item.id));
    await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
    const height = window.innerHeight;
    const inReach = (n) => (n - 230) * 200 + 165 >= -height / 4 && (n - 230) * 200 <= 1.25 * height;
    const far = items.map((_, n) => n).filter((n) => n >= FIRST_WHOLE_TILES && !inReach(n));
    expect(farIds()).toEqual(far.map((n) => `nt${n}`));
    expect(view.tile('nt230').querySelector('.tile-title').textContent).toBe('Tile 230');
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
    const inReach = (n) => n !== 250 && top(n) + 40 >= -height / 4 && top(n) <= 1.25 * height;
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
