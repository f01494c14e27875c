// A tile's tooltip: its target, above it its whole name when the name is cut short on the tile and
// its description, and below it a note another part of the page keeps for the tile (a web service's
// status).
// Written when the pointer comes over the tile, the only moment the name's width is worth reading:
// doing it for every tile of a long grid at each change would lay them all out.
import { indexOfId, textOf } from './dashboard.js';
import { wholeTile } from './offscreen-tiles.js';
import { shownTarget } from './tiles.js';

// id -> the note under the target.
const notes = new Map();

/**
 * The tooltip text for `record`, its name cut on the tile or not, with `note` under it; an address
 * shows without its password.
 */
export function tooltipText(record, nameCut, note = null) {
  const lines = nameCut ? [textOf(record.title)] : [];
  const description = textOf(record.description).trim();
  if (description !== '') lines.push(description);
  lines.push(shownTarget(record.target));
  if (note) lines.push(note);
  return lines.join('\n');
}

/** Keeps `note` under the tile's target in its tooltip (none when null). */
export function setTooltipNote(id, note) {
  if (note) notes.set(id, note);
  else notes.delete(id);
}

/** The page's pointerover: gives the tile under the pointer its tooltip. */
export function onTilePointerOver(event, store) {
  const tile = event.target instanceof Element ? event.target.closest('.grid > .tile[data-id]') : null;
  if (!tile) return;
  const index = indexOfId(store.state.items, tile.getAttribute('data-id'));
  if (index < 0) return;
  // A tile under the pointer is in view: whole, or made whole now.
  const name = wholeTile(tile).querySelector('.tile-title');
  const cut = name !== null && name.scrollWidth > name.clientWidth;
  const text = tooltipText(store.state.items[index], cut, notes.get(tile.getAttribute('data-id')) ?? null);
  if (tile.getAttribute('title') !== text) tile.setAttribute('title', text);
}
