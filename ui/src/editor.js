// The dialog that adds and edits a tile. It is built once with the page; opening it fills it in.
import {
  APP_CHOICE,
  appPickerMarkup,
  findApplication,
  isApplicationIcon,
  markApplicationChoice,
  renderApplications,
  resetAppPicker,
  showAppPicker,
} from './app-picker.js';
import { openFileDialog, invoke } from './bridge.js';
import { KINDS, DEFAULT_ICON, indexOfId, recordFrom, sectionIdOf, textOf } from './dashboard.js';
import { escapeHtml } from './format.js';
import { change } from './edits.js';
import { ICON_GLYPHS } from './icons.js';
import { t, th, translatable } from './i18n.js';
import { hideDialog, showDialog } from './modal-dialog.js';
import { errorText, showNotice } from './notice.js';
import { SERVICE_CHOICE, filterServices, findService, markServiceChoices, servicePickerMarkup } from './picker.js';
import { onRovingKeydown, setTabStop } from './roving-focus.js';
import { SECTION_KIND, isSection, sectionFrom, sectionTitle } from './sections.js';
import {
  acceptCertificate,
  certificateToAccept,
  checkOptionsFields,
  checkOptionsFromFields,
  checkSwitch,
  effectiveCheck,
  webCheckFrom,
} from './service-status.js';
import { requestTileIcon } from './site-icons.js';
import {
  openWidgetPart,
  replaceWidgetKey,
  showWidgetPart,
  syncWidgetType,
  testWidget,
  widgetChosen,
  widgetPartMarkup,
  widgetToSave,
} from './widget-editor.js';
import {
  fillMachineFields,
  machineFieldsMarkup,
  machineProblems,
  machineTargetHint,
  onMachineFieldsEvent,
  readMachineFields,
  showMachineFields,
  wakeFieldMarkup,
} from './machine-editor.js';
import { WRONG_MAC, isMacAddress, wakeFromField } from './machine-wake.js';

// Translated where they are shown; the machine's hint is an address in every language.
const KIND_FIELDS = {
  app: { label: translatable('PERCORSO APPLICAZIONE'), placeholder: translatable('Percorso o comando') },
  url: { label: translatable('INDIRIZZO WEB'), placeholder: translatable('https://www.esempio.it') },
  document: { label: translatable('PERCORSO DOCUMENTO'), placeholder: translatable('Seleziona un documento') },
  machine: { label: translatable('INDIRIZZO DELLA FONTE'), placeholder: machineTargetHint('node_exporter') },
};
const FOCUS_DELAY_MS = 40;
const MISSING_TITLE = translatable('Inserisci un nome');
const MISSING_TARGET = translatable('Inserisci una destinazione');
const MISSING_NAME = translatable('Inserisci un nome per la sezione');
export const RENAME_SECTION = translatable('Rinomina sezione');
const NAME_LENGTH = 36;
const ICON_CHOICE = '.icon-choice';

let store = null;
let catalogue = [];
// The pending move of the focus into the name field; a dialog closed before it runs keeps its focus.
let focusTimer = null;
// A save on its way: a second press of the button must not add the tile twice.
let saving = false;
// The tile the user was on when the editor opened: a new section starts after it.
let tileBefore = null;
// The target as something other than typing put it in the field (the tile being edited, a drop, an
// installed application): { exact, shown, untrusted }. A text field drops line breaks, so `exact`
// is what is saved while the field still shows `shown`; `untrusted` is the tile's mark (see
// launch-confirm.js), kept only as long as the target is. Typing in the field forgets it.
let placedTarget = null;
// The heading the editor was opened with (its Italian text), for opening it again after a failed save.
let openedHeading = null;

const byId = (id) => document.getElementById(id);

export function editorBackdrop() {
  return byId('modal-backdrop');
}

export function isEditorOpen() {
  const backdrop = editorBackdrop();
  return backdrop !== null && !backdrop.hidden;
}

