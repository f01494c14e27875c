// The grid of tiles, drawn from the store's items by id: a change touches only the tiles whose
// record changed, creates the new ones (the only ones that play the entrance) and moves as few
// elements as the new order needs. The add tile stays last. Section headings are items of the same
// list, drawn as rows across the grid; the tiles under a folded heading stay in place, hidden.
import {
  createSectionHeading,
  sectionHeadingMarkup,
  showSectionCount,
  updateSectionHeading,
} from './section-heading.js';
import { FIRST_WHOLE_TILES, followOffscreenTiles, wholeTile } from './offscreen-tiles.js';
import { isFolded, isSection } from './sections.js';
import { createTile, makeContents, tileMarkup, updateTile } from './tiles.js';

// A tile placed past the first tiles of the grid starts empty (offscreen-tiles.js).
function itemMarkup(record, position, far = position >= FIRST_WHOLE_TILES) {
  return isSection(record) ? sectionHeadingMarkup(record) : tileMarkup(record, position, far);
}

function createItem(record) {
  return isSection(record) ? createSectionHeading(record) : createTile(record);
}

// The new items of a change that brings many (an import), at `places` of `items`: one parse for all
// of them. Those placed past the first tiles of the grid start empty; the others play the entrance
// at once.
const MANY_NEW = 24;
function createItems(items, places) {
  const holder = document.createElement('div');
  holder.innerHTML = places.map((place) => itemMarkup(items[place], 0, place >= FIRST_WHOLE_TILES)).join('');
  return Array.from(holder.children);
}

// A record that turns from a tile into a heading or back needs another element.
function sameShape(previous, record) {
  return isSection(previous) === isSection(record);
}

function updateItem(element, previous, record) {
  if (isSection(record)) updateSectionHeading(element, previous, record);
  else updateTile(element, previous, record);
}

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

