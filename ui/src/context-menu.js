// The menu of a tile (change icon, edit, delete) or of a section heading (rename, delete). Built
// once with the page; it remembers the id of the item it was opened on and looks the record up
// when an action is chosen.
import { indexOfId, sectionIdOf } from './dashboard.js';
import { change } from './edits.js';
import { escapeHtml } from './format.js';
import { openEditor, openSectionEditor } from './editor.js';
import { t, th, tn, translatable } from './i18n.js';
import { deleteSection } from './section-actions.js';
import { isSection, sectionTitle } from './sections.js';
import { deleteSelected, isSelected, moveSelected, selectedIds } from './selection.js';
import { deleteTile } from './tile-focus.js';
import { wakeMachine, wakeOf } from './machine-wake.js';
import { openHistory, prefetchHistory } from './history-dialog.js';

// The menu's box plus a margin: a menu opened near the right or bottom edge is pulled in by these.
const MENU_ROOM_X = 230;
const MENU_ROOM_Y = 170;

let store = null;
let menuId = null;
// The tile whose menu is open: the keyboard focus goes back to it when the menu closes from inside.
let menuTile = null;

export function contextMenuMarkup() {
  return (
    '<div class="context-menu" id="context" hidden>' +
    `<button data-action="icon"><span>✳</span> ${th('Cambia icona')}</button>` +
    `<button data-action="edit"><span>✎</span> ${th('Modifica pulsante')}</button>` +
    `<button data-action="wake" hidden><span>⚡</span> ${th('Accendi')}</button>` +
    `<button data-action="history" hidden><span>◷</span> ${th('Cronologia…')}</button>` +
    `<button data-action="move" hidden><span>§</span> ${th('Sposta in sezione')}</button>` +
    `<button data-action="checks-on" hidden><span>●</span> ${th('Controlla lo stato')}</button>` +
    `<button data-action="checks-off" hidden><span>○</span> ${th('Non controllare lo stato')}</button>` +
    '<div></div>' +
    `<button class="danger" data-action="delete"><span>⌫</span> ${th('Elimina')}</button>` +
    `<button data-action="rename-section" hidden><span>✎</span> ${th('Rinomina sezione')}</button>` +
    `<button class="danger" data-action="delete-section" hidden><span>⌫</span> ${th('Elimina sezione')}</button>` +
    '</div>'
  );
}

export function mountContextMenu(dashboardStore) {
  store = dashboardStore;
  menuId = null;
  menuTile = null;
}

export function clampMenuPosition(x, y, width, height) {
  return { x: Math.min(x, width - MENU_ROOM_X), y: Math.min(y, height - MENU_ROOM_Y) };
}

function menuElement() {
  return document.getElementById('context');
}

export function isContextMenuOpen() {
  const menu = menuElement();
  return menu !== null && !menu.hidden;
}

export function hideContextMenu() {
  const menu = menuElement();
  if (!menu || menu.hidden) return;
  const focusInside = menu.contains(document.activeElement);
  menu.hidden = true;
  if (focusInside && menuTile?.isConnected) menuTile.focus();
}

export function openContextMenu(tile, x, y) {
  const menu = menuElement();
  if (!menu) return;
  menuTile = tile;
  menuId = tile.getAttribute('data-id');
  // A heading's menu holds the section's actions only, a tile's the tile's ("Sposta in sezione"
  // where there is a section to move to).
  for (const choice of menu.querySelectorAll('[data-action="move-to"]')) choice.remove();
  menu.classList.remove('choosing-section');
  const heading = tile.classList.contains('grid-section');
  for (const entry of menu.children) {
    entry.hidden = heading !== (entry.dataset.action ?? '').endsWith('-section');
  }
  const move = menu.querySelector('[data-action="move"]');
  if (move) move.hidden = heading || !store?.state.items.some(isSection);
  // Several chosen tiles with web links among them: their checks switched at once.
  const checks = !heading && actsOnSelection(menuId) && selectedIds().some((id) => isWebTile(id));
  for (const entry of menu.querySelectorAll('[data-action^="checks-"]')) entry.hidden = !checks;
  // "Accendi" for a tile that knows its machine's MAC address.
  const wake = menu.querySelector('[data-action="wake"]');
  const record = store?.state.items[indexOfId(store.state.items, menuId)];
  if (wake) wake.hidden = heading || wakeOf(record) === null;
  // "Cronologia…" for a tile that is checked or read.
  const history = menu.querySelector('[data-action="history"]');
  if (history) {
    history.hidden = heading || !['up', 'slow', 'down'].includes(tile.getAttribute('data-status'));
    if (!history.hidden) prefetchHistory(menuId);
  }
  const position = clampMenuPosition(x, y, window.innerWidth, window.innerHeight);
  menu.hidden = false;
  menu.style.left = `${position.x}px`;
  menu.style.top = `${position.y}px`;
}

