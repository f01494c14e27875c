// What changed from one earlier version to the next, in a few words ("+3 pulsanti, 1 spostato,
// «Posta» rinominato"). It reads the outlines the native side gives with the list: per item, in
// order, [id, title, fingerprint of all but the title, 1 for a section heading].
//
// The rules, most important first (at most MAX_PARTS of them, then "e altro"):
// - tiles added and removed ("+2 pulsanti", "−1 pulsante"), by id;
// - sections added and removed ("+1 sezione", "−2 sezioni");
// - tiles moved: to another section, or out of their order among the tiles that stayed in their
//   section (the fewest that explain the new order: the others kept their places);
// - tiles renamed: one is named with its new title, more are counted;
// - tiles edited: anything else of theirs changed (address, icon, checks...);
// - sections renamed, then sections moved;
// - the background.
// Versions that differ in none of these read "Nessuna modifica".

import { t, tn } from './i18n.js';

export const MAX_PARTS = 4;
const LONGEST_TITLE = 28;

// A title in the language's quotation marks, shortened to LONGEST_TITLE characters.
function quoted(title) {
  const text = typeof title === 'string' ? title.trim() : '';
  if (text === '') return t('«senza nome»');
  return t('«{title}»', { title: text.length > LONGEST_TITLE ? `${text.slice(0, LONGEST_TITLE - 1)}…` : text });
}

/** Tiles and sections of an outline by id, each with its title, fingerprint, order and section. */
function readOutline(outline) {
  const tiles = new Map();
  const sections = new Map();
  let section = null;
  for (const entry of Array.isArray(outline) ? outline : []) {
    if (!Array.isArray(entry)) continue;
    const [id, title, print, heading] = entry;
    const isHeading = heading === 1;
    if (isHeading) section = id;
    // Items without an id cannot be followed from one version to the next.
    if (typeof id !== 'string' || tiles.has(id) || sections.has(id)) continue;
    const record = { title, print, section };
    if (isHeading) {
      record.order = sections.size;
      sections.set(id, record);
    } else {
      record.order = tiles.size;
      tiles.set(id, record);
    }
  }
  return { tiles, sections };
}

/** The ids of `kept` (in the newer order) that are not on the longest run in the older order. */
function outOfOrder(kept, before) {
  // Longest increasing subsequence of the older positions, with back links.
  const positions = kept.map((id) => before.get(id).order);
  const tails = [];
  const links = new Array(positions.length).fill(-1);
  for (let i = 0; i < positions.length; i += 1) {
    let low = 0;
    let high = tails.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (positions[tails[middle]] < positions[i]) low = middle + 1;
      else high = middle;
    }
    if (low > 0) links[i] = tails[low - 1];
    tails[low] = i;
  }
  const inPlace = new Set();
  for (let i = tails.length ? tails[tails.length - 1] : -1; i >= 0; i = links[i]) inPlace.add(kept[i]);
  return new Set(kept.filter((id) => !inPlace.has(id)));
}

function compare(before, after, { bySection = false } = {}) {
  const added = [...after.keys()].filter((id) => !before.has(id));
  const removed = [...before.keys()].filter((id) => !after.has(id));
  const kept = [...after.keys()].filter((id) => before.has(id));
  const renamed = kept.filter((id) => before.get(id).title !== after.get(id).title);
  const edited = kept.filter((id) => before.get(id).print !== after.get(id).print);
  if (!bySection) return { added, removed, kept, renamed, edited, moved: outOfOrder(kept, before) };
  // A tile moved when it changed section, or its place among the tiles that stayed in its section:
  // a section moved whole does not move its tiles.
  const moved = new Set();
  const stayed = new Map();
  for (const id of kept) {
    const section = after.get(id).section;
    if (before.get(id).section !== section) moved.add(id);
    else stayed.set(section, [...(stayed.get(section) ?? []), id]);
  }
  for (const ids of stayed.values()) for (const id of outOfOrder(ids, before)) moved.add(id);
  return { added, removed, kept, renamed, edited, moved };
}

/** The parts of the summary, most important first; empty when nothing changed. */
export function changeParts(older, newer) {
  const before = readOutline(older?.outline);
  const after = readOutline(newer?.outline);
  const tiles = compare(before.tiles, after.tiles, { bySection: true });
  const sections = compare(before.sections, after.sections);

  const parts = [];
  if (tiles.added.length) parts.push(tn('+{n} pulsante', '+{n} pulsanti', tiles.added.length));
  if (tiles.removed.length) parts.push(tn('−{n} pulsante', '−{n} pulsanti', tiles.removed.length));
  if (sections.added.length) parts.push(tn('+{n} sezione', '+{n} sezioni', sections.added.length));
  if (sections.removed.length) parts.push(tn('−{n} sezione', '−{n} sezioni', sections.removed.length));
  if (tiles.moved.size) parts.push(tn('{n} spostato', '{n} spostati', tiles.moved.size));
  if (tiles.renamed.length === 1) {
    parts.push(t('{title} rinominato', { title: quoted(after.tiles.get(tiles.renamed[0]).title) }));
  } else if (tiles.renamed.length) {
    parts.push(t('{n} rinominati', { n: tiles.renamed.length }));
  }
  if (tiles.edited.length) parts.push(tn('{n} modificato', '{n} modificati', tiles.edited.length));
  if (sections.renamed.length === 1) {
    parts.push(t('sezione {title} rinominata', { title: quoted(after.sections.get(sections.renamed[0]).title) }));
  } else if (sections.renamed.length) {
    parts.push(t('{n} sezioni rinominate', { n: sections.renamed.length }));
  }
  if (sections.moved.size) parts.push(tn('{n} sezione spostata', '{n} sezioni spostate', sections.moved.size));
  if ((older?.background ?? null) !== (newer?.background ?? null)) parts.push(t('sfondo cambiato'));
  return parts;
}

/**
 * What changed from `older` to `newer` (list entries with an outline), as the dialog shows it;
 * null when either cannot be read, so there is nothing to compare.
 */
export function changeSummary(older, newer) {
  if (!Array.isArray(older?.outline) || !Array.isArray(newer?.outline)) return null;
  const parts = changeParts(older, newer);
  if (parts.length === 0) return t('Nessuna modifica');
  if (parts.length <= MAX_PARTS) return parts.join(', ');
  return t('{changes} e altro', { changes: parts.slice(0, MAX_PARTS).join(', ') });
}
