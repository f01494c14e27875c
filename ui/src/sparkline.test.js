import { beforeEach, describe, expect, test } from 'vitest';
import { HISTORY_LENGTH, pushSample, sparklinePoints } from './sparkline.js';
import { state } from './state.js';

describe('sparklinePoints', () => {
  test.each([
    ['an empty list', [], 100, ''],
    ['one value sits at the right edge', [50], 100, '180,23'],
    ['a value equal to the scale reaches y = 2', [0, 100], 100, '0,44 180,2'],
    ['values above the scale stop at the top edge', [500], 100, '180,0'],
    ['the line spans the whole width', [0, 50, 100], 100, '0,44 90,23 180,2'],
    ['scale 0 takes the largest value', [10, 20], 0, '0,23 180,2'],
    ['scale 0 is at least 1', [0, 0.5], 0, '0,44 180,23'],
    ['512 B/s under the 1024 floor is half-way', [512], 1024, '180,23'],
  ])('%s', (_, values, scale, points) => {
    expect(sparklinePoints(values, scale)).toBe(points);
  });

  test('the default scale is 100', () => {
    expect(sparklinePoints([50])).toBe('180,23');
  });
});

describe('pushSample', () => {
  beforeEach(() => {
    state.history.cpu = [];
  });

  test.each([[null], [undefined], [Number.NaN], [Infinity], ['7']])('stores %s as 0', (value) => {
    pushSample('cpu', value);
    expect(state.history.cpu).toEqual([0]);
  });

  test('keeps the newest 45 values', () => {
    for (let i = 1; i <= HISTORY_LENGTH + 1; i += 1) pushSample('cpu', i);
    expect(state.history.cpu).toHaveLength(45);
    expect(state.history.cpu[0]).toBe(2);
    expect(state.history.cpu.at(-1)).toBe(46);
  });
});