function glyphChoicesMarkup() {
  const glyphs = Object.entries(ICON_GLYPHS).map(
    ([key, glyph]) =>
      `<button class="icon-choice${key === DEFAULT_ICON ? ' selected' : ''}" data-icon="${key}" title="${key}" tabindex="${key === DEFAULT_ICON ? 0 : -1}">${glyph}</button>`,
  );
  return (
    `<div class="icon-picker" id="icon-picker">${glyphs.join('')}` +
    `<button class="icon-choice upload-choice" id="upload-icon" title="${th('Carica immagine')}" tabindex="-1">↑</button></div>`
  );
}

export function editorMarkup(services) {
  const count = Array.isArray(services) ? services.length : 0;
  return (
    `<dialog class="modal-backdrop" id="modal-backdrop" aria-labelledby="modal-title" data-edit-id="" data-kind="app" data-icon="${DEFAULT_ICON}" hidden>` +
    '<section class="modal">' +
    `<button class="modal-close" id="modal-close" aria-label="${th('Chiudi')}">×</button>` +
    `<div class="modal-kicker">${th('CONFIGURA ACCESSO')}</div>` +
    `<h3 id="modal-title">${th('Nuovo pulsante')}</h3>` +
    `<p class="modal-sub">${th('Scegli come raggiungere ciò che ti serve.')}</p>` +
    '<div class="kind-switch">' +
    `<button class="active" data-kind="app"><span>⌘</span> ${th('Applicazione')}</button>` +
    `<button data-kind="url"><span>↗</span> ${th('Link web')}</button>` +
    `<button data-kind="document"><span>▤</span> ${th('Documento')}</button>` +
    `<button data-kind="machine"><span>▦</span> ${th('Macchina')}</button>` +
    `<button data-kind="section"><span>§</span> ${th('Sezione')}</button>` +
    '</div>' +
    `<label class="field-label" for="item-title">${th('NOME')}</label>` +
    `<input id="item-title" class="text-field" placeholder="${th('Es. Il mio progetto')}" maxlength="${NAME_LENGTH}" aria-describedby="item-title-error">` +
    '<p class="field-error" id="item-title-error" hidden></p>' +
    `<label class="field-label" id="target-label" for="item-target">${th('PERCORSO APPLICAZIONE')}</label>` +
    '<div class="target-row">' +
    `<input id="item-target" class="text-field" placeholder="${th('Percorso o comando')}" aria-describedby="item-target-error">` +
    `<button id="browse" class="browse-btn" title="${th('Sfoglia')}">…</button>` +
    '</div>' +
    '<p class="field-error" id="item-target-error" hidden></p>' +
    machineFieldsMarkup() +
    wakeFieldMarkup() +
    '<div class="section-row" id="section-row" hidden>' +
    `<label class="field-label" for="item-section">${th('SEZIONE')}</label>` +
    '<select id="item-section" class="text-field"></select>' +
    '</div>' +
    '<label class="check-switch" id="check-row" hidden>' +
    `<input type="checkbox" id="item-check" role="switch" checked><span>${th('Controlla lo stato')}</span></label>` +
    '<div class="check-options" id="check-options" hidden>' +
    `<label class="field-label" for="item-accept">${th('Codici accettati')}</label>` +
    `<input id="item-accept" class="text-field" placeholder="${th('Es. 401, 503')}" autocomplete="off" ` +
    'aria-describedby="item-accept-error">' +
    '<p class="field-error" id="item-accept-error" hidden></p>' +
    `<label class="field-label" for="item-timeout">${th('Tempo massimo (s)')}</label>` +
    '<input id="item-timeout" class="text-field" placeholder="5" inputmode="decimal" autocomplete="off" ' +
    'aria-describedby="item-timeout-error">' +
    '<p class="field-error" id="item-timeout-error" hidden></p>' +
    '</div>' +
    '<button type="button" class="accept-certificate" id="accept-certificate" hidden>' +
    `${th('Accetta il certificato di questo server')}</button>` +
    widgetPartMarkup() +
    appPickerMarkup() +
    `<label class="field-label" for="service-search">${th('CATALOGO SERVIZI')} <span>${count}</span></label>` +
    '<input id="service-search" class="text-field service-search" type="search" ' +
    `placeholder="${th('Cerca Plex, Home Assistant, Nextcloud…')}" autocomplete="off">` +
    `<div class="service-picker" id="service-picker">${servicePickerMarkup('', services)}</div>` +
    `<label class="field-label icons-label">${th('ALTRE ICONE')}</label>` +
    glyphChoicesMarkup() +
    `<button class="save-button" id="save-item">${th('Aggiungi pulsante')} <span>→</span></button>` +
    '</section>' +
    '</dialog>'
  );
}

