// The "Widget" part of the editor of a web tile: a preset or the generic JSON API block, its key
// (stored in the desktop keyring when the tile is saved; the page never reads it back) and a
// "Prova" button that fetches once before saving.
import { parse as parseYaml } from 'yaml';
import { invoke } from './bridge.js';
import { escapeHtml } from './format.js';
import { t, th, translatable } from './i18n.js';
import { widgetAddress } from './widget-import.js';

export const CUSTOM_TYPE = 'customapi';
export const KEY_SAVED = translatable('Chiave salvata nel portachiavi');
export const KEY_IN_FILE = translatable('Portachiavi non disponibile: chiave salvata in un file leggibile solo da te');
const BAD_CONFIG = translatable('Configurazione non valida: serve un blocco YAML o JSON con url e mappings');
// Header names whose values are credentials: kept in the keyring, never in the dashboard.
const SECRET_HEADER = /authorization|token|key|secret|password|cookie/i;

const byId = (id) => document.getElementById(id);

let presets = [];
let presetsAsked = null;
// The widget of the tile being edited, as stored (its keys as references).
let editedWidget = null;

function isSecretRef(value) {
  return value !== null && typeof value === 'object' && typeof value.secret === 'string';
}

function presetOf(type) {
  return presets.find((preset) => preset.type === type) ?? null;
}

function credentialsOf(type) {
  const preset = presetOf(type);
  return Array.isArray(preset?.credentials) ? preset.credentials.map((name) => name.replace('?', '')) : [];
}

function typeOptionsMarkup() {
  return (
    `<option value="">${th('Nessuno')}</option>` +
    presets.map((preset) => `<option value="${escapeHtml(preset.type)}">${escapeHtml(preset.name)}</option>`).join('') +
    `<option value="${CUSTOM_TYPE}">${th('API personalizzata')}</option>`
  );
}

/** The part's markup, placed in the editor under the status switch. */
export function widgetPartMarkup() {
  return (
    '<div class="widget-part" id="widget-part" hidden>' +
    `<label class="field-label" for="widget-type">${th('WIDGET')}</label>` +
    `<select id="widget-type" class="text-field">${typeOptionsMarkup()}</select>` +
    '<div class="widget-credentials" id="widget-credentials" hidden>' +
    `<input id="widget-user" class="text-field" placeholder="${th('Utente')}" autocomplete="off" hidden>` +
    `<input id="widget-key" class="text-field" type="password" placeholder="${th('Chiave API')}" autocomplete="off">` +
    '<p class="widget-key-note" id="widget-key-note" hidden><span></span> ' +
    `<button type="button" id="widget-replace">${th('Sostituisci')}</button></p>` +
    '</div>' +
    '<textarea id="widget-config" class="text-field widget-config" rows="7" spellcheck="false" hidden ' +
    `placeholder="url: http://…&#10;mappings:&#10;  - field: data.total&#10;    label: ${th('Totale')}&#10;    format: number"></textarea>` +
    '<p class="field-error" id="widget-config-error" hidden></p>' +
    '<div class="widget-test-row" id="widget-test-row" hidden>' +
    `<button type="button" class="browse-btn" id="widget-test">${th('Prova')}</button>` +
    '<output id="widget-test-result"></output>' +
    '</div>' +
    '</div>'
  );
}

/** Asks the native side for its presets once; the choice fills in when they arrive. */
export function loadWidgetPresets(send = invoke) {
  if (presetsAsked) return presetsAsked;
  presetsAsked = send('list_widget_presets', {}).then(
    (list) => {
      presets = Array.isArray(list) ? list.filter((p) => typeof p?.type === 'string') : [];
      const select = byId('widget-type');
      if (select) {
        const chosen = select.value;
        select.innerHTML = typeOptionsMarkup();
        select.value = chosen;
      }
    },
    () => {
      presetsAsked = null;
    },
  );
  return presetsAsked;
}

function showKeyNote(field, saved) {
  const note = byId('widget-key-note');
  note.hidden = !saved;
  note.querySelector('span').textContent = saved ? t(KEY_SAVED) : '';
  byId(field).hidden = saved;
}

// Shows the fields the chosen type needs.
export function syncWidgetType() {
  const type = byId('widget-type').value;
  const custom = type === CUSTOM_TYPE;
  const needs = credentialsOf(type);
  byId('widget-credentials').hidden = custom || type === '' || needs.length === 0;
  byId('widget-user').hidden = !needs.includes('user');
  const key = byId('widget-key');
  key.placeholder = needs.includes('password') ? t('Password') : t('Chiave API');
  const stored = editedWidget?.type === type ? editedWidget : null;
  const savedKey = stored !== null && (isSecretRef(stored.key) || isSecretRef(stored.password));
  showKeyNote('widget-key', savedKey && key.value === '');
  byId('widget-config').hidden = !custom;
  byId('widget-test-row').hidden = type === '';
  byId('widget-config-error').hidden = true;
}

