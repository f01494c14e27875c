// The grid's keys: the arrow keys move the focus between tiles in grid order (Up and Down by a row),
// Home and End to the first and the last; Delete deletes the focused tile; Ctrl+N opens the editor
// for a new tile (see page.js).
import { deleteTile } from './tile-focus.js';

const MOVES = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End']);

// The tiles the keyboard moves between: every tile, the add tile last. While the launcher narrows
// the grid, its field moves through the results instead.
function focusableTiles(grid) {
  if (grid.classList.contains('launcher-filtering')) return [];
  return Array.from(grid.querySelectorAll(':scope > button.tile'));
}

// Tiles in the row of `index`: the grid is lines of equal tiles, so a row is as long as the run of
// tiles at the same height.
function rowLength(tiles, index) {
  const top = (i) => tiles[i].offsetTop;
  const own = top(index);
  let start = index;
  while (start > 0 && top(start - 1) === own) start -= 1;
  let end = index;
  while (end < tiles.length - 1 && top(end + 1) === own) end += 1;
  // A shorter last row is as wide as the rows above it.
  const length = end - start + 1;
  if (start > 0) {
    let above = start - 1;
    const aboveTop = top(above);
    while (above > 0 && top(above - 1) === aboveTop) above -= 1;
    return Math.max(length, start - above);
  }
  return length;
}

function targetIndex(key, index, tiles) {
  const last = tiles.length - 1;
  if (key === 'Home') return 0;
  if (key === 'End') return last;
  if (key === 'ArrowLeft') return Math.max(0, index - 1);
  if (key === 'ArrowRight') return Math.min(last, index + 1);
  const row = rowLength(tiles, index);
  // Without rows (a single line, or nothing laid out yet) Up and Down move by one.
  const step = row >= tiles.length ? 1 : row;
  if (key === 'ArrowUp') return index - step >= 0 ? index - step : index;
  return Math.floor(index / step) < Math.floor(last / step) ? Math.min(last, index + step) : index;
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
  const next = tiles[targetIndex(event.key, index, tiles)];
  if (next !== tile) {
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
