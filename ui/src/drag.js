// Reordering tiles by dragging them with the pointer (or the web view's own drag and drop), and
// moving a whole section by dragging its heading.
import { computeDropTarget, computeSectionDropTarget, listIndexFor } from './drop-position.js';
import { change } from './edits.js';
import { followPointer, stopEdgeScroll } from './edge-scroll.js';
import { t } from './i18n.js';
import { isSection, sectionMove } from './sections.js';
import { HELD_TILES, isHeld } from './tile-runs.js';

// A press becomes a drag only beyond this distance, so a slightly shaky click still opens the tile.
const DRAG_THRESHOLD = 7;
// The click produced by the release that ends a drag must not open the tile under the pointer.
const CLICK_SUPPRESSION_MS = 350;

let store = null;
let pointerDrag = null;
let draggedId = null;
// For a tile: the index in the list without it. For a section: the heading it goes before, or
// null for the end of the grid.
let dropIndex = null;
let draggingSection = false;
let suppressClicksUntil = 0;

// The tile carrying the drop mark and which mark, so that a move over the same spot touches no class
// (an unchanged style keeps the next reading of the boxes cheap).
let markedTile = null;
let markedClass = null;

// What a drag can land between, looked up once per drag (the grid changes only when it ends): the
// shown tiles and the headings for a tile, the other headings for a section. `ids` are theirs,
// `rest` the ids of every other item in list order, hidden tiles included.
let candidates = null;

function candidateTiles() {
  if (candidates === null || candidates.draggedId !== draggedId) {
    const selector = draggingSection
      ? '.grid > .grid-section[data-id]'
      : `.grid > .tile[data-id]:not(.folded-away), .grid > .grid-section[data-id], ${HELD_TILES}[data-id]`;
    const tiles = [];
    const ids = [];
    for (const element of document.querySelectorAll(selector)) {
      const id = element.getAttribute('data-id');
      if (id === draggedId) continue;
      tiles.push(element);
      ids.push(id);
    }
    const rest = store.state.items.filter((item) => item.id !== draggedId).map((item) => item.id);
    candidates = { draggedId, tiles, ids, rest };
  }
  return candidates.tiles;
}

export function clicksSuppressed(now = Date.now()) {
  return now < suppressClicksUntil;
}

export function clearDropMarks() {
  for (const tile of document.querySelectorAll('.drop-before, .drop-after')) {
    tile.classList.remove('drop-before', 'drop-after');
  }
  markedTile = null;
  markedClass = null;
}

function setDropMark(tile, className) {
  if (tile === markedTile && className === markedClass && tile.classList.contains(className)) return;
  clearDropMarks();
  tile.classList.add(className);
  markedTile = tile;
  markedClass = className;
}

export function resetDrag() {
  stopEdgeScroll();
  draggedId = null;
  dropIndex = null;
  draggingSection = false;
  document.body?.classList.remove('reordering');
  for (const tile of document.querySelectorAll('.dragging, .drop-before, .drop-after')) {
    tile.classList.remove('dragging', 'drop-before', 'drop-after');
  }
  markedTile = null;
  markedClass = null;
  candidates = null;
}

function updateSectionDropTarget(tiles, y) {
  const boxes = new Array(tiles.length);
  for (let i = 0; i < tiles.length; i += 1) boxes[i] = tiles[i].getBoundingClientRect();
  const { before } = computeSectionDropTarget(boxes, y);
  if (before >= 0) {
    setDropMark(tiles[before], 'drop-before');
    dropIndex = candidates.ids[before];
  } else {
    // The end of the grid: right before the add tile.
    const addTile = document.getElementById('add-tile');
    if (addTile) setDropMark(addTile, 'drop-before');
    dropIndex = null;
  }
}

export function updateDropTarget(x, y) {
  const tiles = candidateTiles();
  if (draggingSection) {
    updateSectionDropTarget(tiles, y);
    return;
  }
  if (tiles.length === 0) {
    dropIndex = 0;
    return;
  }
  // The boxes are read afresh on every move: a hover lift or a scroll moves them. Tiles held away
  // from the view have no place of their own and are left out.
  const placed = [];
  const ids = [];
  const boxes = [];
  for (let i = 0; i < tiles.length; i += 1) {
    if (isHeld(tiles[i])) continue;
    const box = tiles[i].getBoundingClientRect();
    placed.push(tiles[i]);
    ids.push(candidates.ids[i]);
    boxes.push(
      tiles[i].classList.contains('grid-section')
        ? { left: box.left, top: box.top, width: box.width, height: box.height, heading: true }
        : box,
    );
  }
  if (placed.length === 0) return;
  const target = computeDropTarget(boxes, x, y);
  setDropMark(placed[target.markAt], target.mark === 'before' ? 'drop-before' : 'drop-after');
  dropIndex = listIndexFor(target, ids, candidates.rest);
}

