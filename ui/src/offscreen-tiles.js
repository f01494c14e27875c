// Tiles far from the view are drawn as empty boxes of their own size: what they hold is left out of
// style, layout and paint, and a tile that has never come near has not even had its contents made.
// With thousands of tiles, restyling every tile's contents is what makes a theme or density switch
// miss its frame and an import take seconds to show. The boxes keep their size and place, so the
// scroll length, the keyboard's rows and the drop positions read the same geometry as before. An
// observer and the scroll events keep the tiles within reach of the view whole; a tile that takes
// the focus is made whole at once, before it is scrolled to, and so is a tile whose contents another
// part of the page reads (wholeTile). Rows well away from the view leave the page (tile-runs.js).
import { allTiles, followTileRuns, isHeld } from './tile-runs.js';

// A whole grid drawn at once shows at most this many tiles on any usual screen; the tiles after them
// start empty and are filled as they come near (the observer's first report follows the first frame).
export const FIRST_WHOLE_TILES = 200;

const FAR = 'far';

// How far above and below the view (in screens) tiles are kept whole. Each whole tile is restyled on
// a change of theme or density, seen or not.
const REACH = 0.25;

// grid -> how its tiles are made whole.
const grids = new WeakMap();

/** Makes a tile of a followed grid whole (its contents made, shown) and returns it. */
export function wholeTile(tile) {
  // A held tile's grid is three levels up: the holder, its run, the grid.
  const parent = tile.parentElement;
  (grids.get(parent) ?? grids.get(parent?.parentElement?.parentElement))?.(tile);
  return tile;
}

/**
 * Watches the tiles of `grid`. `makeContents(tile)` makes the contents of a tile that has none.
 * `Observer` is the IntersectionObserver constructor (absent: every tile is whole). Returns
 * `watch(tile)` and `forget(tile)` for the tiles the grid view adds and removes, `settle()` for
 * after many tiles were added at once, some of them empty: those the view reaches are made whole
 * before the next frame is drawn; `arrange()` after the grid view changed the grid's children,
 * `release()` to have every tile back in the grid first (`releaseRunOf(tile)` only the run that holds
 * `tile`), `placed(tile)` after moving a tile that may have gone into a run or out of one, and
 * `prepare(heading)` to read the layout's
 * measures before a grid is filled (`heading`: a section heading to measure, or null).
 */
