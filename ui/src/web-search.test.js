import { describe, expect, test } from 'vitest';
import {
  BUILT_IN_ENGINES,
  allEngines,
  defaultEngine,
  engineError,
  keywordSearch,
  searchAddress,
  userEngines,
  webResults,
} from './web-search.js';

const MINE = { name: 'Wiki inglese', keyword: 'we', address: 'https://en.wikipedia.org/w/index.php?search=%s' };
const engines = allEngines([MINE]);

describe('keyword queries', () => {
  test.each([
    ['w gatto', 'Wikipedia', 'gatto'],
    ['  yt   lofi beats  ', 'YouTube', 'lofi beats'],
    ['G meteo', 'Google', 'meteo'],
    ['d a b', 'DuckDuckGo', 'a b'],
    ['we cat', 'Wiki inglese', 'cat'],
    ['w\tgatto', 'Wikipedia', 'gatto'],
  ])('%j searches %s for %j', (query, name, text) => {
    const found = keywordSearch(query, engines);
    expect([found?.engine.name, found?.text]).toEqual([name, text]);
  });

  test.each([
    ['a keyword alone', 'w'],
    ['a keyword and spaces', 'w   '],
    ['a word that is no keyword', 'wiki gatto'],
    ['a keyword not at the start', 'gatto w'],
    ['a keyword without its space', 'wgatto'],
    ['nothing', ''],
  ])('%s is no keyword search', (_, query) => {
    expect(keywordSearch(query, engines)).toBeNull();
  });
});

describe('search addresses', () => {
  const engine = { name: 'Prova', keyword: 'p', address: 'https://cerca.invalid/?q=%s&lang=it' };
  test.each([
    ['a b', 'https://cerca.invalid/?q=a%20b&lang=it'],
    ['sale & pepe', 'https://cerca.invalid/?q=sale%20%26%20pepe&lang=it'],
    ['c# tutorial', 'https://cerca.invalid/?q=c%23%20tutorial&lang=it'],
    ['100%s', 'https://cerca.invalid/?q=100%25s&lang=it'],
    ['città è', 'https://cerca.invalid/?q=citt%C3%A0%20%C3%A8&lang=it'],
    ['a=b?c/d', 'https://cerca.invalid/?q=a%3Db%3Fc%2Fd&lang=it'],
    ["$& $' $1", "https://cerca.invalid/?q=%24%26%20%24'%20%241&lang=it"],
  ])('%j is percent-encoded in place of %%s', (text, url) => {
    expect(searchAddress(engine, text)).toBe(url);
  });

  test('every %s takes the query', () => {
    expect(searchAddress({ address: 'https://x.invalid/%s?q=%s' }, 'a b')).toBe('https://x.invalid/a%20b?q=a%20b');
  });
});

describe('the engines', () => {
  test('the built-in ones', () => {
    expect(BUILT_IN_ENGINES.map(({ keyword, name }) => [keyword, name])).toEqual([
      ['g', 'Google'],
      ['d', 'DuckDuckGo'],
      ['w', 'Wikipedia'],
      ['yt', 'YouTube'],
    ]);
    for (const engine of BUILT_IN_ENGINES) expect(engineError(engine)).toBeNull();
  });

  test("a user's keyword equal to a built-in one takes its place, in any letter case", () => {
    const mine = { name: 'Google Italia', keyword: 'G', address: 'https://www.google.it/search?q=%s' };
    const list = allEngines([mine]);
    expect(list.map((engine) => engine.name)).toEqual(['DuckDuckGo', 'Wikipedia', 'YouTube', 'Google Italia']);
    expect(keywordSearch('g pizza', list).engine).toEqual(mine);
  });

  test('stored engines that are not usable are left out, and of two with one keyword the first stays', () => {
    const stored = [
      MINE,
      null,
      'w',
      { name: '', keyword: 'x', address: 'https://x.invalid/?q=%s' },
      { name: 'Spazi', keyword: 'a b', address: 'https://x.invalid/?q=%s' },
      { name: 'Senza segnaposto', keyword: 'n', address: 'https://x.invalid/' },
      { name: 'File', keyword: 'f', address: 'file:///tmp/%s' },
      { name: 'Doppia', keyword: 'WE', address: 'https://x.invalid/?q=%s' },
      { name: '  Buona ', keyword: 'ok', address: 'http://x.invalid/?q=%s', extra: 1 },
    ];
    expect(userEngines(stored)).toEqual([MINE, { name: 'Buona', keyword: 'ok', address: 'http://x.invalid/?q=%s' }]);
    expect(userEngines({ not: 'a list' })).toEqual([]);
  });
});

describe('validation of a new engine', () => {
  const valid = { name: 'Prova', keyword: 'p', address: 'https://cerca.invalid/?q=%s' };
  test.each([
    ['valid', {}, null],
    ['no name', { name: '  ' }, 'Il nome non può essere vuoto'],
    ['a keyword with a space', { keyword: 'p q' }, 'La parola chiave deve essere una sola parola, senza spazi'],
    ['an empty keyword', { keyword: '' }, 'La parola chiave deve essere una sola parola, senza spazi'],
    ['a keyword already used', { keyword: 'WE' }, 'La parola chiave «WE» è già usata'],
    ['an address without %s', { address: 'https://cerca.invalid/' }, "L'indirizzo deve contenere %s"],
    ['a file address', { address: 'file:///%s' }, "L'indirizzo deve essere http o https"],
    ['a script', { address: 'javascript:alert(%s)' }, "L'indirizzo deve essere http o https"],
    ['no address at all', { address: '%s' }, "L'indirizzo deve essere http o https"],
  ])('%s', (_, change, error) => {
    expect(engineError({ ...valid, ...change }, [MINE])).toBe(error);
  });

  test('a built-in keyword is free for the user (it replaces the built-in engine)', () => {
    expect(engineError({ ...valid, keyword: 'yt' }, [MINE])).toBeNull();
  });
});

describe('the default engine', () => {
  test.each([
    ['nothing chosen', undefined, 'DuckDuckGo'],
    ['Google', 'g', 'Google'],
    ["the user's engine", 'we', 'Wiki inglese'],
    ['an engine since removed', 'gone', 'DuckDuckGo'],
    ['a value of another type', 42, 'DuckDuckGo'],
  ])('%s', (_, chosen, name) => {
    expect(defaultEngine(chosen, engines).name).toBe(name);
  });

  test("a user's engine in DuckDuckGo's place is the default when nothing is chosen", () => {
    const mine = { name: 'Mio motore', keyword: 'd', address: 'https://mio.invalid/?q=%s' };
    expect(defaultEngine(undefined, allEngines([mine]))).toEqual(mine);
  });
});

describe("the launcher's web results", () => {
  test('a keyword query: its engine first, the whole query with the default engine last', () => {
    expect(webResults(' w Città di Castello ', [], 'g')).toEqual({
      first: {
        label: 'Cerca su Wikipedia: Città di Castello',
        url: 'https://it.wikipedia.org/w/index.php?search=Citt%C3%A0%20di%20Castello',
      },
      last: {
        label: 'Cerca sul web: w Città di Castello',
        url: 'https://www.google.com/search?q=w%20Citt%C3%A0%20di%20Castello',
      },
    });
  });

  test('any other query: only the default engine', () => {
    expect(webResults('gatti & cani', [MINE], undefined)).toEqual({
      first: null,
      last: { label: 'Cerca sul web: gatti & cani', url: 'https://duckduckgo.com/?q=gatti%20%26%20cani' },
    });
  });

  test('an empty query: none', () => {
    expect(webResults('   ', [], 'g')).toEqual({ first: null, last: null });
  });
});
