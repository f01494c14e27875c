// "Impostazioni…": the dialog holding the look settings (tile density, side panels, theme, text
// size), the language, the public address service and the web searches. A choice applies at once and is kept in the
// settings; the dialog has nothing to confirm.
import { th, t, translatable } from './i18n.js';
import { LOOK_SETTINGS, lookValue } from './look.js';
import { escapeHtml } from './format.js';
import { hideDialog, showDialog } from './modal-dialog.js';
import { errorText, showNotice } from './notice.js';
import { PUBLIC_ADDRESS_SERVICE_KEY, serviceFieldMarkup, validService } from './public-address.js';
import { mountWebSearchSettings, showWebSearches, webSearchFieldMarkup } from './web-search-settings.js';

const GROUPS = [
  {
    key: 'density',
    label: translatable('Dimensione dei pulsanti'),
    choices: [
      ['comfortable', translatable('Comodi')],
      ['compact', translatable('Compatti')],
      ['list', translatable('Elenco')],
    ],
  },
  {
    key: 'panels',
    label: translatable('Pannelli laterali'),
    choices: [
      ['visible', translatable('Visibili')],
      ['compact', translatable('Compatti')],
      ['hidden', translatable('Nascosti')],
    ],
  },
  {
    key: 'theme',
    label: translatable('Tema'),
    choices: [
      ['dark', translatable('Scuro')],
      ['light', translatable('Chiaro')],
      ['auto', translatable('Automatico')],
    ],
  },
  {
    key: 'textSize',
    label: translatable('Dimensione del testo'),
    choices: [
      ['auto', translatable('Sistema')],
      // A size: "90 %", written as the language writes percentages.
      ...['90', '100', '110', '125', '150'].map((size) => [size, () => t('{size} %', { size })]),
    ],
  },
  {
    key: 'language',
    label: translatable('Lingua'),
    // Each language is named in its own words, whatever the page's language.
    choices: [
      ['system', translatable('Come il sistema')],
      ['it', () => 'Italiano'], // i18n-ignore
      ['en', () => 'English'], // i18n-ignore
    ],
  },
];

// A choice's words: a text to translate, or a function that gives them.
const choiceText = (text) => (typeof text === 'function' ? text() : t(text));

// Closing the window hides it instead, the page staying loaded for the next summon (read by the
// native side at each close).
export const KEEP_RUNNING = 'keepRunning';
export const KEEP_RUNNING_LABEL = translatable('Resta attivo alla chiusura');
export const TOGGLE_COMMAND = 'quenzar-dashboard --toggle';

// The shortcut the desktop bound to "Mostra Quenzar", once it has said so.
let boundTrigger = null;

function summonNoteMarkup() {
  if (boundTrigger !== null) return th(boundShortcutText(boundTrigger));
  return th(
    'Per mostrare Quenzar con un tasto, associa il comando {command} a una scorciatoia nelle impostazioni della tastiera del desktop: mostra la finestra con la ricerca pronta, o la nasconde se è già davanti.',
  ).replace('{command}', `<code>${TOGGLE_COMMAND}</code>`);
}

function summonMarkup() {
  return (
    '<section class="setting-group setting-summon" aria-labelledby="setting-summon-title">' +
    `<div class="field-label" id="setting-summon-title">${th('RICHIAMO RAPIDO')}</div>` +
    `<label class="setting-check"><input type="checkbox" id="setting-keep-running"><span>${th(KEEP_RUNNING_LABEL)}</span></label>` +
    `<p class="setting-note" id="setting-summon-note">${summonNoteMarkup()}</p>` +
    '</section>'
  );
}

/** What the dialog says once the desktop has bound "Mostra Quenzar" to `trigger`. */
export function boundShortcutText(trigger) {
  return t(
    'Quenzar si mostra con la scorciatoia globale «Mostra Quenzar»: {trigger}. La puoi cambiare nelle impostazioni del desktop.',
    { trigger },
  );
}

// The desktop's shortcuts portal bound the summon: the advice to bind a command gives way, also in
// the dialog drawn again in another language.
globalThis.window?.addEventListener('quenzar:summon-shortcut', (event) => {
  const trigger = event.detail?.trigger;
  if (typeof trigger !== 'string' || trigger === '') return;
  boundTrigger = trigger;
  const note = document.getElementById('setting-summon-note');
  if (note) note.textContent = boundShortcutText(trigger);
});

let settings = null;
// Where the focus was before the dialog opened: it goes back there when the dialog closes.
let returnFocus = null;

