import { describe, expect, test } from 'vitest';
import { createSettings } from './settings.js';

function settingsWith(stored, save = async () => {}) {
  const settings = createSettings({ save });
  settings.load(stored);
  return settings;
}

describe('reading', () => {
  test.each([
    ['stored value', { theme: 'light' }, 'theme', 'dark', 'light'],
    ['missing key', {}, 'theme', 'dark', 'dark'],
    ['wrong type', { theme: 3 }, 'theme', 'dark', 'dark'],
    ['boolean off', { statusChecks: false }, 'statusChecks', true, false],
    ['nothing stored', null, 'statusChecks', true, true],
    ['a list instead of an object', ['light'], 'theme', 'dark', 'dark'],
  ])('%s', (_name, stored, key, fallback, expected) => {
    expect(settingsWith(stored).get(key, fallback)).toBe(expected);
  });
});

describe('changing', () => {
  test('tells listeners and saves the whole set, keeping keys it does not know', async () => {
    const saved = [];
    const settings = settingsWith({ theme: 'dark', future: 1 }, async (all) => saved.push(all));
    const heard = [];
    settings.subscribe((key, value) => heard.push([key, value]));
    await settings.set('theme', 'light');
    expect(heard).toEqual([['theme', 'light']]);
    expect(saved).toEqual([{ theme: 'light', future: 1 }]);
  });

  test('saves in order even when an earlier save fails', async () => {
    const saved = [];
    let calls = 0;
    const settings = settingsWith({}, async (all) => {
      calls += 1;
      if (calls === 1) throw 'disco pieno';
      saved.push(all);
    });
    await expect(settings.set('density', 'compact')).rejects.toBe('disco pieno');
    await settings.set('density', 'list');
    expect(saved).toEqual([{ density: 'list' }]);
    expect(settings.get('density', 'comfortable')).toBe('list');
  });

  test('setting the same value again saves nothing', async () => {
    const saved = [];
    const settings = settingsWith({ panels: 'hidden' }, async (all) => saved.push(all));
    await settings.set('panels', 'hidden');
    expect(saved).toEqual([]);
  });
});
