import { describe, expect, test } from 'vitest';
import { escapeHtml, formatBytes, formatCount, formatPercent, percentOf } from './format.js';

describe('formatBytes', () => {
  test.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1.5 * 1024, '1.5 KB'],
    [1280, '1.3 KB'], // 1.25 KB: the half goes upwards
    [99.96 * 1024, '100.0 KB'],
    [100 * 1024, '100 KB'],
    [1024 ** 2, '1.0 MB'],
    [1536 * 1024 ** 2, '1.5 GB'],
    [1024 ** 4, '1.0 TB'],
    [1024 * 1024 ** 4, '1024 TB'],
    [5000 * 1024 ** 4, '5000 TB'],
    [-1, '0 B'],
    [-5 * 1024 ** 3, '0 B'],
  ])('%d bytes read %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  test.each([[null], [undefined], [Number.NaN], ['12']])('refuses %s', (value) => {
    expect(() => formatBytes(value)).toThrow(TypeError);
  });
});

describe('percentOf', () => {
  test.each([
    [50, 200, 25],
    [0, 100, 0],
    [10, 0, 0], // nothing to divide by
    [10, -5, 0],
    [300, 200, 100], // used above total is capped
  ])('%d of %d is %d', (used, total, percent) => {
    expect(percentOf(used, total)).toBe(percent);
  });
});

describe('formatPercent', () => {
  test.each([
    [0, '0%'],
    [12.4, '12%'],
    [12.5, '13%'],
    [99.5, '100%'],
  ])('%d reads %s', (value, text) => {
    expect(formatPercent(value)).toBe(text);
  });

  test('refuses a missing value, so that a broken sample stops the refresh', () => {
    expect(() => formatPercent(null)).toThrow(TypeError);
  });
});

test('escapeHtml replaces the five markup characters and nothing else', () => {
  expect(escapeHtml(`<b class="x">Tom & Jerry's</b> è`)).toBe(
    '&lt;b class=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/b&gt; è',
  );
  expect(escapeHtml('&amp;')).toBe('&amp;amp;');
  expect(escapeHtml(null)).toBe('');
  expect(escapeHtml(42)).toBe('42');
});

test.each([
  [0, '00'],
  [7, '07'],
  [12, '12'],
  [100, '100'],
  [123, '123'],
])('the heading count of %d reads %s', (count, text) => {
  expect(formatCount(count)).toBe(text);
});