const backdrop = () => document.getElementById('settings-backdrop');

function groupMarkup({ key, label, choices }) {
  const options = choices
    .map(
      ([value, text]) =>
        `<label class="setting-choice"><input type="radio" name="setting-${key}" value="${value}"><span>${escapeHtml(choiceText(text))}</span></label>`,
    )
    .join('');
  return `<fieldset class="setting-group" data-setting="${key}"><legend class="field-label">${escapeHtml(t(label).toUpperCase())}</legend><div class="setting-choices">${options}</div></fieldset>`;
}

export function settingsDialogMarkup() {
  return (
    '<dialog class="modal-backdrop settings-backdrop" id="settings-backdrop" aria-labelledby="settings-title" hidden>' +
    '<section class="modal settings-modal">' +
    `<button class="modal-close" id="settings-close" type="button" aria-label="${th('Chiudi')}">×</button>` +
    `<div class="modal-kicker">${th('PREFERENZE')}</div>` +
    `<h3 id="settings-title">${th('Impostazioni')}</h3>` +
    `<p class="modal-sub">${th('Le scelte valgono subito e restano per le prossime aperture.')}</p>` +
    GROUPS.map(groupMarkup).join('') +
    serviceFieldMarkup() +
    webSearchFieldMarkup() +
    summonMarkup() +
    '</section>' +
    '</dialog>'
  );
}

function showChoices() {
  const keepRunning = backdrop().querySelector('#setting-keep-running');
  if (keepRunning) keepRunning.checked = settings.get(KEEP_RUNNING, false) === true;
  for (const { key } of GROUPS) {
    const value = lookValue(settings, key);
    for (const input of backdrop().querySelectorAll(`input[name="setting-${key}"]`)) {
      input.checked = input.value === value;
    }
  }
  const service = backdrop().querySelector('#setting-public-address-service');
  if (service) service.value = settings.get(PUBLIC_ADDRESS_SERVICE_KEY, '');
  if (backdrop().querySelector('#setting-web')) showWebSearches(backdrop(), settings);
}

export function isSettingsDialogOpen() {
  const element = backdrop();
  return element !== null && !element.hidden;
}

export function openSettingsDialog() {
  const element = backdrop();
  if (!element || settings === null) return;
  returnFocus = document.activeElement;
  showChoices();
  showDialog(element);
  element.querySelector('input:checked')?.focus();
}

export function closeSettingsDialog() {
  const element = backdrop();
  if (!element || element.hidden) return;
  hideDialog(element);
  if (returnFocus instanceof HTMLElement && returnFocus.isConnected) returnFocus.focus();
  returnFocus = null;
}

/** Wires the dialog built with the page to `userSettings`. */
export function mountSettingsDialog(userSettings) {
  settings = userSettings;
  const element = backdrop();
  if (!element) return;
  let pressedOnBackdrop = false;
  element.addEventListener('pointerdown', (event) => {
    pressedOnBackdrop = event.target === element;
  });
  element.addEventListener('click', (event) => {
    const pressed = pressedOnBackdrop;
    pressedOnBackdrop = false;
    if ((event.target === element && pressed) || event.target.closest?.('#settings-close')) closeSettingsDialog();
  });
  mountWebSearchSettings(element, settings);
  element.addEventListener('change', (event) => {
    const input = event.target;
    if (input.closest?.('#setting-web')) return;
    if (input.id === 'setting-keep-running') {
      settings
        .set(KEEP_RUNNING, input.checked)
        .catch((error) => showNotice(t('Impostazioni non salvate: {error}', { error: errorText(error) })));
      return;
    }
    if (input.id === 'setting-public-address-service') {
      const value = input.value.trim();
      if (!validService(value)) {
        showNotice(t('Il servizio deve essere un indirizzo http o https'));
        return;
      }
      settings
        .set(PUBLIC_ADDRESS_SERVICE_KEY, value)
        .catch((error) => showNotice(t('Impostazioni non salvate: {error}', { error: errorText(error) })));
      return;
    }
    const group = input.closest?.('[data-setting]');
    if (!group || !input.checked) return;
    const key = group.dataset.setting;
    if (!LOOK_SETTINGS[key].values.includes(input.value)) return;
    // A choice that cannot be kept still applies for this session.
    settings
      .set(key, input.value)
      .catch((error) => showNotice(t('Impostazioni non salvate: {error}', { error: errorText(error) })));
  });
  element.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape') return;
    event.stopPropagation();
    closeSettingsDialog();
  });
}
