import { state } from './state.js';
import { openLink, openDocument, invoke } from './bridge.js';
import { errorText, showNotice } from './notice.js';
import { escapeHtml } from './format.js';
import { tileIconMarkup } from './icons.js';
import { clicksSuppressed, wireDrag, wireGridDrop } from './drag.js';
import { onTileContextMenu, onTileKeyDown } from './context-menu.js';
import { openEditor } from './editor.js';

const KIND_LABELS = { app: 'APPLICAZIONE', url: 'LINK WEB' };
// Only the three kinds become a class of the icon box: a stored kind such as "tile" or "dragging" must
// not pick up another element's style.
const TINTED_KINDS = new Set(['app', 'url', 'document']);
const ENTRANCE_STAGGER_MS = 45;

function text(value) {
  return value === undefined || value === null ? '' : String(value);
}

export function kindLabel(kind) {
  return Object.hasOwn(KIND_LABELS, kind) ? KIND_LABELS[kind] : 'DOCUMENTO';
}

export function tileMarkup(item, position) {
  const record = item && typeof item === 'object' ? item : {};
  const kind = TINTED_KINDS.has(record.kind) ? ` ${record.kind}` : '';
  return (
    `<button class="tile" data-id="${escapeHtml(text(record.id))}" style="--delay: ${position * ENTRANCE_STAGGER_MS}ms">` +
    `<span class="tile-icon${kind}">${tileIconMarkup(record)}</span>` +
    `<span class="tile-title">${escapeHtml(text(record.title))}</span>` +
    `<span class="tile-type">${kindLabel(record.kind)}</span>` +
    '<span class="tile-arrow">↗</span>' +
    '</button>'
  );
}

const ADD_TILE =
  '<button class="tile add-tile" id="add-tile">' +
  '<span class="plus-ring">＋</span>' +
  '<span class="tile-title">Aggiungi accesso</span>' +
  '<span class="tile-type">PERSONALIZZA IL TUO SPAZIO</span>' +
  '</button>';

export function gridMarkup(items) {
  const list = Array.isArray(items) ? items : [];
  return `<section class="grid">${list.map(tileMarkup).join('')}${ADD_TILE}</section>`;
}

export async function openTile(tile) {
  if (clicksSuppressed()) return;
  const id = tile.getAttribute('data-id');
  const item = state.dashboard.items.find((candidate) => candidate?.id === id);
  if (!item) return;
  try {
    if (item.kind === 'url') await openLink(item.target);
    else if (item.kind === 'document') await openDocument(item.target);
    else await invoke('launch_application', { target: item.target });
  } catch (error) {
    showNotice(`Impossibile aprire: ${errorText(error)}`);
  }
}

export function wireGrid(root = document) {
  const grid = root.querySelector('.grid');
  if (!grid) return;
  for (const tile of grid.querySelectorAll('.tile[data-id]')) {
    tile.addEventListener('click', () => openTile(tile));
    tile.addEventListener('contextmenu', onTileContextMenu);
    tile.addEventListener('keydown', onTileKeyDown);
    wireDrag(tile);
  }
  grid.querySelector('#add-tile')?.addEventListener('click', () => openEditor());
  wireGridDrop(grid);
}
