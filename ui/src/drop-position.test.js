import { describe, expect, test } from 'vitest';
import { computeDropTarget, computeSectionDropTarget, listIndexFor } from './drop-position.js';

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

// A grid with sections: two tiles of 100 × 80 px, a heading across the width (40 px high), then
// one more tile row. Headings carry `heading: true`.
function sectioned() {
  return [
    { left: 0, top: 0, width: 100, height: 80 },
    { left: 120, top: 0, width: 100, height: 80 },
    { left: 0, top: 100, width: 340, height: 40, heading: true },
    { left: 0, top: 160, width: 100, height: 80 },
    { left: 120, top: 160, width: 100, height: 80 },
  ];
}

describe('computeDropTarget across a section heading', () => {
  test.each([
    ['upper half of the heading: end of the section above', 300, 110, { index: 2, markAt: 2, mark: 'before' }],
    ['lower half of the heading: first in its section', 10, 130, { index: 3, markAt: 2, mark: 'after' }],
    ['left or right does not matter on a heading', 330, 135, { index: 3, markAt: 2, mark: 'after' }],
    ['the gap just above the heading is nearer the heading', 300, 92, { index: 2, markAt: 2, mark: 'before' }],
    ['the row under the heading', 10, 200, { index: 3, markAt: 3, mark: 'before' }],
    ['right of the row above', 300, 40, { index: 2, markAt: 1, mark: 'after' }],
  ])('%s', (_, x, y, expected) => {
    expect(computeDropTarget(sectioned(), x, y)).toEqual(expected);
  });
});

describe('listIndexFor', () => {
  // Shown: a, b, the folded heading F and the heading G; F's tiles f1, f2 are hidden.
  const shown = ['a', 'b', 'F', 'G'];
  const rest = ['a', 'b', 'F', 'f1', 'f2', 'G', 'g1'];
  test.each([
    ['before a tile', { markAt: 1, mark: 'before' }, 1],
    ['after a tile', { markAt: 1, mark: 'after' }, 2],
    ['after a folded heading: first in its section', { markAt: 2, mark: 'after' }, 3],
    ['before the next heading: after the hidden tiles', { markAt: 3, mark: 'before' }, 5],
    ['no candidate', { markAt: -1, mark: null }, 7],
  ])('%s', (_, target, expected) => {
    expect(listIndexFor(target, shown, rest)).toBe(expected);
  });
});

describe('computeSectionDropTarget', () => {
  const headings = [
    { left: 0, top: 100, width: 300, height: 40 },
    { left: 0, top: 400, width: 300, height: 40 },
  ];
  test.each([
    ['above the first heading', 20, 0],
    ['upper half of the first heading', 119, 0],
    ['lower half of the first heading', 121, 1],
    ['between the headings', 300, 1],
    ['below the last heading: the end', 900, -1],
  ])('%s', (_, y, before) => {
    expect(computeSectionDropTarget(headings, y)).toEqual({ before });
  });

  test('no other heading: the end', () => {
    expect(computeSectionDropTarget([], 50)).toEqual({ before: -1 });
  });
});
