// A tile's tooltip: its target, and above it its whole name when the name is cut short on the tile.
// Written when the pointer comes over the tile, the only moment the name's width is worth reading:
// doing it for every tile of a long grid at each change would lay them all out.
import { indexOfId, textOf } from './dashboard.js';

/** The tooltip text for `record`, its name cut on the tile or not. */
export function tooltipText(record, nameCut) {
  const target = textOf(record.target);
  return nameCut ? `${textOf(record.title)}\n${target}` : target;
}

/** The page's pointerover: gives the tile under the pointer its tooltip. */
export function onTilePointerOver(event, store) {
  const tile = event.target instanceof Element ? event.target.closest('.grid > .tile[data-id]') : null;
  if (!tile) return;
  const index = indexOfId(store.state.items, tile.getAttribute('data-id'));
  if (index < 0) return;
  const name = tile.querySelector('.tile-title');
  const cut = name !== null && name.scrollWidth > name.clientWidth;
  const text = tooltipText(store.state.items[index], cut);
  if (tile.getAttribute('title') !== text) tile.setAttribute('title', text);
}
