// The network panel's "Indirizzo pubblico": the address the internet sees, asked only when the
// user presses the button (one request, to the service saved in the preferences), never by itself.
import { invoke } from './bridge.js';
import { escapeHtml } from './format.js';
import { t, th } from './i18n.js';
import { errorText } from './notice.js';

export const PUBLIC_ADDRESS_SERVICE_KEY = 'publicAddressService';
export const DEFAULT_PUBLIC_ADDRESS_SERVICE = 'https://api.ipify.org';

export function publicAddressMarkup() {
  return (
    `<div class="network-public"><span>${th('IP PUBBLICO')}</span>` +
    `<button id="public-address-button" type="button">${th('Mostra indirizzo pubblico')}</button>` +
    '<b id="public-address" hidden></b></div>'
  );
}

/** A service address the preference may hold: http or https, or empty for the default. */
export function validService(text) {
  const value = String(text ?? '').trim();
  if (value === '') return true;
  try {
    const url = new URL(value);
    return (url.protocol === 'http:' || url.protocol === 'https:') && url.hostname !== '';
  } catch {
    return false;
  }
}

/** Asks once per press; shows the address or why there is none. */
export function mountPublicAddress(root = document) {
  const button = root.querySelector('#public-address-button');
  const shown = root.querySelector('#public-address');
  if (!button || !shown) return;
  button.addEventListener('click', async () => {
    if (button.disabled) return;
    button.disabled = true;
    button.textContent = t('Richiesta in corso…');
    try {
      const address = await invoke('get_public_address', {});
      shown.textContent = String(address);
      shown.title = '';
      shown.classList.remove('failed');
    } catch (error) {
      shown.textContent = t('Non disponibile');
      shown.title = errorText(error);
      shown.classList.add('failed');
    }
    shown.hidden = false;
    button.disabled = false;
    button.textContent = t('Aggiorna');
  });
}

/** The preference's field in the settings dialog. */
export function serviceFieldMarkup() {
  return (
    '<fieldset class="setting-group" data-setting-text="publicAddressService">' +
    `<legend class="field-label">${th("SERVIZIO PER L'INDIRIZZO PUBBLICO")}</legend>` +
    `<input class="field-input" id="setting-public-address-service" type="url" spellcheck="false" placeholder="${escapeHtml(DEFAULT_PUBLIC_ADDRESS_SERVICE)}">` +
    '</fieldset>'
  );
}