/** Fills the part in for `record` (null: a new tile). */
export function openWidgetPart(record) {
  loadWidgetPresets();
  const widget = record?.widget;
  editedWidget = widget !== null && typeof widget === 'object' && !Array.isArray(widget) ? widget : null;
  const type = typeof editedWidget?.type === 'string' ? editedWidget.type : '';
  const select = byId('widget-type');
  if (type !== '' && type !== CUSTOM_TYPE && !presetOf(type)) {
    // A preset the list has not brought yet keeps its place.
    select.insertAdjacentHTML('beforeend', `<option value="${escapeHtml(type)}">${escapeHtml(type)}</option>`);
  }
  select.value = type;
  byId('widget-user').value = typeof editedWidget?.user === 'string' ? editedWidget.user : '';
  byId('widget-key').value = '';
  byId('widget-config').value = type === CUSTOM_TYPE ? JSON.stringify(withoutType(editedWidget), null, 2) : '';
  byId('widget-test-result').textContent = '';
  byId('widget-test-result').className = '';
  syncWidgetType();
}

function withoutType(widget) {
  const rest = { ...widget };
  delete rest.type;
  return rest;
}

/** Shows the part for web tiles only. */
export function showWidgetPart(visible) {
  const part = byId('widget-part');
  if (part) part.hidden = !visible;
}

/** "Sostituisci": the saved key gives way to a new one. */
export function replaceWidgetKey() {
  showKeyNote('widget-key', false);
  byId('widget-key').focus();
}

/**
 * The generic block from the text area: YAML or JSON, the block itself or under `widget:`.
 * Throws an Error with the user's words when it cannot be used.
 */
export function parseWidgetConfig(text) {
  let value;
  try {
    value = parseYaml(text, { maxAliasCount: 100 });
  } catch (error) {
    throw new Error(
      t('Configurazione non valida: serve un blocco YAML o JSON con url e mappings ({error})', {
        error: error.message.split('\n')[0],
      }),
      { cause: error },
    );
  }
  if (value !== null && typeof value === 'object' && !Array.isArray(value) && value.widget) value = value.widget;
  if (value === null || typeof value !== 'object' || Array.isArray(value) || !Array.isArray(value.mappings)) {
    throw new Error(t(BAD_CONFIG));
  }
  return { ...value, type: CUSTOM_TYPE };
}

/** Whether a widget is chosen in the part. */
export function widgetChosen() {
  return (byId('widget-type')?.value ?? '') !== '';
}

/**
 * The widget the part describes, keys in the clear where the user typed them (for "Prova"), or
 * null for none. Throws as parseWidgetConfig does.
 */
export function typedWidget() {
  const type = byId('widget-type').value;
  if (type === '') return null;
  if (type === CUSTOM_TYPE) {
    const block = parseWidgetConfig(byId('widget-config').value);
    // Header values the stored block had as references stay references.
    return block;
  }
  const widget = { type };
  const needs = credentialsOf(type);
  const kept = editedWidget?.type === type ? editedWidget : {};
  if (needs.includes('user')) widget.user = byId('widget-user').value.trim();
  const name = needs.includes('password') ? 'password' : 'key';
  const typed = byId('widget-key').value;
  if (typed !== '') widget[name] = typed;
  else if (isSecretRef(kept[name])) widget[name] = kept[name];
  for (const field of ['refreshInterval']) if (kept[field] !== undefined) widget[field] = kept[field];
  return widget;
}

/**
 * The widget to store on the tile named `label` at `target`: every key typed, and every credential
 * header of a generic block, goes to the keyring for the address it will be sent to and is replaced
 * by its reference. Resolves with { widget, notice } (`notice` when a key had to go to the
 * owner-only file instead).
 */
export async function widgetToSave(label, target, send = invoke) {
  const widget = typedWidget();
  if (widget === null) return { widget: null, notice: null };
  let inFile = false;
  const url = widgetAddress(widget, target);
  const keep = async (value) => {
    const stored = await send('store_widget_secret', { value, label, url });
    if (stored?.keyring === false) inFile = true;
    return { secret: stored.secret };
  };
  for (const name of ['key', 'password']) {
    if (typeof widget[name] === 'string' && widget[name] !== '') widget[name] = await keep(widget[name]);
  }
  if (widget.type === CUSTOM_TYPE && widget.headers && typeof widget.headers === 'object') {
    const headers = { ...widget.headers };
    for (const [name, value] of Object.entries(headers)) {
      if (typeof value === 'string' && value !== '' && SECRET_HEADER.test(name)) headers[name] = await keep(value);
    }
    widget.headers = headers;
  }
  return { widget, notice: inFile ? t(KEY_IN_FILE) : null };
}

/** "Prova": one fetch of the widget as typed, for the tile at `url` named `name`. */
export async function testWidget(url, name, send = invoke) {
  const output = byId('widget-test-result');
  const error = byId('widget-config-error');
  error.hidden = true;
  let widget;
  try {
    widget = typedWidget();
  } catch (problem) {
    error.textContent = problem.message;
    error.hidden = false;
    return;
  }
  if (widget === null) return;
  output.className = 'pending';
  output.textContent = t('Prova in corso…');
  try {
    const result = await send('test_widget', { widget: { id: 'test', url, name, widget } });
    const values = Array.isArray(result?.values) ? result.values : [];
    const shown = values.map((entry) => `${entry.label}: ${entry.value ?? '—'}`).join(' · ');
    output.className = result?.error ? 'failed' : 'passed';
    output.textContent = result?.error ? `${result.error}${shown ? ` (${shown})` : ''}` : shown;
  } catch (problem) {
    output.className = 'failed';
    output.textContent = String(problem);
  }
}

/** Forgets the presets asked for (for tests). */
export function resetWidgetEditor() {
  presets = [];
  presetsAsked = null;
  editedWidget = null;
}
