import { afterEach, describe, expect, test } from 'vitest';
import {
  escapeHtml,
  formatBytes,
  formatCount,
  formatDate,
  formatDecimal,
  formatDecimalPercent,
  formatPercent,
  formatTime,
  percentOf,
  useFormatLocale,
} from './format.js';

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

describe('in the language of the page', () => {
  afterEach(() => useFormatLocale('it-IT'));

  // Italian as the page always wrote it; English as English writes it.
  test.each([
    ['it-IT', () => formatDecimal(12.45), '12,5'],
    ['en', () => formatDecimal(12.45), '12.5'],
    ['it-IT', () => formatDecimal(12345.678, 2), '12345,68'],
    ['en-GB', () => formatDecimal(12345.678, 2), '12345.68'],
    ['it-IT', () => formatDecimalPercent(12.5), '12,5 %'],
    ['en', () => formatDecimalPercent(12.5), '12.5%'],
    ['en', () => formatDecimalPercent(0.04, 2), '0.04%'],
    ['it-IT', () => formatPercent(12.5), '13%'],
    ['en', () => formatPercent(12.5), '13%'],
    ['it-IT', () => formatBytes(1536 * 1024 ** 2), '1.5 GB'],
    ['en', () => formatBytes(3.25 * 1024 ** 3), '3.3 GB'],
    ['de', () => formatBytes(3.25 * 1024 ** 3), '3,3 GB'],
    ['de', () => formatDecimalPercent(12.5), '12,5\u00a0%'],
    [
      'it-IT',
      () => formatDate(new Date(2026, 11, 18), { day: 'numeric', month: 'long', year: 'numeric' }),
      '18 dicembre 2026',
    ],
    [
      'en-GB',
      () => formatDate(new Date(2026, 11, 18), { day: 'numeric', month: 'long', year: 'numeric' }),
      '18 December 2026',
    ],
    [
      'en-US',
      () => formatDate(new Date(2026, 11, 18), { day: 'numeric', month: 'long', year: 'numeric' }),
      'December 18, 2026',
    ],
    ['it-IT', () => formatTime(new Date(2026, 11, 18, 14, 5, 9), { hour: '2-digit', minute: '2-digit' }), '14:05'],
    ['en-US', () => formatTime(new Date(2026, 11, 18, 14, 5, 9), { hour: '2-digit', minute: '2-digit' }), '02:05 PM'],
    // An Italian of another region is still written as the page writes Italian.
    ['it-CH', () => formatDecimal(1.5), '1,5'],
    ['not a locale!', () => formatDecimal(1.5), '1,5'],
  ])('%s, case %#', (tag, format, text) => {
    useFormatLocale(tag);
    expect(format()).toBe(text);
  });
});
