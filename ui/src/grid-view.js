// The grid of tiles, drawn from the store's items by id: a change touches only the tiles whose
// record changed, creates the new ones (the only ones that play the entrance) and moves as few
// elements as the new order needs. The add tile stays last.
import { createTile, tileMarkup, updateTile } from './tiles.js';

// The longest run of increasing values in `values` (-1 entries are skipped): the positions, in
// `values`, of elements that can stay where they are while the others move around them.
function longestIncreasingRun(values) {
  const tails = []; // tails[k]: the position ending the best run of length k + 1 found so far
  const before = new Array(values.length).fill(-1);
  for (let i = 0; i < values.length; i += 1) {
    const value = values[i];
    if (value < 0) continue;
    let low = 0;
    let high = tails.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (values[tails[middle]] < value) low = middle + 1;
      else high = middle;
    }
    if (low > 0) before[i] = tails[low - 1];
    tails[low] = i;
  }
  const run = new Set();
  for (let i = tails.length > 0 ? tails[tails.length - 1] : -1; i >= 0; i = before[i]) run.add(i);
  return run;
}

export function createGridView(grid) {
  const addTile = grid.querySelector('#add-tile');
  // id -> { record, element } for every tile shown, and the order they are shown in.
  const shown = new Map();
  let order = [];

  // The first fill: one parse for the whole list, in place (no second document to adopt the tiles
  // from), each tile staggered by its position.
  function fill(items) {
    addTile.insertAdjacentHTML('beforebegin', items.map(tileMarkup).join(''));
    const elements = grid.children;
    items.forEach((record, i) => shown.set(record.id, { record, element: elements[i] }));
    order = items.map((record) => record.id);
  }

  function update(items) {
    if (shown.size === 0) {
      fill(items);
      return;
    }
    const wanted = new Set();
    for (const record of items) wanted.add(record.id);
    for (const [id, entry] of shown) {
      if (!wanted.has(id)) {
        entry.element.remove();
        shown.delete(id);
      }
    }
    const oldPosition = new Map();
    let kept = 0;
    for (const id of order) if (shown.has(id)) oldPosition.set(id, kept++);

    const elements = new Array(items.length);
    const positions = new Array(items.length);
    for (let i = 0; i < items.length; i += 1) {
      const record = items[i];
      const entry = shown.get(record.id);
      if (entry === undefined) {
        const element = createTile(record);
        shown.set(record.id, { record, element });
        elements[i] = element;
        positions[i] = -1;
      } else {
        if (entry.record !== record) {
          updateTile(entry.element, entry.record, record);
          entry.record = record;
        }
        elements[i] = entry.element;
        positions[i] = oldPosition.get(record.id);
      }
    }
    // From the end, so that each element's right-hand neighbour is already in place.
    const stay = longestIncreasingRun(positions);
    let anchor = addTile;
    for (let i = items.length - 1; i >= 0; i -= 1) {
      const element = elements[i];
      if (!stay.has(i)) grid.insertBefore(element, anchor);
      anchor = element;
    }
    order = items.map((record) => record.id);
  }

  return {
    update,
    tile(id) {
      return shown.get(id)?.element ?? null;
    },
  };
}