/** The editor acts on `dashboardStore`; `services` is the catalogue its picker searches. */
export function mountEditor(dashboardStore, services) {
  store = dashboardStore;
  catalogue = Array.isArray(services) ? services : [];
  saving = false;
}

/**
 * The catalogue arrives after the grid is shown: the count and the choices follow it, for the query
 * already typed if the dialog is open.
 */
export function showCatalogue(services) {
  catalogue = Array.isArray(services) ? services : [];
  const count = document.querySelector('label[for="service-search"] span');
  if (count) count.textContent = String(catalogue.length);
  filterServices(byId('service-search')?.value ?? '', catalogue, editorBackdrop()?.dataset.icon || null);
}

/**
 * Opens the editor for a new tile, or for `record` with `heading` (by default "Modifica pulsante"),
 * an Italian text marked with translatable() and shown in the user's language.
 */
export function openEditor(record = null, heading = translatable('Modifica pulsante')) {
  const backdrop = editorBackdrop();
  if (!backdrop) return;
  const editing = record !== null && typeof record === 'object';
  if (backdrop.hidden) tileBefore = tileTheUserIsOn();
  showDialog(backdrop);
  // Each opening starts at the top, with the name in view, and with no field marked.
  const dialog = backdrop.querySelector('.modal');
  if (dialog) dialog.scrollTop = 0;
  clearFieldErrors();
  // A section is renamed, never turned into a tile, nor a tile into a section.
  backdrop.dataset.editing = editing ? (isSection(record) ? 'section' : 'tile') : '';
  openedHeading = heading;
  byId('modal-title').textContent = editing ? t(heading) : t('Nuovo pulsante');
  byId('item-title').value = editing ? textOf(record.title) : '';
  placeTarget(editing ? textOf(record.target) : '', editing && record.untrusted === true);
  byId('item-check').checked = effectiveCheck(editing ? record : {});
  delete byId('item-check').dataset.touched;
  const checkFields = checkOptionsFields(editing ? record.check : undefined);
  byId('item-accept').value = checkFields.accept;
  byId('item-timeout').value = checkFields.timeout;
  byId('accept-certificate').hidden = !editing || certificateToAccept(record.id) === null;
  byId('save-item').innerHTML = `${editing ? th('Salva modifiche') : th('Aggiungi pulsante')} <span>→</span>`;
  backdrop.dataset.editId = editing ? record.id : '';
  byId('service-search').value = '';
  const icon = editing && textOf(record.icon) !== '' ? record.icon : DEFAULT_ICON;
  filterServices('', catalogue, icon);
  resetAppPicker();
  fillSections(editing && !isSection(record) ? sectionIdOf(store.state.items, record.id) : sectionInView());
  openWidgetPart(editing && !isSection(record) ? record : null);
  fillMachineFields(editing ? record : null);
  byId('item-mac').value = editing ? textOf(record.wake?.mac) : '';
  selectKind(editing ? record.kind : 'app');
  selectIcon(icon);
  clearTimeout(focusTimer);
  focusTimer = setTimeout(() => {
    focusTimer = null;
    byId('item-title')?.focus();
  }, FOCUS_DELAY_MS);
}

export function closeEditor() {
  clearTimeout(focusTimer);
  focusTimer = null;
  const backdrop = editorBackdrop();
  if (backdrop) hideDialog(backdrop);
}

