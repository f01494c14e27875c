// Reordering tiles by dragging them with the pointer (or the web view's own drag and drop).
import { computeDropTarget } from './drop-position.js';
import { change } from './edits.js';
import { followPointer, stopEdgeScroll } from './edge-scroll.js';

// A press becomes a drag only beyond this distance, so a slightly shaky click still opens the tile.
const DRAG_THRESHOLD = 7;
// The click produced by the release that ends a drag must not open the tile under the pointer.
const CLICK_SUPPRESSION_MS = 350;

let store = null;
let pointerDrag = null;
let draggedId = null;
let dropIndex = null;
let suppressClicksUntil = 0;

// The tile carrying the drop mark and which mark, so that a move over the same spot touches no class
// (an unchanged style keeps the next reading of the boxes cheap).
let markedTile = null;
let markedClass = null;

// The tiles a drag can land between, looked up once per drag: the grid changes only when it ends.
let candidates = null;

function itemTiles() {
  return document.querySelectorAll('.tile[data-id]');
}

function candidateTiles() {
  if (candidates === null || candidates.draggedId !== draggedId) {
    const tiles = [];
    for (const tile of itemTiles()) {
      if (tile.getAttribute('data-id') !== draggedId) tiles.push(tile);
    }
    candidates = { draggedId, tiles };
  }
  return candidates.tiles;
}

export function clicksSuppressed(now = Date.now()) {
  return now < suppressClicksUntil;
}

export function clearDropMarks() {
  for (const tile of document.querySelectorAll('.tile.drop-before, .tile.drop-after')) {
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
  document.body?.classList.remove('reordering');
  for (const tile of document.querySelectorAll('.tile.dragging, .tile.drop-before, .tile.drop-after')) {
    tile.classList.remove('dragging', 'drop-before', 'drop-after');
  }
  markedTile = null;
  markedClass = null;
  candidates = null;
}

export function updateDropTarget(x, y) {
  const tiles = candidateTiles();
  if (tiles.length === 0) {
    dropIndex = 0;
    return;
  }
  // The boxes are read afresh on every move: a hover lift or a scroll moves them.
  const boxes = new Array(tiles.length);
  for (let i = 0; i < tiles.length; i += 1) boxes[i] = tiles[i].getBoundingClientRect();
  const target = computeDropTarget(boxes, x, y);
  setDropMark(tiles[target.markAt], target.mark === 'before' ? 'drop-before' : 'drop-after');
  dropIndex = target.index;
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
  resetDrag();
  if (id === null || index === null) return false;
  if (!store.state.items.some((item) => item.id === id)) return false;
  return change(store, { type: 'move', id, index }, 'Posizione salvata', { undoable: true });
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
  if (draggedId === null) draggedId = event.dataTransfer?.getData('text/plain') || null;
  return commitReorder();
}

export function onGridDragLeave(event, grid) {
  const entered = event.relatedTarget;
  if (!(entered instanceof Node) || !grid.contains(entered)) clearDropMarks();
}
