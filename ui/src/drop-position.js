// Where a dragged tile lands, worked out from the boxes of the other tiles alone, so that it can be
// tested without a layout engine.

// Tiles whose tops differ by less than this share a row (a hovered tile is lifted by 3 px).
const ROW_TOLERANCE = 5;

/**
 * boxes: the candidates' boxes ({ left, top, width, height }, window coordinates) in list order.
 * Returns { index, markAt, mark }: the insertion index among the candidates, and which candidate gets
 * which drop mark ('before' or 'after'); markAt is -1 when there is no candidate.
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

  // Array sort is stable, so tiles at the same left edge keep their list order.
  const ordered = [...chosen.members].sort((a, b) => boxes[a].left - boxes[b].left);
  const target = ordered.find((i) => x < boxes[i].left + boxes[i].width / 2);
  if (target !== undefined) return { index: target, markAt: target, mark: 'before' };
  const last = ordered[ordered.length - 1];
  return { index: last + 1, markAt: last, mark: 'after' };
}