export function mountDrag(dashboardStore) {
  store = dashboardStore;
  pointerDrag = null;
  suppressClicksUntil = 0;
  resetDrag();
}

export function isDragging() {
  return draggedId !== null;
}

// A drop where the tile already was still saves and confirms: the user sees the drag end somewhere.
export async function commitReorder() {
  const id = draggedId;
  const index = dropIndex;
  const section = draggingSection;
  const moved = candidates !== null;
  resetDrag();
  if (id === null) return false;
  const record = store.state.items.find((item) => item.id === id);
  if (record === undefined) return false;
  if (section || isSection(record)) {
    // A drop where the section already was saves nothing: the list would be the same.
    if (!moved) return false;
    const move = sectionMove(store.state.items, id, index);
    if (move === null) return false;
    return change(store, { type: 'move', ...move }, t('Sezione spostata'), { undoable: true });
  }
  if (index === null) return false;
  return change(store, { type: 'move', id, index }, t('Posizione salvata'), { undoable: true });
}

export function onTilePointerDown(event, tile) {
  if (event.button !== 0) return;
  pointerDrag = {
    id: tile.getAttribute('data-id'),
    pointerId: event.pointerId,
    startX: event.clientX,
    startY: event.clientY,
    active: false,
    element: tile,
  };
  try {
    tile.setPointerCapture(event.pointerId);
  } catch {
    // A pointer that is already gone cannot be captured; its moves then reach the tiles it crosses.
  }
}

export function onTilePointerMove(event) {
  if (pointerDrag === null || event.pointerId !== pointerDrag.pointerId) return;
  if (!pointerDrag.active) {
    const distance = Math.hypot(event.clientX - pointerDrag.startX, event.clientY - pointerDrag.startY);
    if (distance <= DRAG_THRESHOLD) return;
    pointerDrag.active = true;
    draggedId = pointerDrag.id;
    dropIndex = null;
    draggingSection = pointerDrag.element.classList.contains('grid-section');
    event.preventDefault();
    // The other tiles' boxes do not depend on the drag classes, so they are read first, from the
    // layout already there: the style change of the classes is then left to the next frame instead
    // of being forced inside this handler.
    updateDropTarget(event.clientX, event.clientY);
    pointerDrag.element.classList.add('dragging');
    document.body.classList.add('reordering');
    return;
  }
  event.preventDefault();
  updateDropTarget(event.clientX, event.clientY);
  followEdge(event);
}

// Near the window's top or bottom edge the page scrolls, and the drop mark follows the tiles moving
// under the pointer.
function followEdge(event) {
  const { clientX, clientY } = event;
  followPointer(clientY, () => {
    if (draggedId !== null) updateDropTarget(clientX, clientY);
  });
}

export function onTilePointerUp(event) {
  if (pointerDrag === null || event.pointerId !== pointerDrag.pointerId) return undefined;
  const { active, element, pointerId } = pointerDrag;
  if (element.hasPointerCapture?.(pointerId)) element.releasePointerCapture(pointerId);
  pointerDrag = null;
  if (!active) return undefined;
  event.preventDefault();
  suppressClicksUntil = Math.max(suppressClicksUntil, Date.now() + CLICK_SUPPRESSION_MS);
  return commitReorder();
}

/**
 * Escape during a drag: the drag ends where it began, nothing is saved, and the release that follows
 * opens nothing. Returns true when there was a drag to cancel.
 */
export function cancelDrag() {
  if (draggedId === null && !pointerDrag?.active) return false;
  if (pointerDrag !== null) {
    const { element, pointerId } = pointerDrag;
    if (element.hasPointerCapture?.(pointerId)) element.releasePointerCapture(pointerId);
    pointerDrag = null;
  }
  suppressClicksUntil = Math.max(suppressClicksUntil, Date.now() + CLICK_SUPPRESSION_MS);
  resetDrag();
  return true;
}

export function onTilePointerCancel() {
  stopEdgeScroll();
  pointerDrag = null;
  document.body.classList.remove('reordering');
  resetDrag();
}

export function onGridDragOver(event) {
  if (draggedId === null) return;
  event.preventDefault();
  if (event.dataTransfer) event.dataTransfer.dropEffect = 'move';
  updateDropTarget(event.clientX, event.clientY);
  followEdge(event);
}

export function onGridDrop(event) {
  event.preventDefault();
  if (draggedId === null) {
    draggedId = event.dataTransfer?.getData('text/plain') || null;
    draggingSection = store.state.items.some((item) => item.id === draggedId && isSection(item));
  }
  return commitReorder();
}

export function onGridDragLeave(event, grid) {
  const entered = event.relatedTarget;
  if (!(entered instanceof Node) || !grid.contains(entered)) clearDropMarks();
}
