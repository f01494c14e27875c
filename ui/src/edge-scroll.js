// While a tile is dragged near the window's top or bottom edge, the page scrolls that way, faster the
// nearer the pointer is to the edge, one step a frame until the pointer leaves the edge or the drag
// ends. `onScrolled` runs after each step that moved the page (the drop mark follows).

// Edge band in pixels and the fastest step, taken with the pointer at the very edge.
export const EDGE_BAND = 60;
export const FASTEST_STEP = 22;

let pointerY = null;
let frame = 0;
let onScrolled = null;

/** Pixels to scroll in one frame for a pointer at `y` in a window `height` pixels high. */
export function edgeStep(y, height) {
  if (y < EDGE_BAND) return -Math.ceil((FASTEST_STEP * (EDGE_BAND - Math.max(y, 0))) / EDGE_BAND);
  if (y > height - EDGE_BAND)
    return Math.ceil((FASTEST_STEP * (Math.min(y, height) - (height - EDGE_BAND))) / EDGE_BAND);
  return 0;
}

function step() {
  frame = 0;
  if (pointerY === null) return;
  const delta = edgeStep(pointerY, window.innerHeight);
  if (delta === 0) return;
  const before = window.scrollY;
  window.scrollBy(0, delta);
  if (window.scrollY !== before) onScrolled?.();
  frame = requestAnimationFrame(step);
}

/** The pointer of a drag is at `y`: scrolling starts, goes on or stops as the edge requires. */
export function followPointer(y, scrolled) {
  pointerY = y;
  onScrolled = scrolled;
  if (frame === 0 && edgeStep(y, window.innerHeight) !== 0) frame = requestAnimationFrame(step);
}

export function stopEdgeScroll() {
  if (frame !== 0) cancelAnimationFrame(frame);
  frame = 0;
  pointerY = null;
  onScrolled = null;
}
