import { afterEach, describe, expect, test, vi } from 'vitest';
import { writeInFrames } from './frame-writes.js';

function fakeFrames() {
  const pending = [];
  vi.stubGlobal('requestAnimationFrame', (run) => pending.push(run));
  vi.stubGlobal('cancelAnimationFrame', () => {});
  return {
    async next() {
      pending.shift()?.();
      await Promise.resolve();
      await Promise.resolve();
    },
  };
}

const setHidden = (hidden) => Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });

afterEach(() => {
  vi.unstubAllGlobals();
  delete document.hidden;
});

describe('writeInFrames', () => {
  test('one write a frame, in order', async () => {
    setHidden(false);
    const frames = fakeFrames();
    const done = [];
    const all = writeInFrames([() => done.push('a'), () => done.push('b'), () => done.push('c')]);
    await Promise.resolve();
    expect(done).toEqual([]);
    await frames.next();
    expect(done).toEqual(['a']);
    await frames.next();
    expect(done).toEqual(['a', 'b']);
    await frames.next();
    await all;
    expect(done).toEqual(['a', 'b', 'c']);
  });

  test('a page hidden meanwhile gets the rest at once; a hidden page gets everything at once', async () => {
    setHidden(false);
    const frames = fakeFrames();
    const done = [];
    const all = writeInFrames([() => done.push('a'), () => done.push('b'), () => done.push('c')]);
    await frames.next();
    expect(done).toEqual(['a']);
    setHidden(true);
    document.dispatchEvent(new Event('visibilitychange'));
    await all;
    expect(done).toEqual(['a', 'b', 'c']);

    const later = [];
    await writeInFrames([() => later.push(1), () => later.push(2)]);
    expect(later).toEqual([1, 2]);
  });
});
