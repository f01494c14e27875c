import { state } from './state.js';
import { render } from './render.js';
import { persistDashboard } from './persist.js';
import { showNotice } from './notice.js';
import { openEditor } from './editor.js';

// The menu's box plus a margin: a menu opened near the right or bottom edge is pulled in by these.
const MENU_ROOM_X = 230;
const MENU_ROOM_Y = 170;

export let contextItem = null;
export let contextPosition = { x: 0, y: 0 };

export function contextMenuMarkup() {
  return (
    '<div class="context-menu" id="context" hidden>' +
    '<button data-action="icon"><span>✳</span> Cambia icona</button>' +
    '<button data-action="edit"><span>✎</span> Modifica pulsante</button>' +
    '<div></div>' +
    '<button class="danger" data-action="delete"><span>⌫</span> Elimina</button>' +
    '</div>'
  );
}

export function clampMenuPosition(x, y, width, height) {
  return { x: Math.min(x, width - MENU_ROOM_X), y: Math.min(y, height - MENU_ROOM_Y) };
}

function findItem(id) {
  return state.dashboard.items.find((item) => item?.id === id) ?? null;
}

export function showContextMenu() {
  const menu = document.getElementById('context');
  if (!menu) return;
  menu.hidden = false;
  menu.style.left = `${contextPosition.x}px`;
  menu.style.top = `${contextPosition.y}px`;
}

// The tile whose menu is open: the keyboard focus goes back to it when the menu closes from inside.
let menuTile = null;

export function hideContextMenu() {
  const menu = document.getElementById('context');
  if (!menu) return;
  const focusInside = menu.contains(document.activeElement);
  menu.hidden = true;
  if (focusInside && menuTile?.isConnected) menuTile.focus();
}

export function openContextMenu(tile, x, y) {
  menuTile = tile;
  contextPosition = clampMenuPosition(x, y, window.innerWidth, window.innerHeight);
  contextItem = findItem(tile.getAttribute('data-id'));
  showContextMenu();
}

export function onTileContextMenu(event) {
  event.preventDefault();
  openContextMenu(event.currentTarget, event.clientX, event.clientY);
}

// The menu key and Shift+F10 open the menu under a focused tile and move the focus into it, so that
// editing and deleting need no mouse.
export function onTileKeyDown(event) {
  const menuKey = event.key === 'ContextMenu' || (event.key === 'F10' && event.shiftKey);
  if (!menuKey) return;
  event.preventDefault();
  const tile = event.currentTarget;
  const box = tile.getBoundingClientRect();
  openContextMenu(tile, box.left + 12, box.top + box.height / 2);
  document.querySelector('#context button')?.focus();
}

export async function runContextAction(action) {
  const remembered = contextItem;
  hideContextMenu();
  if (!remembered) return;
  // An edit since the menu opened may have replaced the record; its id still names the tile.
  const items = state.dashboard.items;
  let index = items.indexOf(remembered);
  if (index < 0) index = items.findIndex((item) => item?.id === remembered.id);
  if (index < 0) return;
  const item = items[index];

  if (action === 'delete') {
    state.dashboard.items = items.filter((_, i) => i !== index);
    render();
    if (await persistDashboard()) showNotice('Pulsante eliminato');
  } else if (action === 'edit') {
    openEditor(item);
  } else if (action === 'icon') {
    openEditor(item);
    const heading = document.getElementById('modal-title');
    if (heading) heading.textContent = 'Cambia icona';
  }
}

export function wireContextMenu(root = document) {
  const menu = root.querySelector('#context');
  if (!menu) return;
  menu.addEventListener('contextmenu', (event) => event.preventDefault());
  for (const button of menu.querySelectorAll('button[data-action]')) {
    button.addEventListener('click', () => runContextAction(button.dataset.action));
  }
}
