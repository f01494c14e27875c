// Tiles far from the view are drawn as empty boxes of their own size: what they hold is left out of
// style, layout and paint. With thousands of tiles, restyling every tile's contents is what makes a
// theme or density switch miss its frame and an import take seconds to show. The boxes keep their
// size and place, so the scroll length, the keyboard's rows and the drop positions read the same
// geometry as before. An observer keeps the tiles within a screen of the view whole; a tile that
// takes the focus is made whole at once, before it is scrolled to.

// A whole grid drawn at once shows at most this many tiles on any usual screen; the tiles after them
// start empty and are filled as they come near (the observer's first report follows the first frame).
export const FIRST_WHOLE_TILES = 200;

const FAR = 'far';

/**
 * Watches the tiles of `grid`. `Observer` is the IntersectionObserver constructor (absent: every tile
 * stays whole). Returns `watch(tile)` and `forget(tile)` for the tiles the grid view adds and removes.
 */
export function followOffscreenTiles(grid, Observer = globalThis.IntersectionObserver) {
  grid.addEventListener('focusin', (event) => {
    const tile = event.target.closest?.('.tile');
    if (tile?.parentElement === grid) tile.classList.remove(FAR);
  });
  if (typeof Observer !== 'function') {
    for (const tile of grid.querySelectorAll(`.tile.${FAR}`)) tile.classList.remove(FAR);
    return { watch: (tile) => tile.classList.remove(FAR), forget() {} };
  }
  const observer = new Observer(
    (entries) => {
      for (const entry of entries) {
        // The focused tile stays whole wherever it is: its name is what the focus ring surrounds.
        const far = !entry.isIntersecting && entry.target !== document.activeElement;
        if (entry.target.classList.contains(FAR) !== far) entry.target.classList.toggle(FAR, far);
      }
    },
    // One screen above and one below the view: a scroll of a page or less finds its tiles whole.
    { rootMargin: '100% 0px' },
  );
  // A density or panels switch moves tiles into view before the observer can report them: the tiles
  // within reach are made whole at once, before the switch is drawn, so none shows empty for a frame.
  new MutationObserver(() => wholeWithinReach(grid)).observe(document.body, {
    attributes: true,
    attributeFilter: ['data-density', 'data-panels'],
  });
  return {
    watch: (tile) => observer.observe(tile),
    forget: (tile) => observer.unobserve(tile),
  };
}

// The tiles within a screen above or below the view, by their boxes in the new layout (one layout
// pass, which the switch needs anyway; tiles out of it, such as folded ones, have no box).
function wholeWithinReach(grid) {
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
  for (const tile of near) tile.classList.remove(FAR);
}
