// The menu behind the top bar's menu button. Features register their entries, and the menu shows
// them in the order they were registered each time it opens:
//   setMenuEntry({ id, label, onSelect, checked })
// `label` is Italian, marked with translatable(), and shown in the user's language at every opening;
// `checked` (a boolean, or a function read at every opening) makes the entry a toggle that shows a
// check mark; `onSelect` runs after the menu has closed. Registering an id again replaces its entry
// in place. The menu is used by keyboard as by pointer: Up and Down move, Home and End jump, Enter
// or Space choose, Escape and Tab close it; a click outside closes it too.
import { escapeHtml } from './format.js';
import { th } from './i18n.js';

const entries = [];
let wired = false;

export function setMenuEntry(entry) {
  const at = entries.findIndex((candidate) => candidate.id === entry.id);
  if (at >= 0) entries[at] = entry;
  else entries.push(entry);
}

export function removeMenuEntry(id) {
  const at = entries.findIndex((candidate) => candidate.id === id);
  if (at >= 0) entries.splice(at, 1);
}

export function menuButtonMarkup() {
  return (
    `<button class="icon-btn menu-button" id="menu-button" type="button" title="${th('Menu')}" aria-label="${th('Menu')}" ` +
    'aria-haspopup="menu" aria-expanded="false" aria-controls="main-menu">☰</button>' +
    '<div class="main-menu" id="main-menu" role="menu" aria-labelledby="menu-button" hidden></div>'
  );
}

const button = () => document.getElementById('menu-button');
const popup = () => document.getElementById('main-menu');

function isChecked(entry) {
  return typeof entry.checked === 'function' ? Boolean(entry.checked()) : entry.checked;
}

function entryMarkup(entry) {
  const checked = isChecked(entry);
  const id = escapeHtml(entry.id);
  const label = th(entry.label);
  if (checked === undefined) {
    return `<button type="button" role="menuitem" tabindex="-1" data-entry="${id}">${label}</button>`;
  }
  return (
    `<button type="button" role="menuitemcheckbox" tabindex="-1" aria-checked="${checked ? 'true' : 'false'}" ` +
    `data-entry="${id}"><span class="menu-check" aria-hidden="true">${checked ? '✓' : ''}</span>${label}</button>`
  );
}

function items() {
  return [...(popup()?.querySelectorAll('[data-entry]') ?? [])];
}

export function isMenuOpen() {
  const menu = popup();
  return menu !== null && !menu.hidden;
}

/** Opens the menu under its button; `focus` picks the entry that takes the focus ('first', 'last'). */
export function openMenu(focus = 'first') {
  const menu = popup();
  if (!menu || entries.length === 0) return;
  menu.innerHTML = entries.map(entryMarkup).join('');
  menu.hidden = false;
  button()?.setAttribute('aria-expanded', 'true');
  const list = items();
  (focus === 'last' ? list[list.length - 1] : list[0])?.focus();
}

/** Closes the menu; with `refocus` the focus goes back to its button. */
export function closeMenu({ refocus = false } = {}) {
  const menu = popup();
  if (!menu || menu.hidden) return;
  menu.hidden = true;
  button()?.setAttribute('aria-expanded', 'false');
  if (refocus) button()?.focus();
}

function choose(id) {
  const entry = entries.find((candidate) => candidate.id === id);
  closeMenu({ refocus: true });
  entry?.onSelect();
}

function moveFocus(step) {
  const list = items();
  if (list.length === 0) return;
  const at = list.indexOf(document.activeElement);
  const next = at < 0 ? (step > 0 ? 0 : list.length - 1) : (at + step + list.length) % list.length;
  list[next].focus();
}

function onMenuKey(event) {
  const keys = {
    ArrowDown: () => moveFocus(1),
    ArrowUp: () => moveFocus(-1),
    Home: () => items()[0]?.focus(),
    End: () => items().at(-1)?.focus(),
    Escape: () => closeMenu({ refocus: true }),
    Enter: () => document.activeElement?.dataset?.entry && choose(document.activeElement.dataset.entry),
    ' ': () => document.activeElement?.dataset?.entry && choose(document.activeElement.dataset.entry),
  };
  if (event.key === 'Tab') {
    closeMenu();
    return;
  }
  const run = keys[event.key];
  if (!run) return;
  event.preventDefault();
  // The page's own shortcuts (Escape closing dialogs, Ctrl+Z) do not see keys meant for the menu.
  event.stopPropagation();
  run();
}

function onButtonKey(event) {
  if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
    event.preventDefault();
    openMenu(event.key === 'ArrowUp' ? 'last' : 'first');
  }
}

/** The menu's share of the page's clicks: true when the click was on its button or inside it. */
export function onMenuClick(event) {
  const target = event.target instanceof Element ? event.target : null;
  if (!target) return false;
  if (target.closest('#menu-button')) {
    if (isMenuOpen()) closeMenu();
    else openMenu();
    return true;
  }
  const menu = popup();
  if (!menu || !menu.contains(target)) return false;
  const chosen = target.closest('[data-entry]');
  if (chosen) choose(chosen.dataset.entry);
  return true;
}

/** Wires the menu built by the page's markup; the document's listeners are added once. */
export function mountMenu() {
  popup()?.addEventListener('keydown', onMenuKey);
  button()?.addEventListener('keydown', onButtonKey);
  if (wired) return;
  wired = true;
  document.addEventListener('pointerdown', (event) => {
    if (!isMenuOpen() || !(event.target instanceof Node)) return;
    if (popup().contains(event.target) || button()?.contains(event.target)) return;
    closeMenu();
  });
}
