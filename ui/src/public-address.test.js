import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { validService } from './public-address.js';
import { closeSettingsDialog, openSettingsDialog } from './settings-dialog.js';
import { createSettings } from './settings.js';
import { installBridge, settle } from './testing/page-kit.js';
import { mountPage as mount } from './page.js';
import { createStore } from './store.js';

const $ = (selector) => document.querySelector(selector);

describe('the public address', () => {
  let calls;
  let answer;
  let settings;
  let saved;

  beforeEach(() => {
    answer = () => '203.0.113.7';
    saved = [];
    calls = installBridge({
      get_public_address: () => answer(),
      save_settings: ({ settings: values }) => {
        saved.push(values);
        return null;
      },
    });
    document.body.innerHTML = '<div id="app"></div>';
    settings = createSettings();
    settings.load({});
    mount($('#app'), createStore(), [], settings);
  });
  afterEach(() => closeSettingsDialog());

  const asked = () => calls.filter((call) => call.command === 'get_public_address');

  test('is never asked by itself, and once per press of the button', async () => {
    await settle();
    expect(asked()).toHaveLength(0);
    expect($('#public-address').hidden).toBe(true);
    $('#public-address-button').click();
    await settle();
    expect(asked()).toHaveLength(1);
    expect($('#public-address').hidden).toBe(false);
    expect($('#public-address').textContent).toBe('203.0.113.7');
    expect($('#public-address-button').textContent).toBe('Aggiorna');
  });

  test('a failure says so, with the reason in the tooltip', async () => {
    answer = () => {
      throw 'Connessione rifiutata';
    };
    $('#public-address-button').click();
    await settle();
    expect($('#public-address').textContent).toBe('Non disponibile');
    expect($('#public-address').title).toBe('Connessione rifiutata');
    expect($('#public-address').classList.contains('failed')).toBe(true);
  });

  test('the service is kept in the preferences; an address that is not http or https is refused', async () => {
    openSettingsDialog();
    const field = $('#setting-public-address-service');
    expect(field.value).toBe('');
    field.value = 'ftp://ip.example.invalid/';
    field.dispatchEvent(new Event('change', { bubbles: true }));
    await settle();
    expect(saved).toEqual([]);
    field.value = ' https://ip.example.invalid/ ';
    field.dispatchEvent(new Event('change', { bubbles: true }));
    await settle();
    expect(saved).toEqual([{ publicAddressService: 'https://ip.example.invalid/' }]);
  });

  test.each([
    ['', true],
    ['https://api.ipify.org', true],
    ['http://192.168.1.1:8080/ip', true],
    ['ftp://example.invalid/', false],
    ['javascript:alert(1)', false],
    ['not a url', false],
  ])('%j is a valid service: %s', (text, valid) => {
    expect(validService(text)).toBe(valid);
  });
});