export function createGridView(grid, Observer = globalThis.IntersectionObserver) {
  const addTile = grid.querySelector('#add-tile');
  const offscreen = followOffscreenTiles(
    grid,
    (tile) => {
      const entry = shown.get(tile.getAttribute('data-id'));
      if (entry !== undefined && entry.element === tile) makeContents(tile, entry.record);
    },
    Observer,
  );
  // id -> { record, element, folded? } for every item shown, and the order they are shown in.
  const shown = new Map();
  let order = [];

  // Each heading's count and the tiles a folded heading hides, in one pass that writes only what
  // differs from what is shown.
  function showSections(items) {
    let heading = null;
    let count = 0;
    let hiding = false;
    for (const record of items) {
      const entry = shown.get(record.id);
      if (isSection(record)) {
        if (heading !== null) showSectionCount(heading, count);
        heading = entry.element;
        count = 0;
        hiding = isFolded(record);
        continue;
      }
      count += 1;
      if (entry.folded !== hiding) {
        entry.folded = hiding;
        entry.element.classList.toggle('folded-away', hiding);
      }
    }
    if (heading !== null) showSectionCount(heading, count);
  }

  function added(record, element) {
    if (!isSection(record)) offscreen.watch(element);
  }

  function removed(entry) {
    if (!isSection(entry.record)) offscreen.forget(entry.element);
    entry.element.remove();
  }

  // The first fill: one parse for the whole list, in place (no second document to adopt the tiles
  // from), each tile staggered by its position.
  function fill(items) {
    offscreen.release();
    // The layout's measures are read now, from a grid without tiles: read after the fill, they would
    // lay out every tile at once.
    const heading = items.find(isSection);
    offscreen.prepare(heading === undefined ? null : createSectionHeading(heading));
    addTile.insertAdjacentHTML('beforebegin', items.map((record, position) => itemMarkup(record, position)).join(''));
    const elements = grid.children;
    items.forEach((record, i) => {
      shown.set(record.id, { record, element: elements[i], folded: false });
      added(record, elements[i]);
    });
    order = items.map((record) => record.id);
    if (items.length > FIRST_WHOLE_TILES) offscreen.settle();
  }

  // Same tiles in the same order (an edit): only the records that changed are written.
  function sameOrder(items) {
    if (items.length !== order.length) return false;
    for (let i = 0; i < items.length; i += 1) if (items[i].id !== order[i]) return false;
    return true;
  }

  // One tile gone and the others in the same order (a delete): where it was in `order`, or -1.
  function removedAt(items) {
    if (items.length !== order.length - 1) return -1;
    let at = 0;
    while (at < items.length && items[at].id === order[at]) at += 1;
    for (let i = at; i < items.length; i += 1) if (items[i].id !== order[i + 1]) return -1;
    return at;
  }

  // One new tile and the others in the same order (an add, the undo of a delete): its place, or -1.
  function addedAt(items) {
    if (items.length !== order.length + 1) return -1;
    let at = 0;
    while (at < order.length && items[at].id === order[at]) at += 1;
    if (shown.has(items[at].id)) return -1;
    for (let i = at; i < order.length; i += 1) if (items[i + 1].id !== order[i]) return -1;
    return at;
  }

  // One tile taken out and put back elsewhere, the others in the same order (a move):
  // { from, to } as places in `order`, or null.
  function movedAt(items) {
    if (items.length !== order.length) return null;
    let first = 0;
    while (first < items.length && items[first].id === order[first]) first += 1;
    if (first === items.length) return null;
    let last = items.length - 1;
    while (items[last].id === order[last]) last -= 1;
    const shiftedBy = (offset, from, to) => {
      for (let i = from; i <= to; i += 1) if (items[i].id !== order[i + offset]) return false;
      return true;
    };
    if (items[last].id === order[first] && shiftedBy(1, first, last - 1)) return { from: first, to: last };
    if (items[first].id === order[last] && shiftedBy(-1, first + 1, last)) return { from: last, to: first };
    return null;
  }

  // The entry shows `record` afterwards: updated in place, or replaced by a new element when the
  // record became a heading or a tile.
  function patch(entry, record) {
    if (sameShape(entry.record, record)) {
      updateItem(entry.element, entry.record, record);
    } else {
      const element = createItem(record);
      if (!isSection(entry.record)) offscreen.forget(entry.element);
      // A heading has a row of its own, never held away.
      if (isSection(record)) offscreen.release();
      entry.element.replaceWith(element);
      entry.element = element;
      entry.folded = false;
      added(record, element);
    }
    entry.record = record;
  }

  function patchChanged(items) {
    for (const record of items) {
      const entry = shown.get(record.id);
      if (entry.record !== record) patch(entry, record);
    }
  }

  // A tile may be held in a run away from the view (offscreen-tiles.js): elements are put before
  // their neighbours wherever those are, and the runs are worked out again after each change.
  function update(items) {
    place(items);
    showSections(items);
    offscreen.arrange();
  }

  function place(items) {
    if (shown.size === 0) {
      fill(items);
      return;
    }
    // The usual changes touch one tile: they are done without working out the whole order again.
    if (sameOrder(items)) {
      patchChanged(items);
      return;
    }
    const removedPlace = removedAt(items);
    if (removedPlace >= 0) {
      const [id] = order.splice(removedPlace, 1);
      removed(shown.get(id));
      shown.delete(id);
      patchChanged(items);
      return;
    }
    const addedPlace = addedAt(items);
    if (addedPlace >= 0) {
      const record = items[addedPlace];
      const element = createItem(record);
      const next = addedPlace < order.length ? shown.get(order[addedPlace]).element : addTile;
      if (isSection(record)) offscreen.release();
      next.before(element);
      order.splice(addedPlace, 0, record.id);
      shown.set(record.id, { record, element, folded: false });
      added(record, element);
      patchChanged(items);
      return;
    }
    const moved = movedAt(items);
    if (moved !== null) {
      const [id] = order.splice(moved.from, 1);
      order.splice(moved.to, 0, id);
      const next = moved.to + 1 < order.length ? shown.get(order[moved.to + 1]).element : addTile;
      if (isSection(shown.get(id).record)) offscreen.release();
      next.before(shown.get(id).element);
      patchChanged(items);
      return;
    }
    // Many changes at once. The tiles held in runs stay there: an element is put before the one that
    // follows it in the new order wherever that one is, in the grid or in a run, so the tiles keep
    // the list's order and the runs are worked out again after (a heading never goes into a run).
    const wanted = new Set();
    for (const record of items) wanted.add(record.id);
    for (const [id, entry] of shown) {
      if (!wanted.has(id)) {
        removed(entry);
        shown.delete(id);
      }
    }
    if (shown.size === 0) {
      // Nothing stays (a replaced dashboard): drawn anew, as a first fill.
      fill(items);
      return;
    }
    const oldPosition = new Map();
    let kept = 0;
    for (const id of order) if (shown.has(id)) oldPosition.set(id, kept++);
    const elements = new Array(items.length);
    const positions = new Array(items.length);
    const fresh = [];
    for (let i = 0; i < items.length; i += 1) if (!shown.has(items[i].id)) fresh.push(i);
    const made = fresh.length > MANY_NEW ? createItems(items, fresh) : null;
    let nextMade = 0;
    for (let i = 0; i < items.length; i += 1) {
      const record = items[i];
      const entry = shown.get(record.id);
      if (entry === undefined) {
        const element = made === null ? createItem(record) : made[nextMade++];
        shown.set(record.id, { record, element, folded: false });
        added(record, element);
        elements[i] = element;
        positions[i] = -1;
      } else {
        if (entry.record !== record) patch(entry, record);
        elements[i] = entry.element;
        positions[i] = oldPosition.get(record.id);
      }
    }
    // From the end, so that each element's right-hand neighbour is already in place.
    const stay = longestIncreasingRun(positions);
    let anchor = addTile;
    for (let i = items.length - 1; i >= 0; i -= 1) {
      const element = elements[i];
      if (!stay.has(i)) {
        const heading = isSection(items[i]);
        if (heading) offscreen.releaseRunOf(anchor);
        anchor.before(element);
        if (!heading) offscreen.placed(element);
      }
      anchor = element;
    }
    order = items.map((record) => record.id);
    if (made !== null) offscreen.settle();
  }

  return {
    update,
    // The element may be an empty box (offscreen-tiles.js); `wholeTile` when its contents are read.
    tile(id) {
      return shown.get(id)?.element ?? null;
    },
    wholeTile(id) {
      const element = shown.get(id)?.element ?? null;
      return element !== null && !isSection(shown.get(id).record) ? wholeTile(element) : element;
    },
  };
}
