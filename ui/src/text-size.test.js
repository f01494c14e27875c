import { beforeEach, describe, expect, test } from 'vitest';
import { createSettings } from './settings.js';
import { installBridge, settle } from './testing/page-kit.js';
import { followTextSize, textSizePercent } from './text-size.js';

describe('text size', () => {
  let calls;
  beforeEach(() => {
    calls = installBridge({ save_settings: () => null });
  });

  test.each([
    [undefined, null],
    ['auto', null],
    ['125', 125],
    ['90', 90],
    ['137', null],
    [125, null],
  ])('stored %j asks for %j', (stored, percent) => {
    const settings = createSettings();
    settings.load(stored === undefined ? {} : { textSize: stored });
    expect(textSizePercent(settings)).toBe(percent);
  });

  test('the zoom is set at once and again when the size changes, and only then', async () => {
    const settings = createSettings();
    followTextSize(settings);
    await settings.set('textSize', '150');
    await settings.set('density', 'compact');
    await settings.set('textSize', 'auto');
    await settle();
    expect(calls.filter((call) => call.command === 'set_text_size').map((call) => call.args)).toEqual([
      { percent: null },
      { percent: 150 },
      { percent: null },
    ]);
  });
});
