import { afterEach, describe, expect, test } from 'vitest';
import { useLanguage } from './i18n.js';
import { changeSummary } from './versions-summary.js';

// Outlines as the native side lists them: [id, title, fingerprint, 1 for a section heading].
const tile = (id, title = `Tile ${id}`, print = `p-${id}`) => [id, title, print];
const section = (id, title = `Sezione ${id}`) => [id, title, `s-${id}`, 1];
const version = (outline, background = null) => ({ outline, background });

const BASE = [tile('a', 'Posta'), tile('b'), tile('c'), section('S', 'Lavoro'), tile('d'), tile('e')];

describe('what changed from one version to the next', () => {
  test.each([
    ['nothing changed', BASE, 'Nessuna modifica'],
    ['a section folded or a title unchanged: the same outline', [...BASE], 'Nessuna modifica'],
    ['three tiles added', [...BASE, tile('x'), tile('y'), tile('z')], '+3 pulsanti'],
    ['one tile added', [tile('x'), ...BASE], '+1 pulsante'],
    ['two deleted', [BASE[0], BASE[2], BASE[3], BASE[4]], '−2 pulsanti'],
    ['one dragged to the end of its section', [BASE[1], BASE[2], BASE[0], ...BASE.slice(3)], '1 spostato'],
    ['one dragged into another section', [BASE[1], BASE[2], BASE[3], BASE[0], BASE[4], BASE[5]], '1 spostato'],
    [
      'two swapped with a third between them: the fewest moves explain it',
      [BASE[2], BASE[1], BASE[0], ...BASE.slice(3)],
      '2 spostati',
    ],
    [
      'tiles added before the others do not move them',
      [tile('x'), tile('y'), ...BASE.slice(0, 4), tile('z'), ...BASE.slice(4)],
      '+3 pulsanti',
    ],
    ['one renamed is named with its new title', [tile('a', 'Email'), ...BASE.slice(1)], '«Email» rinominato'],
    ['two renamed are counted', [tile('a', 'Email'), tile('b', 'Altro'), ...BASE.slice(2)], '2 rinominati'],
    ['its address changed: edited', [tile('a', 'Posta', 'other'), ...BASE.slice(1)], '1 modificato'],
    ['renamed and edited at once', [tile('a', 'Email', 'other'), ...BASE.slice(1)], '«Email» rinominato, 1 modificato'],
    ['a section added where the user is', [...BASE.slice(0, 3), section('T'), ...BASE.slice(3)], '+1 sezione'],
    [
      'a section removed: its tiles join the one before',
      [...BASE.slice(0, 3), BASE[4], BASE[5]],
      '−1 sezione, 2 spostati',
    ],
    ['a section renamed', [...BASE.slice(0, 3), section('S', 'Casa'), ...BASE.slice(4)], 'sezione «Casa» rinominata'],
    [
      'sections reordered: the sections and their tiles moved',
      [section('T'), tile('f'), section('S', 'Lavoro'), tile('d')],
      '1 sezione spostata',
      [section('S', 'Lavoro'), tile('d'), section('T'), tile('f')],
    ],
    [
      'the most important first, then "e altro" (three reversed: two moved)',
      [tile('x'), BASE[2], BASE[1], tile('a', 'Email', 'other'), section('S', 'Casa'), BASE[4]],
      '+1 pulsante, −1 pulsante, 2 spostati, «Email» rinominato e altro',
    ],
    [
      'the example: added, moved, renamed',
      [BASE[1], tile('a', 'Email'), ...BASE.slice(2), tile('x'), tile('y'), tile('z')],
      '+3 pulsanti, 1 spostato, «Email» rinominato',
    ],
  ])('%s', (_what, after, expected, before = BASE) => {
    expect(changeSummary(version(before), version(after))).toBe(expected);
  });

  test('the background counts, last; items without an id are not followed', () => {
    expect(changeSummary(version(BASE, 'aaa'), version(BASE, 'bbb'))).toBe('sfondo cambiato');
    expect(changeSummary(version(BASE, null), version([...BASE, tile('x')], 'bbb'))).toBe(
      '+1 pulsante, sfondo cambiato',
    );
    expect(changeSummary(version([[null, null, 'p']]), version([[null, null, 'q']]))).toBe('Nessuna modifica');
  });

  test('a long title is cut, an empty one is "senza nome"', () => {
    expect(
      changeSummary(
        version(BASE),
        version([tile('a', 'Un nome davvero molto più lungo del solito'), ...BASE.slice(1)]),
      ),
    ).toBe('«Un nome davvero molto più l…» rinominato');
    expect(changeSummary(version(BASE), version([tile('a', ' '), ...BASE.slice(1)]))).toBe('«senza nome» rinominato');
  });

  test('there is nothing to compare with a version that cannot be read', () => {
    expect(changeSummary({ tiles: null, error: 'x' }, version(BASE))).toBe(null);
    expect(changeSummary(undefined, version(BASE))).toBe(null);
  });
});

describe('the summary in English', () => {
  const ENGLISH = {
    '+{n} pulsante': '+{n} tile',
    '+{n} pulsanti': '+{n} tiles',
    '−{n} pulsante': '−{n} tile',
    '−{n} pulsanti': '−{n} tiles',
    '{n} spostato': '{n} moved',
    '{n} spostati': '{n} moved',
    '«{title}»': '“{title}”',
    '«senza nome»': '“untitled”',
    '{title} rinominato': '{title} renamed',
    'sezione {title} rinominata': 'section {title} renamed',
    '{changes} e altro': '{changes} and more',
  };
  afterEach(() => useLanguage('it'));

  test.each([
    ['one tile added: the singular', [tile('x'), ...BASE], '+1 tile'],
    ['three added: the plural', [...BASE, tile('x'), tile('y'), tile('z')], '+3 tiles'],
    ['a title in the language’s quotes', [tile('a', ' '), ...BASE.slice(1)], '“untitled” renamed'],
    ['a section renamed', [...BASE.slice(0, 3), section('S', 'Home'), ...BASE.slice(4)], 'section “Home” renamed'],
    [
      'more parts than are shown',
      [tile('x'), BASE[2], BASE[1], tile('a', 'Email', 'other'), section('S', 'Casa'), BASE[4]],
      '+1 tile, −1 tile, 2 moved, “Email” renamed and more',
    ],
  ])('%s', (_what, after, expected) => {
    useLanguage('en', ENGLISH);
    expect(changeSummary(version(BASE), version(after))).toBe(expected);
  });
});
