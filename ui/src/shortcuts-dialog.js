// "Scorciatoie da tastiera": the keys of the page and the window, read from the table the key
// handlers dispatch through, grouped by where they apply.
import { escapeHtml } from './format.js';
import { th } from './i18n.js';
import { hideDialog, showDialog } from './modal-dialog.js';
import { SHORTCUTS, comboKeys } from './shortcuts.js';

const backdrop = () => document.getElementById('shortcuts-backdrop');
// Where the focus was before the dialog opened: it goes back there when the dialog closes.
let returnFocus = null;

function comboMarkup(combo) {
  return comboKeys(combo)
    .map((key) => `<kbd>${escapeHtml(key)}</kbd>`)
    .join('+');
}

function rowMarkup(row) {
  return (
    `<tr data-shortcut="${escapeHtml(row.id)}">` +
    `<td class="shortcut-keys">${row.combos.map(comboMarkup).join(' ')}</td>` +
    `<td>${th(row.description)}</td></tr>`
  );
}

/** The rows grouped by `where`, the groups in the order the table first names them. */
function groupsOf(rows) {
  const groups = new Map();
  for (const row of rows) {
    if (!groups.has(row.where)) groups.set(row.where, []);
    groups.get(row.where).push(row);
  }
  return groups;
}

export function shortcutsDialogMarkup(rows = SHORTCUTS) {
  const bodies = [...groupsOf(rows)]
    .map(
      ([where, group]) =>
        `<tbody><tr><th colspan="2" scope="colgroup">${th(where)}</th></tr>${group.map(rowMarkup).join('')}</tbody>`,
    )
    .join('');
  return (
    '<dialog class="modal-backdrop shortcuts-backdrop" id="shortcuts-backdrop" aria-labelledby="shortcuts-title" hidden>' +
    '<section class="modal shortcuts-modal">' +
    `<button class="modal-close" id="shortcuts-close" type="button" aria-label="${th('Chiudi')}">×</button>` +
    `<div class="modal-kicker">${th('TASTIERA')}</div>` +
    `<h3 id="shortcuts-title">${th('Scorciatoie da tastiera')}</h3>` +
    `<table class="shortcuts-table">${bodies}</table>` +
    '</section>' +
    '</dialog>'
  );
}

export function isShortcutsDialogOpen() {
  const element = backdrop();
  return element !== null && !element.hidden;
}

export function openShortcutsDialog() {
  const element = backdrop();
  if (!element || !element.hidden) return;
  returnFocus = document.activeElement;
  showDialog(element);
  element.querySelector('#shortcuts-close')?.focus();
}

export function closeShortcutsDialog() {
  const element = backdrop();
  if (!element || element.hidden) return;
  hideDialog(element);
  if (returnFocus instanceof HTMLElement && returnFocus.isConnected) returnFocus.focus();
  returnFocus = null;
}

/** Wires the dialog built with the page: its close button and a click on the backdrop close it. */
export function mountShortcutsDialog() {
  const element = backdrop();
  if (!element) return;
  element.addEventListener('click', (event) => {
    if (event.target === element || event.target.closest?.('#shortcuts-close')) closeShortcutsDialog();
  });
}
