import { afterEach, describe, expect, test, vi } from 'vitest';
import {
  applyAction,
  dashboardFrom,
  moveItem,
  moveToSection,
  newItemId,
  recordFrom,
  sectionIdOf,
  textOf,
} from './dashboard.js';

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const hostile = { toString: 'not a function' };

function counter() {
  let n = 0;
  return () => `fresh-${++n}`;
}

describe('dashboardFrom', () => {
  test.each([
    ['an ordinary dashboard stays as it is', [{ id: 'a', title: 'A' }, { id: 'b' }], ['a', 'b']],
    ['a numeric id gets a fresh one', [{ id: 7 }, { id: 'b' }], ['fresh-1', 'b']],
    ['an object id gets a fresh one', [{ id: hostile }], ['fresh-1']],
    ['an empty id gets a fresh one', [{ id: '' }], ['fresh-1']],
    ['a missing id gets a fresh one', [{ title: 'x' }], ['fresh-1']],
    [
      'the second of two equal ids gets a fresh one',
      [{ id: 'a' }, { id: 'a' }, { id: 'a' }],
      ['a', 'fresh-1', 'fresh-2'],
    ],
    [
      'an entry that is not a record becomes an empty tile',
      [null, 3, 'x', ['y']],
      ['fresh-1', 'fresh-2', 'fresh-3', 'fresh-4'],
    ],
  ])('%s', (_, items, expected) => {
    const dashboard = dashboardFrom({ items, background: null }, counter());
    expect(dashboard.items.map((item) => item.id)).toEqual(expected);
  });

  test('a fresh id never takes one a later tile has', () => {
    const makeId = vi.fn().mockReturnValueOnce('b').mockReturnValueOnce('c');
    expect(dashboardFrom({ items: [{ id: 1 }, { id: 'b' }] }, makeId).items.map((i) => i.id)).toEqual(['c', 'b']);
  });

  test('records keep their own fields, odd ones included; a good record stays the same object', () => {
    const good = { id: 'a', title: 'A', deep: [[[1]]] };
    const odd = { id: 5, title: hostile, kind: hostile, extra: { x: 1 } };
    const { items } = dashboardFrom({ items: [good, odd] }, counter());
    expect(items[0]).toBe(good);
    expect(items[1]).toEqual({ ...odd, id: 'fresh-1' });
  });

  test('missing items read as an empty list', () => {
    expect(dashboardFrom({}).items).toEqual([]);
  });

  test.each([
    ['a list', []],
    ['null', null],
    ['a number', 3],
    ['a string', 'x'],
  ])('a top level that is %s is refused', (_, data) => {
    expect(() => dashboardFrom(data)).toThrow("the dashboard's top level is not an object");
  });

  test.each([
    ['an object', { a: 1 }],
    ['a string', 'abc'],
    ['a number', 3],
    ['null', null],
  ])('items that are %s are refused', (_, items) => {
    expect(() => dashboardFrom({ items })).toThrow("the dashboard's items are not a list");
  });

  test('a background that is not a string is none', () => {
    expect(dashboardFrom({ items: [], background: hostile }).background).toBe(null);
    expect(dashboardFrom({ items: [], background: 'data:,x' }).background).toBe('data:,x');
  });
});

test.each([
  ['text', 'abc', 'abc'],
  ['a number', 3, ''],
  ['an object with a toString that is not a function', hostile, ''],
  ['null', null, ''],
])('textOf %s', (_, value, text) => {
  expect(textOf(value)).toBe(text);
});

describe('moveItem', () => {
  const items = ['a', 'b', 'c', 'd'].map((id) => ({ id }));
  const ids = (list) => list?.map((item) => item.id).join('');

  test.each([
    ['the first after the third', 'a', 2, 'bcad'],
    ['the last to the front', 'd', 0, 'dabc'],
    ['dropped where it was', 'b', 1, 'abcd'],
    ['past the end is clamped to the end', 'a', 99, 'bcda'],
    ['below zero is clamped to the front', 'c', -3, 'cabd'],
  ])('%s', (_, id, dropIndex, expected) => {
    expect(ids(moveItem(items, id, dropIndex))).toBe(expected);
    expect(ids(items)).toBe('abcd');
  });

  test('an item that has vanished moves nothing', () => {
    expect(moveItem(items, 'zz', 0)).toBeNull();
  });
});

