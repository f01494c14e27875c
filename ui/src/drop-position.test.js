import { describe, expect, test } from 'vitest';
import { computeDropTarget } from './drop-position.js';

// Three columns of 100 × 80 px tiles, 20 px apart: lefts 0, 120, 240; row tops 0 and 100.
function layout(count, tops = []) {
  return Array.from({ length: count }, (_, i) => ({
    left: (i % 3) * 120,
    top: tops[i] ?? Math.floor(i / 3) * 100,
    width: 100,
    height: 80,
  }));
}

describe('computeDropTarget', () => {
  test.each([
    ['left of the first tile middle', layout(5), 10, 40, { index: 0, markAt: 0, mark: 'before' }],
    ['just left of the first middle', layout(5), 49.9, 40, { index: 0, markAt: 0, mark: 'before' }],
    ['exactly on the first middle is not before it', layout(5), 50, 40, { index: 1, markAt: 1, mark: 'before' }],
    ['right of the last middle of the first row', layout(5), 300, 40, { index: 3, markAt: 2, mark: 'after' }],
    ['right of the last middle of a short last row', layout(5), 300, 140, { index: 5, markAt: 4, mark: 'after' }],
    ['exactly on the last middle of the last row', layout(5), 170, 140, { index: 5, markAt: 4, mark: 'after' }],
    ['just left of the last middle of the last row', layout(5), 169, 140, { index: 4, markAt: 4, mark: 'before' }],
    ['above the first row chooses the first row', layout(5), 300, -500, { index: 3, markAt: 2, mark: 'after' }],
    ['below the last row chooses the last row', layout(5), 10, 5000, { index: 3, markAt: 3, mark: 'before' }],
    ['halfway between two rows the earlier row wins', layout(6), 10, 90, { index: 0, markAt: 0, mark: 'before' }],
    [
      'over a left-hand panel: before the first tile of the nearest row',
      layout(6),
      -400,
      130,
      { index: 3, markAt: 3, mark: 'before' },
    ],
    [
      'over a right-hand panel: after the last tile of the nearest row',
      layout(6),
      900,
      130,
      { index: 6, markAt: 5, mark: 'after' },
    ],
    ['a single candidate, pointer on its right half', layout(1), 80, 40, { index: 1, markAt: 0, mark: 'after' }],
    ['no candidate at all', [], 10, 10, { index: 0, markAt: -1, mark: null }],
  ])('%s', (_, boxes, x, y, expected) => {
    expect(computeDropTarget(boxes, x, y)).toEqual(expected);
  });

  test.each([
    // A hovered tile is lifted by 3 px; 3.6 rounds to 4 and still belongs to the row.
    ['tops 4 px apart share a row', [0, 3.6, 0], 300, 43.6, { index: 3, markAt: 2, mark: 'after' }],
    // At 5 px the middle tile starts a row of its own, whose centre (45) is nearest to y = 45.
    ['tops 5 px apart make two rows (the lower one)', [0, 5, 0], 300, 45, { index: 2, markAt: 1, mark: 'after' }],
    ['tops 5 px apart make two rows (the upper one)', [0, 5, 0], 300, 40, { index: 3, markAt: 2, mark: 'after' }],
    // Rows are keyed by the top of the tile that started them, not chained from neighbour to neighbour.
    ['rows are not chained', [0, 4, 8], 10, 48, { index: 2, markAt: 2, mark: 'before' }],
  ])('%s', (_, tops, x, y, expected) => {
    const boxes = layout(3, tops).map((box) => ({ ...box }));
    expect(computeDropTarget(boxes, x, y)).toEqual(expected);
  });

  test('a row is ordered by left edge, not by list order', () => {
    const boxes = [
      { left: 240, top: 0, width: 100, height: 80 },
      { left: 0, top: 0, width: 100, height: 80 },
      { left: 120, top: 0, width: 100, height: 80 },
    ];
    expect(computeDropTarget(boxes, 10, 40)).toEqual({ index: 1, markAt: 1, mark: 'before' });
    expect(computeDropTarget(boxes, 400, 40)).toEqual({ index: 1, markAt: 0, mark: 'after' });
  });
});