/** Opens the editor on a new section (name only), or on `record` to rename it. */
export function openSectionEditor(record = null) {
  openEditor(record, RENAME_SECTION);
  if (record === null) selectKind(SECTION_KIND);
}

export function selectKind(kind) {
  // A stored kind outside the three opens as an application, which is how its tile starts it.
  const chosen = KINDS.includes(kind) || kind === SECTION_KIND ? kind : 'app';
  for (const button of document.querySelectorAll('.kind-switch button')) {
    button.classList.toggle('active', button.dataset.kind === chosen);
  }
  const backdrop = editorBackdrop();
  if (backdrop.dataset.editing === '') {
    byId('modal-title').textContent = chosen === SECTION_KIND ? t('Nuova sezione') : t('Nuovo pulsante');
    byId('save-item').innerHTML =
      `${chosen === SECTION_KIND ? th('Aggiungi sezione') : th('Aggiungi pulsante')} <span>→</span>`;
  }
  backdrop.dataset.kind = chosen;
  byId('wake-row').hidden = chosen === SECTION_KIND;
  byId('check-row').hidden = chosen !== 'url';
  byId('check-options').hidden = chosen !== 'url';
  showWidgetPart(chosen === 'url');
  byId('section-row').hidden = chosen === SECTION_KIND || byId('item-section').options.length < 2;
  if (chosen !== 'url') byId('accept-certificate').hidden = true;
  syncCheck();
  if (chosen === SECTION_KIND) {
    showAppPicker(false);
    return;
  }
  byId('target-label').textContent = t(KIND_FIELDS[chosen].label);
  byId('item-target').placeholder = t(KIND_FIELDS[chosen].placeholder);
  byId('browse').hidden = chosen === 'url' || chosen === 'machine';
  showMachineFields(chosen === 'machine');
  showAppPicker(chosen === 'app');
}

/** Marks the field `id` as wrong, saying why next to it (`text` in Italian, shown translated). */
function markField(id, text) {
  const input = byId(id);
  const error = byId(`${id}-error`);
  if (!input || !error) return;
  input.setAttribute('aria-invalid', 'true');
  error.textContent = t(text);
  error.hidden = false;
}

function clearFieldError(id) {
  const error = byId(`${id}-error`);
  if (!error || error.hidden) return;
  byId(id)?.removeAttribute('aria-invalid');
  error.hidden = true;
  error.textContent = '';
}

function clearFieldErrors() {
  clearFieldError('item-title');
  clearFieldError('item-target');
  clearFieldError('machine-instance');
  clearFieldError('item-mac');
  clearFieldError('item-accept');
  clearFieldError('item-timeout');
}

// The fields a save could not use, each marked with what it lacks; the first of them takes the focus.
function markMissingFields(values, section) {
  clearFieldErrors();
  const missing = [];
  if (textOf(values.title).trim() === '') missing.push(['item-title', section ? MISSING_NAME : MISSING_TITLE]);
  if (!section && textOf(values.target).trim() === '') missing.push(['item-target', MISSING_TARGET]);
  for (const [id, text] of missing) markField(id, text);
  // The opening's pending move into the name must not take the focus from the field to mend.
  clearTimeout(focusTimer);
  focusTimer = null;
  byId(missing[0]?.[0])?.focus();
}

// The name a chosen file suggests: its last path component, a file without its extension.
export function nameFromPath(path, isFolder = false) {
  const name = textOf(path).replace(/\/+$/, '').split('/').pop() ?? '';
  const dot = name.lastIndexOf('.');
  return isFolder || dot <= 0 ? name : name.slice(0, dot);
}

// The grid item under a point of the window, or null.
function itemAt(x, y) {
  const found = document.elementFromPoint?.(x, y)?.closest?.('.grid [data-id]');
  return found ? found.getAttribute('data-id') : null;
}

