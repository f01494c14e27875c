import { state } from './state.js';
import { render } from './render.js';
import { persistDashboard } from './persist.js';
import { errorText, showNotice } from './notice.js';
import { invoke, openFileDialog } from './bridge.js';
import { escapeHtml } from './format.js';
import { ICON_GLYPHS } from './icons.js';
import { hideContextMenu } from './context-menu.js';
import { servicePickerMarkup, filterServices, wireServiceChoices, markServiceChoices } from './picker.js';

const KINDS = {
  app: { label: 'PERCORSO APPLICAZIONE', placeholder: 'Percorso o comando' },
  url: { label: 'INDIRIZZO WEB', placeholder: 'https://www.esempio.it' },
  document: { label: 'PERCORSO DOCUMENTO', placeholder: 'Seleziona un documento' },
};
const DEFAULT_ICON = 'star';
const FOCUS_DELAY_MS = 40;
const MISSING_TEXTS = 'Inserisci un nome e una destinazione';

// The pending move of the focus into the name field; a dialog closed before it runs keeps its focus.
let focusTimer = null;

export function editorBackdrop() {
  return document.getElementById('modal-backdrop');
}

function text(value) {
  return value === undefined || value === null ? '' : String(value);
}

function glyphChoicesMarkup() {
  const glyphs = Object.entries(ICON_GLYPHS).map(
    ([key, glyph]) =>
      `<button class="icon-choice${key === DEFAULT_ICON ? ' selected' : ''}" data-icon="${key}" title="${key}">${glyph}</button>`,
  );
  return (
    `<div class="icon-picker">${glyphs.join('')}` +
    '<button class="icon-choice upload-choice" id="upload-icon" title="Carica immagine">↑</button></div>'
  );
}

export function editorMarkup(catalogue = state.catalogue) {
  const count = Array.isArray(catalogue) ? catalogue.length : 0;
  return (
    `<div class="modal-backdrop" id="modal-backdrop" data-edit-id="" data-kind="app" data-icon="${DEFAULT_ICON}" hidden>` +
    '<section class="modal" role="dialog" aria-modal="true" aria-labelledby="modal-title">' +
    '<button class="modal-close" id="modal-close" aria-label="Chiudi">×</button>' +
    '<div class="modal-kicker">CONFIGURA ACCESSO</div>' +
    '<h3 id="modal-title">Nuovo pulsante</h3>' +
    '<p class="modal-sub">Scegli come raggiungere ciò che ti serve.</p>' +
    '<div class="kind-switch">' +
    '<button class="active" data-kind="app"><span>⌘</span> Applicazione</button>' +
    '<button data-kind="url"><span>↗</span> Link web</button>' +
    '<button data-kind="document"><span>▤</span> Documento</button>' +
    '</div>' +
    '<label class="field-label" for="item-title">NOME</label>' +
    '<input id="item-title" class="text-field" placeholder="Es. Il mio progetto" maxlength="36">' +
    '<label class="field-label" id="target-label" for="item-target">PERCORSO APPLICAZIONE</label>' +
    '<div class="target-row">' +
    '<input id="item-target" class="text-field" placeholder="Percorso o comando">' +
    '<button id="browse" class="browse-btn" title="Sfoglia">…</button>' +
    '</div>' +
    `<label class="field-label" for="service-search">CATALOGO SERVIZI <span>${count}</span></label>` +
    '<input id="service-search" class="text-field service-search" type="search" ' +
    'placeholder="Cerca Plex, Home Assistant, Nextcloud…" autocomplete="off">' +
    `<div class="service-picker" id="service-picker">${servicePickerMarkup('', catalogue)}</div>` +
    '<label class="field-label">ALTRE ICONE</label>' +
    glyphChoicesMarkup() +
    '<button class="save-button" id="save-item">Aggiungi pulsante <span>→</span></button>' +
    '</section>' +
    '</div>'
  );
}

export function openEditor(item) {
  hideContextMenu();
  const backdrop = editorBackdrop();
  if (!backdrop) return;
  const editing = item && typeof item === 'object';
  backdrop.hidden = false;
  document.getElementById('modal-title').textContent = editing ? 'Modifica pulsante' : 'Nuovo pulsante';
  document.getElementById('item-title').value = editing ? text(item.title) : '';
  document.getElementById('item-target').value = editing ? text(item.target) : '';
  document.getElementById('save-item').innerHTML =
    `${editing ? 'Salva modifiche' : 'Aggiungi pulsante'} <span>→</span>`;
  backdrop.dataset.editId = editing ? text(item.id) : '';
  document.getElementById('service-search').value = '';
  filterServices('');
  selectKind(editing ? item.kind : 'app');
  selectIcon(editing && typeof item.icon === 'string' && item.icon !== '' ? item.icon : DEFAULT_ICON);
  clearTimeout(focusTimer);
  focusTimer = setTimeout(() => {
    focusTimer = null;
    document.getElementById('item-title')?.focus();
  }, FOCUS_DELAY_MS);
}

export function closeEditor() {
  clearTimeout(focusTimer);
  focusTimer = null;
  const backdrop = editorBackdrop();
  if (backdrop) backdrop.hidden = true;
}

