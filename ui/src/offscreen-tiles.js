// Tiles far from the view are drawn as empty boxes of their own size: what they hold is left out of
// style, layout and paint, and a tile that has never come near has not even had its contents made.
// With thousands of tiles, restyling every tile's contents is what makes a theme or density switch
// miss its frame and an import take seconds to show. The boxes keep their
// size and place, so the scroll length, the keyboard's rows and the drop positions read the same
// geometry as before. An observer keeps the tiles within a screen of the view whole; a tile that
// takes the focus is made whole at once, before it is scrolled to, and so is a tile whose contents
// another part of the page reads (wholeTile).

// A whole grid drawn at once shows at most this many tiles on any usual screen; the tiles after them
// start empty and are filled as they come near (the observer's first report follows the first frame).
export const FIRST_WHOLE_TILES = 200;

const FAR = 'far';

// grid -> how its tiles are made whole.
const grids = new WeakMap();

/** Makes a tile of a followed grid whole (its contents made, shown) and returns it. */
export function wholeTile(tile) {
  grids.get(tile.parentElement)?.(tile);
  return tile;
}

/**
 * Watches the tiles of `grid`. `makeContents(tile)` makes the contents of a tile that has none.
 * `Observer` is the IntersectionObserver constructor (absent: every tile is whole). Returns
 * `watch(tile)` and `forget(tile)` for the tiles the grid view adds and removes, and `settle()` for
 * after many tiles were added at once, some of them empty: those the view reaches are made whole
 * before the next frame is drawn.
 */
export function followOffscreenTiles(grid, makeContents, Observer = globalThis.IntersectionObserver) {
  const whole = (tile) => {
    makeContents(tile);
    tile.classList.remove(FAR);
  };
  grids.set(grid, whole);
  grid.addEventListener('focusin', (event) => {
    const tile = event.target.closest?.('.tile');
    if (tile?.parentElement === grid) whole(tile);
  });
  if (typeof Observer !== 'function') {
    for (const tile of grid.querySelectorAll(`.tile.${FAR}`)) whole(tile);
    return { watch: whole, forget() {}, settle() {} };
  }
  const observer = new Observer(
    (entries) => {
      for (const entry of entries) {
        // The focused tile stays whole wherever it is: its name is what the focus ring surrounds.
        if (entry.isIntersecting || entry.target === document.activeElement) whole(entry.target);
        else if (!entry.target.classList.contains(FAR)) entry.target.classList.add(FAR);
      }
    },
    // One screen above and one below the view: a scroll of a page or less finds its tiles whole.
    { rootMargin: '100% 0px' },
  );
  // A density or panels switch moves tiles into view before the observer can report them: the tiles
  // within reach are made whole at once, before the switch is drawn, so none shows empty for a frame.
  new MutationObserver(() => wholeWithinReach(grid, whole)).observe(document.body, {
    attributes: true,
    attributeFilter: ['data-density', 'data-panels'],
  });
  let settling = false;
  return {
    watch: (tile) => observer.observe(tile),
    forget: (tile) => observer.unobserve(tile),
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
  };
}

// The tiles within a screen above or below the view, by their boxes in the new layout (one layout
// pass, which the switch needs anyway; tiles out of it, such as folded ones, have no box).
function wholeWithinReach(grid, whole) {
  const far = grid.querySelectorAll(`:scope > .tile.${FAR}`);
  if (far.length === 0) return;
  const top = -innerHeight;
  const bottom = 2 * innerHeight;
  const near = [];
  for (const tile of far) {
    const box = tile.getBoundingClientRect();
    if (box.height === 0) continue;
    if (box.top > bottom) break;
    if (box.bottom >= top) near.push(tile);
  }
  for (const tile of near) whole(tile);
}