// The tile the user is on: the focused one, else the last one in view; null when none is found.
function tileTheUserIsOn() {
  const focused = document.activeElement?.closest?.('.grid .tile[data-id]');
  if (focused) return focused.getAttribute('data-id');
  const grid = document.querySelector('.grid')?.getBoundingClientRect();
  if (!grid || grid.width === 0) return null;
  const bottom = Math.min(grid.bottom, window.innerHeight) - 30;
  for (let y = bottom; y > Math.max(grid.top, 0); y -= 40) {
    for (const x of [grid.right - 60, grid.left + grid.width / 2, grid.left + 60]) {
      const id = itemAt(x, y);
      if (id !== null && !isSection(store.state.items.find((item) => item.id === id))) return id;
    }
  }
  return null;
}

/**
 * The section in view, where a new tile goes: the section of the item a third of the way down the
 * grid's visible part; where none is found, the section a tile added at the end would join.
 */
function sectionInView() {
  const { items } = store.state;
  const grid = document.querySelector('.grid')?.getBoundingClientRect();
  if (grid && grid.width > 0) {
    const top = Math.max(grid.top, 0);
    const y = top + (Math.min(grid.bottom, window.innerHeight) - top) / 3;
    const id = itemAt(grid.left + grid.width / 2, y) ?? itemAt(grid.left + 60, y);
    if (id !== null) {
      const found = items.find((item) => item.id === id);
      return isSection(found) ? found.id : sectionIdOf(items, id);
    }
  }
  const last = items[items.length - 1];
  if (last === undefined) return null;
  return isSection(last) ? last.id : sectionIdOf(items, last.id);
}

// The choice of sections: "Nessuna" for the tiles before the first section, then each section.
function fillSections(chosen) {
  const sections = store.state.items.filter(isSection);
  const options = [['', t('Nessuna')], ...sections.map((section) => [section.id, sectionTitle(section)])];
  byId('item-section').innerHTML = options
    .map(([id, title]) => `<option value="${escapeHtml(id)}">${escapeHtml(title)}</option>`)
    .join('');
  byId('item-section').value = chosen ?? '';
}

// The target placed by something other than typing; kept exactly (see placedTarget).
function placeTarget(target, untrusted = false) {
  const field = byId('item-target');
  field.value = target;
  placedTarget = { exact: target, shown: field.value, untrusted };
}

// A name given by something else than typing (an application, a dropped file) fits the field as
// typing would.
function fitName(name) {
  return Array.from(textOf(name)).slice(0, NAME_LENGTH).join('');
}

/**
 * Opens the editor for a new tile filled with `values` ({ kind, title, target, icon }): what a drop
 * on the window proposes, confirmed with the save button.
 */
export function openNewEditor(values) {
  openEditor();
  if (!isEditorOpen()) return;
  byId('item-title').value = fitName(values.title);
  placeTarget(textOf(values.target), values.untrusted === true);
  selectKind(values.kind);
  if (textOf(values.icon) !== '') selectIcon(values.icon);
  markApplicationChoice(byId('item-target').value.trim());
}

// The switch shows whether the tile will be checked; until the user moves it, it follows the address.
function editedRecord() {
  const { items } = store.state;
  const editId = editorBackdrop().dataset.editId;
  const index = editId === '' ? -1 : indexOfId(items, editId);
  return index >= 0 ? items[index] : null;
}

function syncCheck() {
  const toggle = byId('item-check');
  if (toggle.dataset.touched || !store) return;
  const previous = editedRecord();
  toggle.checked = effectiveCheck({ ...previous, target: byId('item-target').value.trim() });
}

// What the switch stores: the tile's own choice when unchanged, nothing when it matches what the
// address gets by itself (checked on the user's own networks), else the choice.
function checkChoice(previous) {
  const on = byId('item-check').checked;
  if (checkSwitch(previous?.check) === on) return on;
  const automatic = effectiveCheck({ ...previous, target: byId('item-target').value.trim(), check: undefined });
  return on === automatic ? undefined : on;
}

// The icon's marks; the installed application marked is the one the target names, whatever the icon.
function unmarkChoices() {
  for (const choice of document.querySelectorAll('#modal-backdrop .selected:not(.app-choice)')) {
    choice.classList.remove('selected');
  }
}

