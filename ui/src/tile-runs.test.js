import { describe, expect, test } from 'vitest';
import { planRuns, rowsWithin } from './tile-runs.js';

// Rows 100 px high, 10 px apart, three to a row, the grid's content starting at 0.
const metrics = (keepTop, keepBottom) => ({ top: 0, tileHeight: 100, columns: 3, gap: 10, keepTop, keepBottom });
const tiles = (count, fixed = []) => ({ tiles: Array.from({ length: count }, (_, i) => !fixed.includes(i)) });

describe('runs of rows away from the view', () => {
  test.each([
    // Rows at 0, 110, 220 and 330 (the last holding one tile); the band keeps those it touches.
    [
      'rows above and below the band',
      [tiles(10)],
      metrics(150, 250),
      [
        [
          { from: 0, to: 3, height: 100 },
          { from: 9, to: 10, height: 100 },
        ],
      ],
    ],
    [
      'rows in a row join into one run with the gaps between them',
      [tiles(9)],
      metrics(1000, 2000),
      [[{ from: 0, to: 9, height: 320 }]],
    ],
    [
      'a tile that must stay keeps its whole row',
      [tiles(9, [4])],
      metrics(1000, 2000),
      [
        [
          { from: 0, to: 3, height: 100 },
          { from: 6, to: 9, height: 100 },
        ],
      ],
    ],
    ['a row touching the band by its edge stays', [tiles(6)], metrics(100, 110), [[]]],
    ['everything in the band', [tiles(6)], metrics(-500, 500), [[]]],
    [
      // Heading 0-40, row 50-150, heading 160-200, rows 210-310 and 320-420.
      'headings take their own lines: only the second section is away',
      [{ height: 40 }, tiles(3), { height: 40 }, tiles(6)],
      metrics(0, 155),
      [[], [{ from: 0, to: 6, height: 210 }]],
    ],
    ['a section without tiles', [{ height: 40 }, tiles(0)], metrics(1000, 2000), [[]]],
    ['no lines at all', [], metrics(0, 100), []],
  ])('%s', (_name, lines, band, expected) => {
    expect(planRuns(lines, band)).toEqual(expected);
  });

  test('one column, as in the list density', () => {
    const plan = planRuns([tiles(5)], { ...metrics(0, 100), columns: 1 });
    // Rows at 0, 110, 220, 330, 440: the first stays, the other four are one run.
    expect(plan).toEqual([[{ from: 1, to: 5, height: 430 }]]);
  });
});

describe('rows within reach of the view', () => {
  test.each([
    // Rows at 0, 110, 220 and 330 (the last holding one tile).
    ['the rows the band touches', [tiles(10)], [105, 225], [{ from: 3, to: 9 }]],
    ['a band between two rows', [tiles(10)], [101, 109], [null]],
    ['a band past the end', [tiles(10)], [500, 900], [null]],
    [
      // Heading 0-40, row 50-150, heading 160-200, rows 210-310 and 320-420.
      'each section its own rows',
      [{ height: 40 }, tiles(3), { height: 40 }, tiles(6)],
      [100, 250],
      [
        { from: 0, to: 3 },
        { from: 0, to: 3 },
      ],
    ],
  ])('%s', (_name, lines, [top, bottom], expected) => {
    expect(rowsWithin(lines, metrics(0, 0), top, bottom)).toEqual(expected);
  });
});
