import { describe, expect, test } from 'vitest';
import { fold, prefixDistance, prepare, prepareQuery, score, typoAllowance } from './fuzzy.js';

describe('fold', () => {
  test.each([
    ['Éditeur', 'editeur'],
    ['ÀÈÌÒÙ çñ', 'aeiou cn'],
    ['RompЯ', 'rompя'],
    ['Straße', 'straße'],
  ])('%j folds to %j', (text, folded) => {
    expect(fold(text)).toBe(folded);
  });
});

describe('prefixDistance', () => {
  test.each([
    ['nextcloud', 'nextcloud', 2, 0],
    ['nextclod', 'nextcloud', 2, 1], // a letter left out
    ['nextcluod', 'nextcloud', 2, 1], // two neighbours swapped
    ['nexcloud', 'nextcloud', 1, 1],
    ['jelyf', 'jellyfin', 1, 1], // the beginning of a word, with a typo
    ['calcolatrce', 'calcolatrice', 2, 1],
    ['vaultwrdn', 'vaultwarden', 2, 2],
    ['vaultwrdn', 'vaultwarden', 1, 2], // more than the limit reads as limit + 1
    ['plex', 'jellyfin', 1, 2],
    ['abcdefgh', 'abc', 2, 3], // the word is too short to be a typo of the query
  ])('%j against %j within %i is %i', (query, word, limit, distance) => {
    expect(prefixDistance(query, word, limit)).toBe(distance);
  });

  test('long words reuse and grow the rows without mixing up results', () => {
    const long = 'a'.repeat(90);
    expect(prefixDistance(long, `${long}b`, 2)).toBe(0);
    expect(prefixDistance('nextclod', 'nextcloud', 2)).toBe(1);
  });
});

describe('typoAllowance', () => {
  test.each([
    [1, 0],
    [3, 0],
    [4, 1],
    [7, 1],
    [8, 2],
    [20, 2],
  ])('a word of %i letters forgives %i typos', (length, typos) => {
    expect(typoAllowance(length)).toBe(typos);
  });
});

describe('score', () => {
  const fit = (query, ...fields) => score(prepareQuery(query), fields.map(prepare));

  test('a whole word fits better than its start, its start better than its inside, a typo least', () => {
    const whole = fit('term', 'term');
    const start = fit('term', 'terminale');
    const inside = fit('term', 'determinato');
    const typo = fit('trem', 'terminale');
    expect(whole).toBeGreaterThan(start);
    expect(start).toBeGreaterThan(inside);
    expect(inside).toBeGreaterThan(typo);
    expect(typo).toBeGreaterThan(0);
  });

  test('a later field counts less than the first', () => {
    expect(fit('posta', 'Posta', '/usr/bin/x')).toBeGreaterThan(fit('posta', 'Lettere', 'https://posta.example'));
  });

  test('every word has to fit; words with typos can be turned off', () => {
    expect(fit('posta lavoro', 'Posta di casa')).toBe(0);
    expect(score(prepareQuery('nextclod'), [prepare('Nextcloud')], { typos: false })).toBe(0);
  });

  test('a query with nothing to look for is no query', () => {
    expect(prepareQuery('  ,. ')).toBeNull();
  });
});
