import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

import { startStatsPolling, stopStatsPolling } from './stats-poll.js';

let hidden = false;

function setHidden(value) {
  hidden = value;
  document.dispatchEvent(new Event('visibilitychange'));
}

beforeEach(() => {
  vi.useFakeTimers();
  hidden = false;
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
});

afterEach(() => {
  stopStatsPolling();
  delete document.hidden;
  vi.useRealTimers();
});

describe('statistics polling', () => {
  test('samples once per interval while visible, the first one interval after the start', async () => {
    const sample = vi.fn(async () => {});
    startStatsPolling(sample, 1000);
    await vi.advanceTimersByTimeAsync(999);
    expect(sample).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(2001);
    expect(sample).toHaveBeenCalledTimes(3);
  });

  test('a sample that takes a while to be written keeps the one-second cadence', async () => {
    const starts = [];
    const sample = vi.fn(async () => {
      starts.push(Date.now());
      await new Promise((done) => setTimeout(done, 300));
    });
    const origin = Date.now();
    startStatsPolling(sample, 1000);
    await vi.advanceTimersByTimeAsync(3500);
    expect(starts.map((time) => time - origin)).toEqual([1000, 2000, 3000]);
  });

  test('stops while hidden and takes a fresh sample at once on return', async () => {
    const sample = vi.fn(async () => {});
    startStatsPolling(sample, 1000);
    await vi.advanceTimersByTimeAsync(1000);
    expect(sample).toHaveBeenCalledTimes(1);
    setHidden(true);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(sample).toHaveBeenCalledTimes(1);
    expect(vi.getTimerCount()).toBe(0);
    setHidden(false);
    expect(sample).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1000);
    expect(sample).toHaveBeenCalledTimes(3);
  });

  test('a page started hidden waits for the first return', async () => {
    hidden = true;
    const sample = vi.fn(async () => {});
    startStatsPolling(sample, 1000);
    await vi.advanceTimersByTimeAsync(5000);
    expect(sample).not.toHaveBeenCalled();
    setHidden(false);
    expect(sample).toHaveBeenCalledOnce();
  });

  test('a slow sample is never overlapped, and returning meanwhile adds no second one', async () => {
    let finish;
    const sample = vi.fn(() => new Promise((resolve) => (finish = resolve)));
    startStatsPolling(sample, 1000);
    await vi.advanceTimersByTimeAsync(5000);
    expect(sample).toHaveBeenCalledOnce();
    setHidden(true);
    setHidden(false);
    expect(sample).toHaveBeenCalledOnce();
    finish();
    await vi.advanceTimersByTimeAsync(1000);
    expect(sample).toHaveBeenCalledTimes(2);
  });

  test('a failed sample does not end the polling', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const sample = vi.fn(async () => {
      throw new Error('bridge gone');
    });
    startStatsPolling(sample, 1000);
    await vi.advanceTimersByTimeAsync(2000);
    expect(sample).toHaveBeenCalledTimes(2);
    expect(log).toHaveBeenCalledTimes(2);
  });

  test('starting again replaces the running poll; stopping ends it', async () => {
    const first = vi.fn(async () => {});
    const second = vi.fn(async () => {});
    startStatsPolling(first, 1000);
    startStatsPolling(second, 1000);
    await vi.advanceTimersByTimeAsync(1000);
    expect([first.mock.calls.length, second.mock.calls.length]).toEqual([0, 1]);
    stopStatsPolling();
    setHidden(true);
    setHidden(false);
    await vi.advanceTimersByTimeAsync(5000);
    expect(second).toHaveBeenCalledOnce();
  });
});
