// Sections of the grid, read from the flat list of items: an item of kind "section" starts a named
// section that runs until the next one. Tiles before the first section belong to none. Pure
// functions over plain values; the list itself stays flat, so a dashboard without sections is
// exactly what it was.
import { newItemId, textOf } from './dashboard.js';
import { t, translatable } from './i18n.js';

export const SECTION_KIND = 'section';
// What a heading shows for a section stored without a name.
export const UNNAMED_SECTION = translatable('Sezione');

export function isSection(item) {
  return item !== null && typeof item === 'object' && item.kind === SECTION_KIND;
}

export function isFolded(section) {
  return section.folded === true;
}

export function sectionTitle(section) {
  const title = textOf(section.title).trim();
  return title === '' ? t(UNNAMED_SECTION) : title;
}

export function tileCount(items) {
  let count = 0;
  for (const item of items) if (!isSection(item)) count += 1;
  return count;
}

/**
 * The groups of the grid in order: { section, tiles }, where `section` is null for the tiles before
 * the first section (a group that is there only when it holds a tile).
 */
export function sectionsOf(items) {
  const groups = [];
  let current = null;
  for (const item of items) {
    if (isSection(item)) {
      current = { section: item, tiles: [] };
      groups.push(current);
    } else {
      if (current === null) {
        current = { section: null, tiles: [] };
        groups.push(current);
      }
      current.tiles.push(item);
    }
  }
  return groups;
}

/** Where the section `id` and its tiles lie in `items`: { start, end } (end excluded), or null. */
export function sectionBlock(items, id) {
  const start = items.findIndex((item) => item.id === id);
  if (start < 0 || !isSection(items[start])) return null;
  let end = start + 1;
  while (end < items.length && !isSection(items[end])) end += 1;
  return { start, end };
}

/**
 * The move that puts the section `id` with its tiles before the section `beforeId` (at the end of
 * the list when it is null): { id, index, length } for the 'move' action, or null when the section
 * is gone, the place names no other section, or the section would stay where it is.
 */
export function sectionMove(items, id, beforeId) {
  const block = sectionBlock(items, id);
  if (block === null) return null;
  const length = block.end - block.start;
  let index;
  if (beforeId === null) {
    index = items.length - length;
  } else {
    const before = items.findIndex((item) => item.id === beforeId);
    if (before < 0 || !isSection(items[before]) || before === block.start) return null;
    // The index in the list without the block.
    index = before > block.start ? before - length : before;
  }
  if (index === block.start) return null;
  return { id, index, length };
}

/** The section record the editor makes from a name, or null for an empty name. */
export function sectionFrom(values, previous = null, makeId = newItemId) {
  const title = textOf(values.title).trim();
  if (title === '') return null;
  return { ...(previous ?? {}), id: previous ? previous.id : makeId(), kind: SECTION_KIND, title };
}

/** The section folded or unfolded; an unfolded section carries no `folded` field at all. */
export function withFolded(section, folded) {
  const rest = { ...section };
  delete rest.folded;
  return folded ? { ...rest, folded: true } : rest;
}