export function selectIcon(icon) {
  editorBackdrop().dataset.icon = icon;
  for (const choice of document.querySelectorAll('.icon-choice[data-icon]')) {
    choice.classList.toggle('selected', choice.dataset.icon === icon);
  }
  markServiceChoices(icon);
  byId('upload-icon').classList.remove('selected');
  setTabStop(byId('icon-picker'), ICON_CHOICE);
}

export function chooseService(id) {
  const found = findService(id, catalogue);
  if (!found) return;
  const name = byId('item-title');
  if (name.value.trim() === '') name.value = textOf(found.name);
  clearFieldError('item-title');
  selectKind('url');
  editorBackdrop().dataset.icon = textOf(found.icon);
  for (const choice of document.querySelectorAll('.icon-choice')) choice.classList.remove('selected');
  for (const choice of document.querySelectorAll('.service-choice')) {
    choice.classList.toggle('selected', choice.getAttribute('data-service-id') === id);
  }
  byId('item-target').focus();
}

// Takes an installed application: its desktop id as the target, its icon, and its name when the
// name is still empty.
export function chooseApplication(id) {
  const found = findApplication(id);
  if (!found) return;
  const name = byId('item-title');
  if (name.value.trim() === '') name.value = fitName(found.name);
  placeTarget(found.id);
  clearFieldErrors();
  if (isApplicationIcon(found.icon)) {
    editorBackdrop().dataset.icon = found.icon;
    unmarkChoices();
  } else if (isApplicationIcon(editorBackdrop().dataset.icon)) {
    // The icon of the application chosen before would name the wrong one.
    selectIcon(DEFAULT_ICON);
  }
  markApplicationChoice(found.id);
}

export async function uploadIcon() {
  try {
    const path = await openFileDialog({
      multiple: false,
      filters: [{ name: t('Immagini'), extensions: ['png', 'jpg', 'jpeg', 'webp', 'svg'] }],
    });
    if (path === null) return;
    const dataUrl = await invoke('read_local_image', { path });
    editorBackdrop().dataset.icon = textOf(dataUrl);
    unmarkChoices();
    byId('upload-icon').classList.add('selected');
  } catch (error) {
    showNotice(t("Impossibile caricare l'icona: {error}", { error: errorText(error) }));
  }
}

export async function browseTarget() {
  const kind = editorBackdrop().dataset.kind;
  const options = { multiple: false, directory: kind === 'app' };
  if (kind === 'document') {
    options.filters = [{ name: t('Documenti'), extensions: ['pdf', 'txt', 'doc', 'docx', 'odt', 'png', 'jpg'] }];
  }
  let path;
  try {
    path = await openFileDialog(options);
  } catch {
    // A dialog that cannot be shown chooses nothing, like a cancel.
    return;
  }
  if (path === null) return;
  // A file the user picked himself, as if typed; kept exactly as the dialog named it.
  placeTarget(path);
  clearFieldError('item-target');
  const name = byId('item-title');
  if (name.value.trim() === '') {
    name.value = fitName(nameFromPath(path, options.directory));
    clearFieldError('item-title');
  }
}

