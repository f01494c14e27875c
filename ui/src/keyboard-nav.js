// The grid's keys: the arrow keys move the focus between tiles in grid order (Up and Down by a row),
// Home and End to the first and the last; Delete deletes the focused tile; Ctrl+N opens the editor
// for a new tile (see page.js).
import { wholeTile } from './offscreen-tiles.js';
import { deleteTile } from './tile-focus.js';
import { allTiles, isHeld } from './tile-runs.js';

const MOVES = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End']);

// The tiles the keyboard moves between: every tile shown (not those of a folded section), the add
// tile last. While the launcher narrows the grid, its field moves through the results instead.
function focusableTiles(grid) {
  if (grid.classList.contains('launcher-filtering')) return [];
  return allTiles(grid, 'button.tile:not(.folded-away)');
}

// The tile in the nearest row below (or above) the tile at `index`, the closest across. Rows are read
// from the layout, so the rows that section headings cut short count as rows like any other; rows
// held away from the view have no place to read and are never the nearest.
function verticalTarget(tiles, index, down) {
  const top = tiles[index].offsetTop;
  const left = tiles[index].offsetLeft;
  let rowTop = null;
  let best = index;
  let bestDistance = Infinity;
  tiles.forEach((tile, i) => {
    if (isHeld(tile)) return;
    const tileTop = tile.offsetTop;
    if (down ? tileTop <= top : tileTop >= top) return;
    const distance = Math.abs(tile.offsetLeft - left);
    if (rowTop === null || (down ? tileTop < rowTop : tileTop > rowTop)) {
      rowTop = tileTop;
      best = i;
      bestDistance = distance;
    } else if (tileTop === rowTop && distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  });
  return best;
}

// The widest grid has this many columns (layout.css).
const MOST_COLUMNS = 10;

// The view may have scrolled away from the focused tile and the rows next to it been held: the tiles
// up to a row's width before or after it come back to the page, so Up and Down read their places.
function bringRowsBack(tiles, index, down) {
  const step = down ? 1 : -1;
  for (let i = index + step, n = 0; n < MOST_COLUMNS && i >= 0 && i < tiles.length; i += step, n += 1) {
    if (isHeld(tiles[i])) wholeTile(tiles[i]);
  }
}

function targetIndex(key, index, tiles) {
  const last = tiles.length - 1;
  if (key === 'Home') return 0;
  if (key === 'End') return last;
  if (key === 'ArrowLeft') return Math.max(0, index - 1);
  if (key === 'ArrowRight') return Math.min(last, index + 1);
  // Without rows (a single line, or nothing laid out yet) Up and Down move by one.
  const placed = tiles.filter((tile) => !isHeld(tile));
  if (placed.every((tile) => tile.offsetTop === placed[0].offsetTop)) {
    return key === 'ArrowUp' ? Math.max(0, index - 1) : Math.min(last, index + 1);
  }
  return verticalTarget(tiles, index, key === 'ArrowDown');
}

/** Keys pressed on a tile of `grid`. Returns true when the key was one of the grid's. */
export function onTileKeydown(event, store) {
  if (event.altKey || event.ctrlKey || event.metaKey || event.isComposing) return false;
  const tile = event.target instanceof Element ? event.target.closest('.grid > button.tile') : null;
  if (!tile) return false;
  if (event.key === 'Delete' && !event.shiftKey && tile.hasAttribute('data-id')) {
    event.preventDefault();
    deleteTile(store, tile.getAttribute('data-id'));
    return true;
  }
  if (!MOVES.has(event.key) || event.shiftKey) return false;
  const tiles = focusableTiles(tile.parentElement);
  const index = tiles.indexOf(tile);
  if (index < 0) return false;
  event.preventDefault();
  if (event.key === 'ArrowUp' || event.key === 'ArrowDown') bringRowsBack(tiles, index, event.key === 'ArrowDown');
  const next = tiles[targetIndex(event.key, index, tiles)];
  if (next !== tile) {
    // Home, End and the ends of a row may land on a held tile: it comes back to the page first.
    wholeTile(next);
    next.focus();
    next.scrollIntoView?.({ block: 'nearest' });
  }
  return true;
}

/** Whether the key is Ctrl+N, which opens the editor for a new tile (its default is prevented). */
export function isNewTileKey(event) {
  if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey || event.key.toLowerCase() !== 'n')
    return false;
  event.preventDefault();
  return true;
}