export function selectKind(kind) {
  // A stored kind outside the three opens as an application, which is how its tile starts it.
  const chosen = Object.hasOwn(KINDS, kind) ? kind : 'app';
  for (const button of document.querySelectorAll('.kind-switch button')) {
    button.classList.toggle('active', button.dataset.kind === chosen);
  }
  const label = document.getElementById('target-label');
  if (label) label.textContent = KINDS[chosen].label;
  const target = document.getElementById('item-target');
  if (target) target.placeholder = KINDS[chosen].placeholder;
  const browse = document.getElementById('browse');
  if (browse) browse.hidden = chosen === 'url';
  const backdrop = editorBackdrop();
  if (backdrop) backdrop.dataset.kind = chosen;
}

export function selectIcon(icon) {
  const backdrop = editorBackdrop();
  if (backdrop) backdrop.dataset.icon = icon;
  for (const choice of document.querySelectorAll('.icon-choice[data-icon]')) {
    choice.classList.toggle('selected', choice.dataset.icon === icon);
  }
  markServiceChoices(icon);
  document.getElementById('upload-icon')?.classList.remove('selected');
}

export async function uploadIcon() {
  try {
    const path = await openFileDialog({
      multiple: false,
      filters: [{ name: 'Immagini', extensions: ['png', 'jpg', 'jpeg', 'webp', 'svg'] }],
    });
    if (typeof path !== 'string') return;
    const dataUrl = await invoke('read_local_image', { path });
    // A render while the dialogs were open has rebuilt the editor: the choice is gone with it.
    const backdrop = editorBackdrop();
    if (!backdrop) return;
    backdrop.dataset.icon = text(dataUrl);
    for (const choice of document.querySelectorAll('.icon-choice, .service-choice'))
      choice.classList.remove('selected');
    document.getElementById('upload-icon')?.classList.add('selected');
  } catch (error) {
    showNotice(`Impossibile caricare l'icona: ${errorText(error)}`);
  }
}

export async function browseTarget() {
  const kind = editorBackdrop()?.dataset.kind;
  const options = { multiple: false, directory: kind === 'app' };
  if (kind === 'document') {
    options.filters = [{ name: 'Documenti', extensions: ['pdf', 'txt', 'doc', 'docx', 'odt', 'png', 'jpg'] }];
  }
  let path;
  try {
    path = await openFileDialog(options);
  } catch {
    // A dialog that cannot be shown chooses nothing, like a cancel.
    return;
  }
  if (typeof path !== 'string') return;
  const target = document.getElementById('item-target');
  if (target) target.value = path;
}

function newItemId() {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  // randomUUID needs a secure context; the same version-4 layout from raw random bytes.
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/**
 * The list after saving the editor's values: { items, record, updated } or { error } when the name or
 * the target is empty. The input list is left alone.
 */
export function buildItem(values, items, makeId = newItemId) {
  const title = text(values.title).trim();
  const target = text(values.target).trim();
  if (title === '' || target === '') return { error: MISSING_TEXTS };
  const editId = text(values.editId);
  const index = editId === '' ? -1 : items.findIndex((item) => item?.id === editId);
  const record = {
    id: index >= 0 ? items[index].id : makeId(),
    title,
    target,
    kind: Object.hasOwn(KINDS, values.kind) ? values.kind : 'app',
    icon: text(values.icon) || DEFAULT_ICON,
  };
  const next = [...items];
  if (index >= 0) next[index] = record;
  else next.push(record);
  return { items: next, record, updated: index >= 0 };
}

export async function saveItem() {
  const backdrop = editorBackdrop();
  if (!backdrop) return;
  const result = buildItem(
    {
      editId: backdrop.dataset.editId,
      kind: backdrop.dataset.kind,
      icon: backdrop.dataset.icon,
      title: document.getElementById('item-title')?.value,
      target: document.getElementById('item-target')?.value,
    },
    state.dashboard.items,
  );
  if (result.error) {
    showNotice(result.error);
    return;
  }
  state.dashboard.items = result.items;
  closeEditor();
  render();
  if (await persistDashboard()) showNotice(result.updated ? 'Pulsante aggiornato' : 'Pulsante aggiunto');
}

export function wireEditor(root = document) {
  const backdrop = root.querySelector('#modal-backdrop');
  if (!backdrop) return;
  // Only a press that began on the backdrop closes it: selecting text in a field and releasing the
  // button outside the dialog must not throw the typed values away.
  let pressedOnBackdrop = false;
  backdrop.addEventListener('pointerdown', (event) => {
    pressedOnBackdrop = event.target === backdrop;
  });
  backdrop.addEventListener('click', (event) => {
    if (event.target === backdrop && pressedOnBackdrop) closeEditor();
    pressedOnBackdrop = false;
  });
  backdrop.querySelector('#modal-close')?.addEventListener('click', closeEditor);
  for (const button of backdrop.querySelectorAll('.kind-switch button')) {
    button.addEventListener('click', () => selectKind(button.dataset.kind));
  }
  for (const choice of backdrop.querySelectorAll('.icon-choice[data-icon]')) {
    choice.addEventListener('click', () => selectIcon(choice.dataset.icon));
  }
  const search = backdrop.querySelector('#service-search');
  search?.addEventListener('input', () => filterServices(search.value));
  wireServiceChoices(backdrop);
  backdrop.querySelector('#browse')?.addEventListener('click', browseTarget);
  backdrop.querySelector('#upload-icon')?.addEventListener('click', uploadIcon);
  backdrop.querySelector('#save-item')?.addEventListener('click', saveItem);
}
