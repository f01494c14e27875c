// Where a dragged tile lands, worked out from the boxes of the other tiles alone, so that it can be
// tested without a layout engine.

// Tiles whose tops differ by less than this share a row (a hovered tile is lifted by 3 px).
const ROW_TOLERANCE = 5;

/**
 * boxes: the candidates' boxes ({ left, top, width, height, heading? }, window coordinates) in list
 * order; `heading` marks a section heading, a row of its own across the grid.
 * Returns { index, markAt, mark }: the insertion index among the candidates, and which candidate gets
 * which drop mark ('before' or 'after'); markAt is -1 when there is no candidate. Over a heading, the
 * upper half puts the tile at the end of the section above, the lower half first in its section.
 */
export function computeDropTarget(boxes, x, y) {
  if (boxes.length === 0) return { index: 0, markAt: -1, mark: null };

  const rows = [];
  for (let i = 0; i < boxes.length; i += 1) {
    const top = Math.round(boxes[i].top);
    const row = rows.find((candidate) => Math.abs(candidate.key - top) < ROW_TOLERANCE);
    if (row) row.members.push(i);
    else rows.push({ key: top, members: [i] });
  }

  let chosen = rows[0];
  let best = Infinity;
  for (const row of rows) {
    const first = boxes[row.members[0]];
    const distance = Math.abs(first.top + first.height / 2 - y);
    // Strictly nearer only: on a tie the row started earlier stays.
    if (distance < best) {
      best = distance;
      chosen = row;
    }
  }

  if (chosen.members.length === 1 && boxes[chosen.members[0]].heading) {
    const at = chosen.members[0];
    const box = boxes[at];
    if (y < box.top + box.height / 2) return { index: at, markAt: at, mark: 'before' };
    return { index: at + 1, markAt: at, mark: 'after' };
  }

  // Array sort is stable, so tiles at the same left edge keep their list order.
  const ordered = [...chosen.members].sort((a, b) => boxes[a].left - boxes[b].left);
  const target = ordered.find((i) => x < boxes[i].left + boxes[i].width / 2);
  if (target !== undefined) return { index: target, markAt: target, mark: 'before' };
  const last = ordered[ordered.length - 1];
  return { index: last + 1, markAt: last, mark: 'after' };
}

/**
 * The index in the list without the dragged item where a drop lands: `ids` are the candidates' ids
 * (the shown tiles and headings), `rest` the ids of every other item, folded tiles included. A mark
 * before a candidate puts it right before that item, a mark after it right after, so a tile dropped
 * after a folded heading goes first into that section, not after the tiles hidden under it.
 */
export function listIndexFor(target, ids, rest) {
  if (target.markAt < 0) return rest.length;
  const at = rest.indexOf(ids[target.markAt]);
  if (at < 0) return rest.length;
  return target.mark === 'after' ? at + 1 : at;
}

/**
 * Where a dragged section lands among the other headings (their boxes, in list order): before the
 * first heading whose middle is below the pointer, or at the end of the grid ({ before: -1 }).
 */
export function computeSectionDropTarget(boxes, y) {
  const before = boxes.findIndex((box) => y < box.top + box.height / 2);
  return { before };
}
