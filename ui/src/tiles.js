// One tile of the grid: its markup for a whole grid at once, and the update of a tile in place when
// its record changes (the element, its focus and its listeners stay).
import { textOf } from './dashboard.js';
import { elementFromMarkup } from './element-from-markup.js';
import { escapeHtml } from './format.js';
import { t, translatable } from './i18n.js';
import { tileIconMarkup } from './icons.js';
import { widgetMarkup } from './tile-widget.js';
import { machineFiguresMarkup } from './machine-figures.js';

// Only the three kinds become a class of the icon box: a stored kind such as "tile" or "dragging" must
// not pick up another element's style.
const KIND_LABELS = {
  app: translatable('APPLICAZIONE'),
  url: translatable('LINK WEB'),
  document: translatable('DOCUMENTO'),
  machine: translatable('MACCHINA'),
};
const ENTRANCE_STAGGER_MS = 45;
// Only the first tiles of a whole grid play the entrance, one after another; those further down are
// below the fold of any usual window, and a thousand running entrances would hold back the first
// paint of a long grid by seconds.
export const STAGGERED_TILES = 24;

// Any kind but the first two reads as a document (a tile of an unknown kind opens like one).
export function kindLabel(kind) {
  return t(kind === 'app' || kind === 'url' || kind === 'machine' ? KIND_LABELS[kind] : KIND_LABELS.document);
}

// Under the name: the tile's description when it has one (an imported bookmark's), else its kind.
export function tileSubtitle(record) {
  return textOf(record.description).trim() || kindLabel(record.kind);
}

function iconClass(kind) {
  return typeof kind === 'string' && Object.hasOwn(KIND_LABELS, kind) ? `tile-icon ${kind}` : 'tile-icon';
}

// The scheme and authority at the start of an address: "https://user:secret@host:8080".
const AUTHORITY = /^([a-z][a-z0-9+.-]*:\/\/)([^/?#\\]*)/i;

/**
 * A target as the page shows it (tooltip, list density): an address without the password in it
 * ("http://user:secret@host/" shows as "http://user@host/"). Everything else is left as written; the
 * record keeps the whole target, which is what opens.
 */
export function shownTarget(target) {
  const text = textOf(target);
  const found = AUTHORITY.exec(text);
  if (found === null) return text;
  const [whole, scheme, authority] = found;
  // The host follows the last "@": a password may hold one.
  const at = authority.lastIndexOf('@');
  if (at < 0) return text;
  const userinfo = authority.slice(0, at);
  const colon = userinfo.indexOf(':');
  if (colon < 0) return text;
  const user = userinfo.slice(0, colon);
  const host = authority.slice(at + 1);
  return `${scheme}${user === '' ? '' : `${user}@`}${host}${text.slice(whole.length)}`;
}

export function entranceDelay(position) {
  return Math.min(position, STAGGERED_TILES) * ENTRANCE_STAGGER_MS;
}

/**
 * A tile entering the grid; `position` staggers the entrance of a whole grid shown at once. A `far`
 * tile plays none and starts as an empty box of its size, its contents not even made
 * (offscreen-tiles.js has them made when it comes near, from the tile's record as it is then).
 */
export function tileMarkup(record, position = 0, far = false) {
  const id = escapeHtml(record.id);
  if (far) return `<button class="tile far" data-id="${id}"></button>`;
  if (position < STAGGERED_TILES) {
    const delay = entranceDelay(position);
    return `<button class="tile entering" style="--delay: ${delay}ms" data-id="${id}">${contentMarkup(record)}</button>`;
  }
  return `<button class="tile" data-id="${id}">${contentMarkup(record)}</button>`;
}

// One box around the contents, laid out as if it were not there: a tile far from the view leaves it
// out whole, so its contents are not even styled.
function contentMarkup(record) {
  return (
    '<span class="tile-content">' +
    `<span class="${iconClass(record.kind)}">${tileIconMarkup(record)}</span>` +
    `<span class="tile-title">${escapeHtml(textOf(record.title))}</span>` +
    `<span class="tile-type">${escapeHtml(tileSubtitle(record))}</span>` +
    // Shown in the list density only.
    `<span class="tile-target">${escapeHtml(shownTarget(record.target))}</span>` +
    '<span class="tile-arrow">↗</span>' +
    // The service's status dot (service-status.js sets the tile's data-status).
    '<span class="tile-status" aria-hidden="true"></span>' +
    // A machine's rings and figures (machine-tile.js keeps them up to date).
    (record.kind === 'machine' ? `<span class="machine-figures">${machineFiguresMarkup(record.id)}</span>` : '') +
    // The widget's values (tile-widget.js), once known: the last child, found by its place.
    widgetMarkup(record) +
    '</span>'
  );
}

export function createTile(record) {
  return elementFromMarkup(tileMarkup(record));
}

/** Whether the tile's contents have been made (a tile that started far has none until it comes near). */
export function hasContents(tile) {
  return tile.firstElementChild !== null;
}

/** Makes the contents of a tile that has none, showing `record`. */
export function makeContents(tile, record) {
  if (!hasContents(tile)) tile.insertAdjacentHTML('afterbegin', contentMarkup(record));
}

// The tile shows `record` afterwards; only what differs is written. A tile without contents has
// nothing to write: they are made from the record of the moment they are needed.
export function updateTile(tile, previous, record) {
  if (!hasContents(tile)) return;
  const [icon, title, type, target] = tile.firstElementChild.children;
  if (previous.icon !== record.icon || previous.kind !== record.kind) {
    icon.className = iconClass(record.kind);
    icon.innerHTML = tileIconMarkup(record);
  }
  if (previous.title !== record.title) title.textContent = textOf(record.title);
  if (previous.kind !== record.kind || previous.description !== record.description) {
    type.textContent = tileSubtitle(record);
  }
  if (previous.target !== record.target) target.textContent = shownTarget(record.target);
  if ((previous.kind === 'machine') !== (record.kind === 'machine')) {
    tile.querySelector('.machine-figures')?.remove();
    if (record.kind === 'machine') {
      tile.firstElementChild.insertAdjacentHTML(
        'beforeend',
        `<span class="machine-figures">${machineFiguresMarkup(record.id)}</span>`,
      );
    }
  }
}
