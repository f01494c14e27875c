// Where the keyboard focus goes among the tiles: the tile of an id, and the neighbour that takes the
// focus when a tile is deleted (the next tile, else the previous one, else the add tile).
import { indexOfId } from './dashboard.js';
import { change } from './edits.js';
import { t } from './i18n.js';
import { wholeTile } from './offscreen-tiles.js';
import { isSection } from './sections.js';
import { allTiles } from './tile-runs.js';

/** The grid's element for the tile `id`, or null. */
export function tileElement(id) {
  const grid = document.querySelector('.grid');
  if (grid === null) return null;
  for (const tile of allTiles(grid, '.tile[data-id]')) {
    if (tile.getAttribute('data-id') === id) return tile;
  }
  return null;
}

/** The id of the tile that takes the focus when `id` goes, or null for the add tile. Section
 * headings are passed over: the focus stays on tiles. */
export function neighbourOf(items, id) {
  const index = indexOfId(items, id);
  if (index < 0) return null;
  for (let next = index + 1; next < items.length; next += 1) if (!isSection(items[next])) return items[next].id;
  for (let previous = index - 1; previous >= 0; previous -= 1)
    if (!isSection(items[previous])) return items[previous].id;
  return null;
}

function focusTile(id) {
  const element = id === null ? null : tileElement(id);
  // A tile held away from the view has no box to take the focus until it is made whole.
  if (element !== null) wholeTile(element);
  (element ?? document.getElementById('add-tile'))?.focus();
}

/**
 * Deletes the tile `id` (the notice offers to take it back) and moves the focus to its neighbour,
 * so that the keyboard goes on from where the tile was. Resolves true when the delete was saved.
 */
export function deleteTile(store, id) {
  const neighbour = neighbourOf(store.state.items, id);
  // The store shows the change at once: the tile is gone when change() returns its promise.
  const saved = change(store, { type: 'delete', id }, t('Pulsante eliminato'), { undoable: true });
  focusTile(neighbour);
  return saved;
}
