import { describe, expect, test } from 'vitest';
import { applyAction } from './dashboard.js';
import {
  isFolded,
  sectionBlock,
  sectionFrom,
  sectionMove,
  sectionsOf,
  sectionTitle,
  tileCount,
  withFolded,
} from './sections.js';

// 'a' 'b' are tiles; '#x' is a section titled x, '#x+' a folded one.
function itemsOf(text) {
  return text
    .split(' ')
    .filter(Boolean)
    .map((word) => {
      if (!word.startsWith('#')) return { id: word, kind: 'app', title: word, target: word };
      const folded = word.endsWith('+');
      const name = word.slice(1, folded ? -1 : undefined);
      return { id: name, kind: 'section', title: name.toUpperCase(), ...(folded ? { folded: true } : {}) };
    });
}

function groupsText(items) {
  return sectionsOf(items)
    .map(({ section, tiles }) => {
      const head = section === null ? '-' : `${section.id}${isFolded(section) ? '+' : ''}`;
      return `${head}:${tiles.map((tile) => tile.id).join(',')}`;
    })
    .join(' ');
}

const ids = (items) => items.map((item) => item.id).join(' ');

describe('sectionsOf', () => {
  test.each([
    ['nothing', '', ''],
    ['no sections: one group without a heading', 'a b c', '-:a,b,c'],
    ['first item a section: no group without a heading', '#m a b', 'm:a,b'],
    ['tiles before the first section keep a group of their own', 'a #m b', '-:a m:b'],
    ['two sections in a row: the first is empty', 'a #m #w b c', '-:a m: w:b,c'],
    ['a section at the end is empty', 'a b #m', '-:a,b m:'],
    ['only sections', '#m #w', 'm: w:'],
    ['the folded state comes with the section', '#m+ a #w b', 'm+:a w:b'],
  ])('%s', (_, text, expected) => {
    expect(groupsText(itemsOf(text))).toBe(expected);
  });

  test('a stored folded field that is not true leaves the section open', () => {
    for (const folded of ['true', 1, null, false]) {
      expect(isFolded({ id: 's', kind: 'section', title: 'S', folded })).toBe(false);
    }
  });

  test('items of kinds the page does not know count as tiles, never as headings', () => {
    const items = [{ id: 'x', kind: 'widget' }, ...itemsOf('#m a')];
    expect(groupsText(items)).toBe('-:x m:a');
    expect(tileCount(items)).toBe(2);
  });
});

describe('tileCount', () => {
  test.each([
    ['', 0],
    ['a b', 2],
    ['#m a #w b c #z', 3],
  ])('%j', (text, expected) => {
    expect(tileCount(itemsOf(text))).toBe(expected);
  });
});

describe('sectionTitle', () => {
  test.each([
    [{ title: '  Media ' }, 'Media'],
    [{ title: '' }, 'Sezione'],
    [{ title: { toString: 1 } }, 'Sezione'],
    [{}, 'Sezione'],
  ])('%j', (record, expected) => {
    expect(sectionTitle({ id: 's', kind: 'section', ...record })).toBe(expected);
  });
});

describe('sectionBlock', () => {
  test.each([
    ['a section with tiles', 'a #m b c #w d', 'm', { start: 1, end: 4 }],
    ['the last section runs to the end', 'a #m b c #w d', 'w', { start: 4, end: 6 }],
    ['an empty section', '#m #w', 'm', { start: 0, end: 1 }],
    ['a tile is no section', 'a #m b', 'a', null],
    ['an unknown id', 'a #m b', 'zz', null],
  ])('%s', (_, text, id, expected) => {
    expect(sectionBlock(itemsOf(text), id)).toEqual(expected);
  });
});

describe('sectionMove through the move action', () => {
  test.each([
    ['before an earlier section', 'a #m b #w c d', 'w', 'm', 'a w c d m b'],
    ['before a later section', 'a #m b #w c #z d', 'm', 'z', 'a w c m b z d'],
    ['to the end', 'a #m b c #w d', 'm', null, 'a w d m b c'],
    ['an empty section to the end', '#m #w a', 'm', null, 'w a m'],
    ['a folded section keeps its tiles', '#m+ a b #w c', 'm', null, 'w c m a b'],
  ])('%s', (_, text, id, before, expected) => {
    const items = itemsOf(text);
    const move = sectionMove(items, id, before);
    expect(move).not.toBeNull();
    const next = applyAction({ items, background: null }, { type: 'move', ...move });
    expect(ids(next.items)).toBe(expected);
  });

  test.each([
    ['before itself', 'a #m b #w', 'm', 'm'],
    ['before the section right after it', 'a #m b #w c', 'm', 'w'],
    ['the last section to the end', 'a #m b #w c', 'w', null],
    ['before a tile', 'a #m b #w c', 'w', 'a'],
    ['a tile', 'a #m b', 'a', null],
    ['a section that is gone', 'a #m b', 'zz', null],
  ])('%s changes nothing', (_, text, id, before) => {
    expect(sectionMove(itemsOf(text), id, before)).toBeNull();
  });
});

describe('sectionFrom and withFolded', () => {
  test('a new section has a fresh id, its kind and the trimmed name', () => {
    expect(sectionFrom({ title: '  Lavoro ' }, null, () => 'n1')).toEqual({
      id: 'n1',
      kind: 'section',
      title: 'Lavoro',
    });
  });

  test('a rename keeps the id, the folded state and fields the page does not know', () => {
    const previous = { id: 's', kind: 'section', title: 'Casa', folded: true, colour: 'red' };
    expect(sectionFrom({ title: 'Casa mia' }, previous)).toEqual({ ...previous, title: 'Casa mia' });
  });

  test.each([[''], ['   '], [undefined]])('an empty name %j makes no section', (title) => {
    expect(sectionFrom({ title })).toBeNull();
  });

  test('unfolding drops the field; folding sets it true', () => {
    const open = { id: 's', kind: 'section', title: 'S' };
    const folded = withFolded(open, true);
    expect(folded).toEqual({ ...open, folded: true });
    expect(withFolded(folded, false)).toEqual(open);
    expect(Object.hasOwn(withFolded(folded, false), 'folded')).toBe(false);
  });
});