// "Sposta in sezione": the menu's entries give way to the sections to move to, the tile's own marked.
function showSectionChoices() {
  const menu = menuElement();
  const index = indexOfId(store.state.items, menuId);
  if (!menu || index < 0) return;
  const current = sectionIdOf(store.state.items, menuId);
  const sections = store.state.items.filter(isSection);
  const choices = [
    { id: '', title: t('Nessuna') },
    ...sections.map((section) => ({ id: section.id, title: sectionTitle(section) })),
  ];
  for (const entry of menu.children) entry.hidden = true;
  menu.classList.add('choosing-section');
  menu.insertAdjacentHTML(
    'beforeend',
    choices
      .map(
        (choice) =>
          `<button data-action="move-to" data-section="${escapeHtml(choice.id)}"` +
          `${(choice.id || null) === current ? ' aria-current="true"' : ''}><span>§</span> ${escapeHtml(choice.title)}</button>`,
      )
      .join(''),
  );
  menu.querySelector('[data-action="move-to"]:not([aria-current])')?.focus();
}

// The menu of a tile among several chosen ones acts on all of them.
function actsOnSelection(id) {
  return isSelected(id) && selectedIds().length > 1;
}

function isWebTile(id) {
  return store.state.items.some((item) => item.id === id && item.kind === 'url');
}

/** Switches the service checks of the chosen web tiles on (even for public sites) or off, as one change. */
function setSelectedChecks(on) {
  const ids = selectedIds().filter(isWebTile);
  const message = on
    ? tn('Controllo dello stato attivato per {n}', 'Controllo dello stato attivato per {n}', ids.length)
    : tn('Controllo dello stato disattivato per {n}', 'Controllo dello stato disattivato per {n}', ids.length);
  return change(store, { type: 'set-check', ids, check: on }, message, { undoable: true });
}

/**
 * Moves the tile `id` (with the other chosen tiles when it is one of them) to the end of the section
 * `sectionId` (null: before the first section).
 */
export function moveTileToSection(dashboardStore, id, sectionId) {
  const section = dashboardStore.state.items.find((item) => item.id === sectionId);
  const title = section ? sectionTitle(section) : '';
  if (actsOnSelection(id)) {
    const count = selectedIds().length;
    return moveSelected(
      sectionId,
      section
        ? tn('{n} pulsanti spostati in «{section}»', '{n} pulsanti spostati in «{section}»', count, { section: title })
        : tn('{n} pulsanti spostati fuori dalle sezioni', '{n} pulsanti spostati fuori dalle sezioni', count),
    );
  }
  const message = section ? t('Spostato in «{section}»', { section: title }) : t('Spostato fuori dalle sezioni');
  return change(dashboardStore, { type: 'move-to-section', ids: [id], section: sectionId }, message, {
    undoable: true,
  });
}

export function runContextAction(action, detail = {}) {
  if (action === 'move') {
    showSectionChoices();
    return undefined;
  }
  const id = menuId;
  hideContextMenu();
  menuId = null;
  if (id === null) return undefined;
  // The record as it is now: an edit since the menu opened may have replaced it.
  const index = indexOfId(store.state.items, id);
  if (index < 0) return undefined;
  const record = store.state.items[index];
  if (action === 'delete-section') return deleteSection(store, id);
  if (action === 'rename-section') {
    if (isSection(record)) openSectionEditor(record);
    return undefined;
  }
  if (isSection(record)) return undefined;
  if (action === 'delete') return actsOnSelection(id) ? deleteSelected() : deleteTile(store, id);
  if (action === 'checks-on' || action === 'checks-off') return setSelectedChecks(action === 'checks-on');
  if (action === 'move-to') return moveTileToSection(store, id, detail.section || null);
  if (action === 'wake') return wakeMachine(record);
  if (action === 'history') return openHistory(store, id);
  if (action === 'edit') openEditor(record);
  else if (action === 'icon') openEditor(record, translatable('Cambia icona'));
  return undefined;
}

/** Up and Down move between the menu's actions (round the ends), Home and End to the first and last. */
export function onContextMenuKeydown(event) {
  const menu = menuElement();
  if (!menu || menu.hidden || !menu.contains(event.target)) return false;
  if (!['ArrowUp', 'ArrowDown', 'Home', 'End'].includes(event.key)) return false;
  const actions = Array.from(menu.querySelectorAll('button[data-action]:not([hidden])'));
  const index = actions.indexOf(event.target.closest('button[data-action]'));
  event.preventDefault();
  let next;
  if (event.key === 'Home') next = 0;
  else if (event.key === 'End') next = actions.length - 1;
  else next = (index + (event.key === 'ArrowDown' ? 1 : -1) + actions.length) % actions.length;
  actions[next]?.focus();
  return true;
}

/** The menu's share of the page's clicks; true when the click was inside the menu. */
export function onContextMenuClick(event) {
  const menu = menuElement();
  if (!menu || !menu.contains(event.target)) return false;
  const button = event.target.closest('button[data-action]');
  if (button) runContextAction(button.dataset.action, { section: button.dataset.section });
  return true;
}