export function followOffscreenTiles(grid, makeContents, Observer = globalThis.IntersectionObserver) {
  // Only tiles in the page are watched: following a thousand targets costs the observer more than a
  // frame's worth of work after every change of the layout. And the engine's observe and unobserve
  // each walk the list of targets, so a tile is handed to the observer only once it is known to stay
  // in the page: tiles added, or given back by a run, wait in `waiting` until the end of the task
  // (or the next arrange), by when most of a big fill or a release has been held or removed again.
  let observer = null;
  const observed = new Set();
  const waiting = new Set();
  let flushQueued = false;
  const watchNow = (tile) => {
    if (observed.has(tile)) return;
    observed.add(tile);
    observer.observe(tile);
  };
  const flush = () => {
    flushQueued = false;
    for (const tile of waiting) if (tile.isConnected && !isHeld(tile)) watchNow(tile);
    waiting.clear();
  };
  const watchSoon = (tile) => {
    waiting.add(tile);
    if (flushQueued) return;
    flushQueued = true;
    queueMicrotask(flush);
  };
  const unwatch = (tile) => {
    waiting.delete(tile);
    if (observed.delete(tile)) observer.unobserve(tile);
  };
  const runs = followTileRuns(
    grid,
    (tile) =>
      tile.classList.contains(FAR) &&
      tile !== document.activeElement &&
      !tile.matches('.dragging, .drop-before, .drop-after, .launcher-match'),
    {
      left: (tile) => observer !== null && unwatch(tile),
      back: (tile) => observer !== null && watchSoon(tile),
    },
  );
  const whole = (tile) => {
    makeContents(tile);
    if (tile.classList.contains(FAR)) tile.classList.remove(FAR);
    // A tile made whole is read, focused or scrolled to at once: its row comes back to the page now.
    if (isHeld(tile)) runs.arrange();
  };
  grids.set(grid, whole);
  grid.addEventListener('focusin', (event) => {
    const tile = event.target.closest?.('.tile');
    if (tile?.parentElement === grid) whole(tile);
  });
  // Tab moves to the next element in the page: the tile after (or before) the focused one comes back
  // first when its row was held.
  grid.addEventListener('keydown', (event) => {
    if (event.key !== 'Tab' || event.target.parentElement !== grid) return;
    const tiles = allTiles(grid, '.tile:not(.folded-away)');
    const at = tiles.indexOf(event.target);
    if (at < 0) return;
    const next = tiles[at + (event.shiftKey ? -1 : 1)];
    if (next !== undefined && isHeld(next)) whole(next);
  });
  if (typeof Observer !== 'function') {
    for (const tile of grid.querySelectorAll(`.tile.${FAR}`)) whole(tile);
    return {
      watch: whole,
      forget() {},
      settle() {},
      release() {},
      releaseRunOf() {},
      placed() {},
      arrange() {},
      prepare() {},
    };
  }
  observer = new Observer(
    (entries) => {
      for (const entry of entries) {
        // Held since the observer looked: it has no place in the page to report on.
        if (isHeld(entry.target)) continue;
        // The focused tile stays whole wherever it is: its name is what the focus ring surrounds.
        if (entry.isIntersecting || entry.target === document.activeElement) whole(entry.target);
        else if (!entry.target.classList.contains(FAR)) entry.target.classList.add(FAR);
      }
    },
    // Half a screen above and below the view; a scroll of more is made whole before it is drawn.
    { rootMargin: `${REACH * 100}% 0px` },
  );
  // A density or panels switch moves tiles into view before the observer can report them: the rows
  // are worked out again and the tiles within reach made whole at once, before the switch is drawn,
  // so none shows empty for a frame.
  new MutationObserver(() => {
    if (!grid.isConnected) return; // a grid the page re-mounted (a change of language) is left alone
    // Only the tiles in view are made whole for the switch's frame; the observer fills the margin
    // around it after that frame, before any scroll can reach it.
    const near = runs.arrange({ reach: 0 });
    // Without the layout's measures the tiles within reach are found by their boxes.
    if (near === null) wholeWithinReach(grid, whole);
    else for (const tile of near) if (tile.classList.contains(FAR)) whole(tile);
  }).observe(document.body, {
    attributes: true,
    attributeFilter: ['data-density', 'data-panels'],
  });
  // The launcher's results are found anywhere in the list: while it narrows the grid, every tile is in it.
  let filtering = grid.classList.contains('launcher-filtering');
  new MutationObserver(() => {
    if (grid.classList.contains('launcher-filtering') === filtering) return;
    filtering = !filtering;
    runs.arrange();
  }).observe(grid, { attributes: true, attributeFilter: ['class'] });
  // Scroll events come before the frame that shows the scroll: the tiles it brings within reach are
  // made whole for that frame, before the observer would hear of them.
  addEventListener(
    'scroll',
    () => {
      if (!grid.isConnected) return;
      runs.scrolled();
      wholeWithinReach(grid, whole);
    },
    { passive: true },
  );
  addEventListener('resize', () => grid.isConnected && runs.resized());
  let settling = false;
  return {
    watch: watchSoon,
    forget: unwatch,
    // The observer's first report on new tiles follows the frame that shows them: the tiles the view
    // reaches are looked for once before it, in the layout that frame needs anyway.
    settle() {
      if (settling) return;
      settling = true;
      requestAnimationFrame(() => {
        settling = false;
        wholeWithinReach(grid, whole);
      });
    },
    release: runs.release,
    releaseRunOf: runs.releaseRunOf,
    // A tile the grid view moved, maybe into a run or out of one: watched while it is in the page.
    placed(tile) {
      if (isHeld(tile)) unwatch(tile);
      else watchSoon(tile);
    },
    arrange: () => {
      runs.arrange();
      flush();
    },
    prepare: runs.prepare,
  };
}

// The tiles within reach of the view, by their boxes in the new layout (one layout pass, which the
// frame needs anyway; tiles out of it, such as folded or held ones, have no box).
function wholeWithinReach(grid, whole) {
  const far = grid.querySelectorAll(`:scope > .tile.${FAR}`);
  if (far.length === 0) return;
  const top = -REACH * innerHeight;
  const bottom = (1 + REACH) * innerHeight;
  const near = [];
  for (const tile of far) {
    const box = tile.getBoundingClientRect();
    if (box.height === 0) continue;
    if (box.top > bottom) break;
    if (box.bottom >= top) near.push(tile);
  }
  for (const tile of near) whole(tile);
}
