import { afterEach, describe, expect, test } from 'vitest';
import { formatDecimal, formatLocale } from './format.js';
import { currentLanguage, t, useLanguage } from './i18n.js';
import { applyLanguage, availableLanguages, formatTag, loadTable, pickLanguage } from './language.js';

const AVAILABLE = ['it', 'en'];

afterEach(() => applyLanguage('it'));

describe('pickLanguage', () => {
  test.each([
    ['the desktop asks for nothing', 'system', [], 'it'],
    ['the first language of the list the page has', 'system', ['de', 'en', 'it'], 'en'],
    ['the list order, not the table order', 'system', ['it', 'en'], 'it'],
    ['a locale stands for its language', 'system', ['en_GB.UTF-8'], 'en'],
    ['a modifier too', 'system', ['it_IT@euro'], 'it'],
    ['the C locale names none', 'system', ['C.UTF-8'], 'it'],
    ['nor does POSIX', 'system', ['POSIX'], 'it'],
    ['C in the list is passed over', 'system', ['C', 'en'], 'en'],
    ['a language without a table', 'system', ['de_DE.UTF-8'], 'it'],
    ['the choice before the desktop', 'it', ['en_US.UTF-8'], 'it'],
    ['English chosen on an Italian desktop', 'en', ['it_IT.UTF-8'], 'en'],
    ['a chosen language without a table', 'de', ['en'], 'it'],
    ['a reply that is no list', 'system', null, 'it'],
  ])('%s', (_, chosen, desktop, expected) => {
    expect(pickLanguage(chosen, desktop, AVAILABLE)).toBe(expected);
  });

  test('the page has Italian and every table in locales/, not the fragments still to be merged', () => {
    expect(availableLanguages()).toEqual(['it', 'en']);
  });
});

test.each([
  ['en', ['en_GB.UTF-8'], 'en-GB'],
  ['en', ['de_DE.UTF-8', 'en_US'], 'en-US'],
  ['en', ['it_IT.UTF-8'], 'en'],
  ['en', [], 'en'],
])('numbers of %s on a desktop of %j are written for %s', (code, desktop, tag) => {
  expect(formatTag(code, desktop)).toBe(tag);
});

describe('applyLanguage', () => {
  test('loads the table and writes numbers and <html lang> in the language', async () => {
    const tables = { en: async () => ({ Chiudi: 'Close' }) };
    expect(await applyLanguage('en', 'en-GB', tables)).toBe('en');
    expect(currentLanguage()).toBe('en');
    expect(t('Chiudi')).toBe('Close');
    expect(document.documentElement.lang).toBe('en');
    expect(formatLocale()).toBe('en-GB');
    expect(formatDecimal(12.5)).toBe('12.5');
    await applyLanguage('it', 'it', tables);
    expect(t('Chiudi')).toBe('Chiudi');
    expect(document.documentElement.lang).toBe('it');
    expect(formatDecimal(12.5)).toBe('12,5');
  });

  test.each([
    ['a language without a table', { en: async () => ({ Chiudi: 'Close' }) }, 'de'],
    ['a table that cannot be loaded', { en: async () => Promise.reject(new Error('gone')) }, 'en'],
    ['an empty table', { en: async () => ({}) }, 'en'],
  ])('%s leaves the Italian', async (_, tables, code) => {
    expect(await applyLanguage(code, code, tables)).toBe('it');
    expect(t('Chiudi')).toBe('Chiudi');
    expect(document.documentElement.lang).toBe('it');
    expect(formatDecimal(12.5)).toBe('12,5');
  });

  test("the English table is the page's own", async () => {
    const table = await loadTable('en');
    expect(table.Chiudi).toBe('Close');
    useLanguage('it');
  });
});
