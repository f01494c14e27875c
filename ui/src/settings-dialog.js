// "Impostazioni…": the dialog holding the look settings (tile density, side panels, theme), the
// public address service and the web searches. A choice applies at once and is kept in the
// settings; the dialog has nothing to confirm.
import { LOOK_SETTINGS, lookValue } from './look.js';
import { hideDialog, showDialog } from './modal-dialog.js';
import { errorText, showNotice } from './notice.js';
import { PUBLIC_ADDRESS_SERVICE_KEY, serviceFieldMarkup, validService } from './public-address.js';
import { mountWebSearchSettings, showWebSearches, webSearchFieldMarkup } from './web-search-settings.js';

const GROUPS = [
  {
    key: 'density',
    label: 'Dimensione dei pulsanti',
    choices: [
      ['comfortable', 'Comodi'],
      ['compact', 'Compatti'],
      ['list', 'Elenco'],
    ],
  },
  {
    key: 'panels',
    label: 'Pannelli laterali',
    choices: [
      ['visible', 'Visibili'],
      ['compact', 'Compatti'],
      ['hidden', 'Nascosti'],
    ],
  },
  {
    key: 'theme',
    label: 'Tema',
    choices: [
      ['dark', 'Scuro'],
      ['light', 'Chiaro'],
      ['auto', 'Automatico'],
    ],
  },
  {
    key: 'textSize',
    label: 'Dimensione del testo',
    choices: [
      ['auto', 'Sistema'],
      ['90', '90 %'],
      ['100', '100 %'],
      ['110', '110 %'],
      ['125', '125 %'],
      ['150', '150 %'],
    ],
  },
];

// Closing the window hides it instead, the page staying loaded for the next summon (read by the
// native side at each close).
export const KEEP_RUNNING = 'keepRunning';
export const KEEP_RUNNING_LABEL = 'Resta attivo alla chiusura';
export const TOGGLE_COMMAND = 'quenzar-dashboard --toggle';

function summonMarkup() {
  return (
    '<section class="setting-group setting-summon" aria-labelledby="setting-summon-title">' +
    '<div class="field-label" id="setting-summon-title">RICHIAMO RAPIDO</div>' +
    `<label class="setting-check"><input type="checkbox" id="setting-keep-running"><span>${KEEP_RUNNING_LABEL}</span></label>` +
    '<p class="setting-note" id="setting-summon-note">Per mostrare Quenzar con un tasto, associa il comando ' +
    `<code>${TOGGLE_COMMAND}</code> a una scorciatoia nelle impostazioni della tastiera del desktop: ` +
    'mostra la finestra con la ricerca pronta, o la nasconde se è già davanti.</p>' +
    '</section>'
  );
}

/** What the dialog says once the desktop has bound "Mostra Quenzar" to `trigger`. */
export function boundShortcutText(trigger) {
  return `Quenzar si mostra con la scorciatoia globale «Mostra Quenzar»: ${trigger}. La puoi cambiare nelle impostazioni del desktop.`;
}

// The desktop's shortcuts portal bound the summon: the advice to bind a command gives way.
globalThis.window?.addEventListener('quenzar:summon-shortcut', (event) => {
  const trigger = event.detail?.trigger;
  const note = document.getElementById('setting-summon-note');
  if (note && typeof trigger === 'string' && trigger !== '') note.textContent = boundShortcutText(trigger);
});

let settings = null;
// Where the focus was before the dialog opened: it goes back there when the dialog closes.
let returnFocus = null;

const backdrop = () => document.getElementById('settings-backdrop');

function groupMarkup({ key, label, choices }) {
  const options = choices
    .map(
      ([value, text]) =>
        `<label class="setting-choice"><input type="radio" name="setting-${key}" value="${value}"><span>${text}</span></label>`,
    )
    .join('');
  return `<fieldset class="setting-group" data-setting="${key}"><legend class="field-label">${label.toUpperCase()}</legend><div class="setting-choices">${options}</div></fieldset>`;
}

export function settingsDialogMarkup() {
  return (
    '<dialog class="modal-backdrop settings-backdrop" id="settings-backdrop" aria-labelledby="settings-title" hidden>' +
    '<section class="modal settings-modal">' +
    '<button class="modal-close" id="settings-close" type="button" aria-label="Chiudi">×</button>' +
    '<div class="modal-kicker">PREFERENZE</div>' +
    '<h3 id="settings-title">Impostazioni</h3>' +
    '<p class="modal-sub">Le scelte valgono subito e restano per le prossime aperture.</p>' +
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
        .catch((error) => showNotice(`Impostazioni non salvate: ${errorText(error)}`));
      return;
    }
    if (input.id === 'setting-public-address-service') {
      const value = input.value.trim();
      if (!validService(value)) {
        showNotice('Il servizio deve essere un indirizzo http o https');
        return;
      }
      settings
        .set(PUBLIC_ADDRESS_SERVICE_KEY, value)
        .catch((error) => showNotice(`Impostazioni non salvate: ${errorText(error)}`));
      return;
    }
    const group = input.closest?.('[data-setting]');
    if (!group || !input.checked) return;
    const key = group.dataset.setting;
    if (!LOOK_SETTINGS[key].values.includes(input.value)) return;
    // A choice that cannot be kept still applies for this session.
    settings.set(key, input.value).catch((error) => showNotice(`Impostazioni non salvate: ${errorText(error)}`));
  });
  element.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape') return;
    event.stopPropagation();
    closeSettingsDialog();
  });
}