// Adds or updates the tile; the dialog closes at once and opens again with the typed values if the
// save fails, so that nothing typed is lost.
export async function saveItem() {
  const backdrop = editorBackdrop();
  if (saving || !backdrop || backdrop.hidden) return;
  const editId = backdrop.dataset.editId;
  const { items } = store.state;
  const index = editId === '' ? -1 : indexOfId(items, editId);
  const previous = index >= 0 ? items[index] : null;
  const shown = byId('item-target').value;
  const placed = placedTarget !== null && placedTarget.shown === shown ? placedTarget : null;
  const values = {
    kind: backdrop.dataset.kind,
    icon: backdrop.dataset.icon,
    title: byId('item-title').value,
    target: placed ? placed.exact : shown,
    exactTarget: placed !== null,
    untrusted: placed?.untrusted === true,
    check: checkChoice(previous),
    checkOn: byId('item-check').checked,
    checkFields: { accept: byId('item-accept').value, timeout: byId('item-timeout').value },
    machine: backdrop.dataset.kind === 'machine' ? readMachineFields() : null,
    wake: wakeFromField(byId('item-mac').value, previous?.wake),
  };
  const section = values.kind === SECTION_KIND;
  if (values.kind === 'url') {
    const { options, errors } = checkOptionsFromFields(values.checkFields.accept, values.checkFields.timeout);
    const wrong = Object.entries({ 'item-accept': errors.accept, 'item-timeout': errors.timeout }).filter(
      ([, text]) => text !== undefined,
    );
    if (wrong.length > 0) {
      clearFieldErrors();
      for (const [id, text] of wrong) markField(id, text);
      byId(wrong[0][0]).focus();
      return;
    }
    values.check = webCheckFrom(values.check, options);
  }
  if (!section && values.wake !== null && !isMacAddress(values.wake.mac)) {
    clearFieldErrors();
    markField('item-mac', WRONG_MAC);
    byId('item-mac').focus();
    return;
  }
  if (values.machine !== null) {
    const problems = machineProblems(values.target, values.machine);
    if (problems.length > 0) {
      clearFieldErrors();
      for (const [id, text] of problems) markField(id, text);
      byId(problems[0][0])?.focus();
      return;
    }
  }
  const record = section ? sectionFrom(values, previous) : recordFrom(values, previous);
  if (record === null) {
    markMissingFields(values, section);
    return;
  }
  // The widget's keys go to the keyring first; the tile keeps their references only.
  let widgetNotice = null;
  if (!section && record.kind === 'url' && !widgetChosen()) delete record.widget;
  else if (!section && record.kind === 'url') {
    saving = true;
    try {
      const { widget, notice } = await widgetToSave(record.title, record.target);
      if (widget) record.widget = widget;
      else delete record.widget;
      widgetNotice = notice;
    } catch (problem) {
      saving = false;
      byId('widget-config-error').textContent = problem instanceof Error ? problem.message : errorText(problem);
      byId('widget-config-error').hidden = false;
      return;
    }
    saving = false;
  }
  const heading = openedHeading;
  closeEditor();
  saving = true;
  const [edited, added] = section
    ? [t('Sezione rinominata'), t('Sezione aggiunta')]
    : [t('Pulsante aggiornato'), t('Pulsante aggiunto')];
  // A tile goes to the section chosen; a new section starts after the tile the user was on.
  const placing = section
    ? { after: previous ? undefined : (tileBefore ?? undefined) }
    : byId('section-row').hidden
      ? {}
      : { section: byId('item-section').value || null };
  const saved = previous
    ? await change(store, { type: 'edit', record, ...placing }, edited, { undoable: true })
    : await change(store, { type: 'add', record, ...placing }, added);
  saving = false;
  if (saved === true) requestTileIcon(store, record, previous === null);
  if (saved === true && widgetNotice) showNotice(widgetNotice);
  // A change set aside by a reload from disk is offered again by the notice, not by the editor.
  if (saved === false && !isEditorOpen()) {
    openEditor(previous ?? null, heading);
    byId('item-title').value = values.title;
    if (values.exactTarget) placeTarget(values.target, values.untrusted);
    else {
      byId('item-target').value = values.target;
      placedTarget = null;
    }
    byId('item-check').checked = values.checkOn;
    byId('item-check').dataset.touched = '1';
    byId('item-accept').value = values.checkFields.accept;
    byId('item-timeout').value = values.checkFields.timeout;
    selectKind(values.kind);
    // The marks follow: those of the opening would show the icon it opened with as chosen.
    selectIcon(values.icon);
  }
}

// Only a press that began on the backdrop closes it: selecting text in a field and releasing the
// button outside the dialog must not throw the typed values away.
let pressedOnBackdrop = false;

export function onEditorPointerDown(event) {
  pressedOnBackdrop = event.target === editorBackdrop();
}