describe('sections by id', () => {
  // a b | S1: c d | S2: e  ("S" items are headings)
  const list = (text) =>
    [...text].map((id) => (id === id.toUpperCase() ? { id, kind: 'section', title: id } : { id, kind: 'url' }));
  const items = list('abXcdYe');
  const ids = (found) => found?.map((item) => item.id).join('') ?? null;

  test.each([
    ['a tile before the first section', 'a', null],
    ['a tile of a section', 'd', 'X'],
    ['a tile of the last section', 'e', 'Y'],
    ['a heading belongs to the one before it', 'Y', 'X'],
    ['an item that is not there', 'zz', null],
  ])('sectionIdOf: %s', (_, id, expected) => {
    expect(sectionIdOf(items, id)).toBe(expected);
  });

  test.each([
    ['one tile to the end of another section', ['a'], 'Y', 'bXcdYea'],
    ['several tiles keep their order', ['e', 'a', 'c'], 'X', 'bXdaceY'],
    ['to the top, before the first section', ['d', 'e'], null, 'abdeXcY'],
    ['into the section it is in already: to its end', ['c'], 'X', 'abXdcYe'],
    ['headings among the ids stay', ['X', 'a'], 'Y', 'bXcdYea'],
    ['a section that is gone', ['a'], 'Q', null],
  ])('moveToSection: %s', (_, moving, section, expected) => {
    expect(ids(moveToSection(items, moving, section))).toBe(expected);
    expect(ids(items)).toBe('abXcdYe');
  });

  test('to the top of a list with no sections: the end', () => {
    expect(ids(moveToSection(list('abc'), ['a'], null))).toBe('bca');
  });

  test.each([
    ['add after a tile, no section named', { type: 'add', record: { id: 'n' }, after: 'c' }, 'abXcnd' + 'Ye'],
    ['add after a tile that is gone: at the end', { type: 'add', record: { id: 'n' }, after: 'zz' }, 'abXcdYen'],
    ['add into a section', { type: 'add', record: { id: 'n' }, section: 'X' }, 'abXcdnYe'],
    ['add to the top', { type: 'add', record: { id: 'n' }, section: null }, 'abnXcdYe'],
    [
      'a new heading after a tile splits its section',
      { type: 'add', record: { id: 'N', kind: 'section' }, after: 'c' },
      'abXcNdYe',
    ],
    ['edit that names another section', { type: 'edit', record: { id: 'a', title: 'A' }, section: 'Y' }, 'bXcdYea'],
    ['edit that names its own section stays in place', { type: 'edit', record: { id: 'c' }, section: 'X' }, 'abXcdYe'],
    ['move to a section', { type: 'move-to-section', ids: ['a', 'b'], section: 'Y' }, 'XcdYeab'],
  ])('applyAction: %s', (_, action, expected) => {
    const next = applyAction({ items, background: null }, action);
    expect(ids(next.items)).toBe(expected);
  });

  test('a move that changes nothing returns the same dashboard', () => {
    const dashboard = { items, background: null };
    expect(applyAction(dashboard, { type: 'move-to-section', ids: ['e'], section: 'Y' })).toBe(dashboard);
    expect(applyAction(dashboard, { type: 'move-to-section', ids: ['a'], section: 'gone' })).toBe(dashboard);
  });
});

describe('recordFrom', () => {
  const fixedId = () => 'new-id';

  test.each([
    [
      'a new record is trimmed',
      { title: '  Gimp ', target: '\t/usr/bin/gimp\n', kind: 'app', icon: 'code' },
      null,
      { id: 'new-id', title: 'Gimp', target: '/usr/bin/gimp', kind: 'app', icon: 'code' },
    ],
    [
      'an edit keeps the id and the fields the editor does not know',
      { title: 'Posta', target: 'https://mail.example.org', kind: 'url', icon: '/service-icons/Plex.png' },
      { id: 'b', title: 'Old', target: 'x', kind: 'app', icon: 'star', extra: 'kept' },
      {
        id: 'b',
        title: 'Posta',
        target: 'https://mail.example.org',
        kind: 'url',
        icon: '/service-icons/Plex.png',
        extra: 'kept',
      },
    ],
    [
      'an empty icon is saved as the star',
      { title: 'Doc', target: '/tmp/a.pdf', kind: 'document', icon: '' },
      null,
      { id: 'new-id', title: 'Doc', target: '/tmp/a.pdf', kind: 'document', icon: 'star' },
    ],
    [
      'a kind outside the three is saved as an application',
      { title: 'X', target: 'x', kind: 'printer', icon: 'star' },
      null,
      { id: 'new-id', title: 'X', target: 'x', kind: 'app', icon: 'star' },
    ],
  ])('%s', (_, values, previous, expected) => {
    expect(recordFrom(values, previous, fixedId)).toEqual(expected);
  });

  test.each([
    ['an empty name', '', '/usr/bin/gimp'],
    ['a name of spaces', '   ', '/usr/bin/gimp'],
    ['an empty target', 'Gimp', ''],
    ['a target of white space', 'Gimp', ' \n\t '],
  ])('%s is refused', (_, title, target) => {
    expect(recordFrom({ title, target, kind: 'app', icon: 'star' }, null, fixedId)).toBeNull();
  });
});

describe('newItemId', () => {
  afterEach(() => vi.unstubAllGlobals());

  test('is a random version-4 UUID', () => {
    const ids = new Set(Array.from({ length: 20 }, () => newItemId()));
    expect(ids.size).toBe(20);
    for (const id of ids) expect(id).toMatch(UUID_V4);
  });

  test('is made from random bytes where randomUUID is not available', () => {
    const real = globalThis.crypto;
    vi.stubGlobal('crypto', { getRandomValues: (bytes) => real.getRandomValues(bytes) });
    expect(newItemId()).toMatch(UUID_V4);
  });
});
