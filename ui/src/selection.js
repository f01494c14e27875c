// Several tiles chosen at once: Ctrl+click adds or takes away a tile, Shift+click takes every tile
// from the last one chosen to the one clicked, Ctrl+A in the grid takes them all, Escape or a plain
// click lets them go. The menu of a chosen tile then moves or deletes them all, as one change.
import { change } from './edits.js';
import { tn } from './i18n.js';
import { isSection } from './sections.js';
import { allTiles } from './tile-runs.js';

const MARK = 'tile-selected';

let store = null;
let chosen = new Set();
let anchor = null;
let unsubscribe = null;

function grid() {
  return document.querySelector('.grid');
}

// The tiles' marks as the set says; tiles drawn anew after a change get theirs back.
function showMarks() {
  const element = grid();
  if (element === null) return;
  for (const tile of allTiles(element, '.tile[data-id]')) {
    const on = chosen.has(tile.getAttribute('data-id'));
    if (tile.classList.contains(MARK) !== on) tile.classList.toggle(MARK, on);
    if (on) tile.setAttribute('aria-selected', 'true');
    else tile.removeAttribute('aria-selected');
  }
}

function tileIds() {
  return store.state.items.filter((item) => !isSection(item)).map((item) => item.id);
}

/** The chosen tiles' ids in the grid's order. */
export function selectedIds() {
  return tileIds().filter((id) => chosen.has(id));
}

export function isSelected(id) {
  return chosen.has(id);
}

export function clearSelection() {
  if (chosen.size === 0) return false;
  chosen = new Set();
  anchor = null;
  showMarks();
  return true;
}

/** Ctrl+A with the focus in the grid or nowhere: a text field keeps its own. */
export function isSelectAllKey(event) {
  if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey || event.key.toLowerCase() !== 'a')
    return false;
  const active = document.activeElement;
  return active === null || active === document.body || active.closest?.('.grid') !== null;
}

export function selectAll() {
  chosen = new Set(tileIds());
  anchor = null;
  showMarks();
}

/**
 * A click on the tile `id`: with Ctrl (or Meta) it adds or takes away that tile, with Shift it takes
 * the tiles from the last one chosen to it. Returns true when the click chose, false when it is an
 * ordinary click (which lets every chosen tile go).
 */
export function onSelectionClick(event, id) {
  if (event.ctrlKey || event.metaKey) {
    if (chosen.has(id)) chosen.delete(id);
    else chosen.add(id);
    anchor = id;
    showMarks();
    return true;
  }
  if (event.shiftKey) {
    const ids = tileIds();
    const from = ids.indexOf(anchor ?? id);
    const to = ids.indexOf(id);
    if (to < 0) return true;
    const [low, high] = from < 0 ? [to, to] : [Math.min(from, to), Math.max(from, to)];
    for (const each of ids.slice(low, high + 1)) chosen.add(each);
    if (anchor === null) anchor = id;
    showMarks();
    return true;
  }
  clearSelection();
  return false;
}

/** Moves the chosen tiles to the end of a section (null: before the first one), as one change. */
export function moveSelected(sectionId, message) {
  const ids = selectedIds();
  return change(store, { type: 'move-to-section', ids, section: sectionId }, message, { undoable: true });
}

/** Deletes the chosen tiles, as one change. */
export function deleteSelected() {
  const ids = selectedIds();
  clearSelection();
  // Italian says it the same way for one tile; other languages need not.
  const message = tn('{n} pulsanti eliminati', '{n} pulsanti eliminati', ids.length);
  return change(store, { type: 'delete-many', ids }, message, { undoable: true });
}

export function mountSelection(dashboardStore) {
  unsubscribe?.();
  store = dashboardStore;
  chosen = new Set();
  anchor = null;
  // Tiles that are gone leave the set; tiles drawn anew carry their mark again.
  unsubscribe = store.subscribe((state) => {
    if (chosen.size === 0) return;
    const present = new Set(state.items.map((item) => item.id));
    for (const id of chosen) if (!present.has(id)) chosen.delete(id);
    showMarks();
  });
}