/** The editor's share of the page's clicks; true when the click was its own. */
export function onEditorClick(event) {
  const backdrop = editorBackdrop();
  if (!backdrop || !backdrop.contains(event.target)) return false;
  const pressed = pressedOnBackdrop;
  pressedOnBackdrop = false;
  if (event.target === backdrop) {
    if (pressed) closeEditor();
    return true;
  }
  if (onMachineFieldsEvent(event)) return true;
  const control = event.target.closest('button');
  if (!control) return true;
  if (control.id === 'modal-close') closeEditor();
  else if (control.id === 'save-item') saveItem();
  else if (control.id === 'browse') browseTarget();
  else if (control.id === 'upload-icon') uploadIcon();
  else if (control.id === 'widget-test') testWidget(byId('item-target').value.trim(), byId('item-title').value.trim());
  else if (control.id === 'widget-replace') replaceWidgetKey();
  else if (control.id === 'accept-certificate') {
    if (acceptCertificate(backdrop.dataset.editId)) control.hidden = true;
  } else if (control.matches('.kind-switch button')) selectKind(control.dataset.kind);
  else if (control.matches('.icon-choice[data-icon]')) selectIcon(control.dataset.icon);
  else if (control.matches('.service-choice')) chooseService(control.getAttribute('data-service-id'));
  else if (control.matches('.app-choice')) chooseApplication(control.getAttribute('data-app-id'));
  return true;
}

// The groups of choices, each one tab stop moved through with the arrow keys.
const CHOICE_GROUPS = [
  ['service-picker', SERVICE_CHOICE],
  ['app-picker', APP_CHOICE],
  ['icon-picker', ICON_CHOICE],
];

// From a search field, Down goes into its choices and Enter takes the first one.
const SEARCH_FIELDS = {
  'service-search': ['service-picker', SERVICE_CHOICE],
  'app-search': ['app-picker', APP_CHOICE],
};

/**
 * The editor's keys: Enter in the name or the target saves as the save button does; Enter in a
 * search field takes its first choice and Down moves into the choices; the arrow keys move among
 * the choices of a group. Returns true when the key was the editor's.
 */
export function onEditorKeydown(event) {
  const backdrop = editorBackdrop();
  if (!backdrop || backdrop.hidden || !backdrop.contains(event.target) || event.isComposing) return false;
  const plain = !event.altKey && !event.ctrlKey && !event.metaKey && !event.shiftKey;
  const { id } = event.target;
  if (event.key === 'Enter' && plain && (id === 'item-title' || id === 'item-target')) {
    event.preventDefault();
    saveItem();
    return true;
  }
  if (Object.hasOwn(SEARCH_FIELDS, id) && plain && (event.key === 'Enter' || event.key === 'ArrowDown')) {
    const [pickerId, selector] = SEARCH_FIELDS[id];
    const picker = byId(pickerId);
    const choice =
      event.key === 'Enter' ? picker?.querySelector(selector) : picker?.querySelector(`${selector}[tabindex="0"]`);
    if (!choice) return false;
    event.preventDefault();
    if (event.key === 'Enter') choice.click();
    else choice.focus();
    return true;
  }
  for (const [groupId, selector] of CHOICE_GROUPS) {
    if (onRovingKeydown(event, byId(groupId), selector)) return true;
  }
  return false;
}

export function onEditorInput(event) {
  if (onMachineFieldsEvent(event)) return;
  const { id } = event.target;
  if (id === 'item-title' || id === 'item-target' || id === 'item-accept' || id === 'item-timeout') clearFieldError(id);
  if (id === 'service-search') filterServices(event.target.value, catalogue, editorBackdrop().dataset.icon || null);
  else if (id === 'app-search') renderApplications();
  else if (id === 'item-target') {
    // What the user types is his own: the tile's mark and any placed path go.
    placedTarget = null;
    markApplicationChoice(event.target.value.trim());
    syncCheck();
  } else if (id === 'item-check') event.target.dataset.touched = '1';
  else if (id === 'widget-type') syncWidgetType();
}
