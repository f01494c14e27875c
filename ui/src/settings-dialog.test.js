import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { closeSettingsDialog, isSettingsDialogOpen, openSettingsDialog } from './settings-dialog.js';
import { createSettings } from './settings.js';
import { installBridge, settle } from './testing/page-kit.js';
import { mountPage as mount } from './page.js';
import { createStore } from './store.js';

const $ = (selector) => document.querySelector(selector);
const checked = () => [...document.querySelectorAll('#settings-backdrop input:checked')].map((input) => input.value);

describe('settings dialog', () => {
  let settings;
  beforeEach(() => {
    installBridge({ save_settings: () => null });
    document.body.innerHTML = '<div id="app"></div>';
    settings = createSettings();
    settings.load({ density: 'list', theme: 'auto', panels: 'nonsense' });
    mount($('#app'), createStore(), [], settings);
  });
  afterEach(() => closeSettingsDialog());

  test('holds the look settings with their choices, in order, and the public address service', () => {
    const groups = [...document.querySelectorAll('#settings-backdrop fieldset')].map((group) => [
      group.querySelector('legend').textContent,
      [...group.querySelectorAll('label')].map((label) => label.textContent),
    ]);
    expect(groups).toEqual([
      ['DIMENSIONE DEI PULSANTI', ['Comodi', 'Compatti', 'Elenco']],
      ['PANNELLI LATERALI', ['Visibili', 'Compatti', 'Nascosti']],
      ['TEMA', ['Scuro', 'Chiaro', 'Automatico']],
      ['DIMENSIONE DEL TESTO', ['Sistema', '90 %', '100 %', '110 %', '125 %', '150 %']],
      ['LINGUA', ['Come il sistema', 'Italiano', 'English']],
      ["SERVIZIO PER L'INDIRIZZO PUBBLICO", []],
      ['RICERCA SUL WEB', ['Motore predefinito']],
    ]);
  });

  test('opens on the current choices (defaults for values it does not know) with the focus inside', () => {
    $('#add').focus();
    openSettingsDialog();
    expect(isSettingsDialogOpen()).toBe(true);
    expect(checked()).toEqual(['list', 'visible', 'auto', 'auto', 'system']);
    expect($('#settings-backdrop').contains(document.activeElement)).toBe(true);
  });

  test.each([
    [
      'Escape',
      () =>
        $('#settings-backdrop input:checked').dispatchEvent(
          new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }),
        ),
    ],
    ['the close button', () => $('#settings-close').click()],
    [
      'a press and release on the backdrop',
      () => {
        $('#settings-backdrop').dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
        $('#settings-backdrop').click();
      },
    ],
  ])('%s closes it and gives the focus back', (_, close) => {
    $('#add').focus();
    openSettingsDialog();
    close();
    expect(isSettingsDialogOpen()).toBe(false);
    expect(document.activeElement).toBe($('#add'));
  });

  test('Ctrl+, opens it; with it open, Ctrl+Z is not the dashboard undo', () => {
    document.dispatchEvent(new KeyboardEvent('keydown', { key: ',', ctrlKey: true, bubbles: true }));
    expect(isSettingsDialogOpen()).toBe(true);
    const undo = new KeyboardEvent('keydown', { key: 'z', ctrlKey: true, bubbles: true, cancelable: true });
    document.dispatchEvent(undo);
    expect(undo.defaultPrevented).toBe(false);
  });

  test('a click on the backdrop that began inside the dialog keeps it open', () => {
    openSettingsDialog();
    $('#settings-title').dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
    $('#settings-backdrop').click();
    expect(isSettingsDialogOpen()).toBe(true);
  });
});

describe('keeping the program running when the window closes', () => {
  let saved;
  let settings;
  beforeEach(() => {
    saved = [];
    installBridge({ save_settings: ({ settings: values }) => saved.push(values) && null });
    document.body.innerHTML = '<div id="app"></div>';
    settings = createSettings();
    settings.load({});
    mount($('#app'), createStore(), [], settings);
  });
  afterEach(() => closeSettingsDialog());

  test('is off by default, and the switch keeps the choice', async () => {
    openSettingsDialog();
    const keepRunning = $('#setting-keep-running');
    expect(keepRunning.closest('label').textContent).toBe('Resta attivo alla chiusura');
    expect(keepRunning.checked).toBe(false);
    keepRunning.click();
    expect(settings.get('keepRunning', false)).toBe(true);
    await vi.waitFor(() => expect(saved.at(-1)).toMatchObject({ keepRunning: true }));
    closeSettingsDialog();
    openSettingsDialog();
    expect($('#setting-keep-running').checked).toBe(true);
  });

  test('says how to bind the summon to a key, until the desktop has bound one', () => {
    expect($('#setting-summon-note').textContent).toContain('quenzar-dashboard --toggle');
    window.dispatchEvent(new CustomEvent('quenzar:summon-shortcut', { detail: { trigger: 'Super+Spazio' } }));
    expect($('#setting-summon-note').textContent).toBe(
      'Quenzar si mostra con la scorciatoia globale «Mostra Quenzar»: Super+Spazio. La puoi cambiare nelle impostazioni del desktop.',
    );
  });
});

describe('web searches in the settings dialog', () => {
  let settings;
  let saves;
  const engines = () =>
    [...document.querySelectorAll('#setting-engines li')].map((row) => [
      row.querySelector('kbd').textContent,
      row.querySelector('.setting-engine-name').textContent,
      row.querySelector('.setting-engine-remove') !== null,
    ]);
  const choices = () => [...document.querySelectorAll('#setting-web-default option')].map((option) => option.value);
  const error = () => ($('#setting-engine-error').hidden ? null : $('#setting-engine-error').textContent);

  function fill(name, keyword, address) {
    $('#setting-engine-name').value = name;
    $('#setting-engine-keyword').value = keyword;
    $('#setting-engine-address').value = address;
  }

  beforeEach(() => {
    installBridge({});
    saves = [];
    document.body.innerHTML = '<div id="app"></div>';
    settings = createSettings({ save: (values) => saves.push(values) });
    settings.load({
      webSearches: [{ name: 'Wiki inglese', keyword: 'we', address: 'https://en.wikipedia.org/?search=%s' }],
    });
    mount($('#app'), createStore(), [], settings);
    openSettingsDialog();
  });
  afterEach(() => closeSettingsDialog());

  test("lists the built-in engines and the user's, DuckDuckGo chosen by default", () => {
    expect(engines()).toEqual([
      ['g', 'Google', false],
      ['d', 'DuckDuckGo', false],
      ['w', 'Wikipedia', false],
      ['yt', 'YouTube', false],
      ['we', 'Wiki inglese', true],
    ]);
    expect(choices()).toEqual(['g', 'd', 'w', 'yt', 'we']);
    expect($('#setting-web-default').value).toBe('d');
  });

  test('choosing the default engine keeps it', async () => {
    $('#setting-web-default').value = 'we';
    $('#setting-web-default').dispatchEvent(new Event('change', { bubbles: true }));
    await settle();
    expect(saves.at(-1).webSearchDefault).toBe('we');
  });

  test.each([
    ['an address without %s', ['Prova', 'p', 'https://cerca.invalid/'], "L'indirizzo deve contenere %s"],
    ['an address that is not http', ['Prova', 'p', 'ftp://cerca.invalid/%s'], "L'indirizzo deve essere http o https"],
    [
      'a keyword of two words',
      ['Prova', 'p q', 'https://cerca.invalid/?q=%s'],
      'La parola chiave deve essere una sola parola, senza spazi',
    ],
    ['a keyword already used', ['Prova', 'WE', 'https://cerca.invalid/?q=%s'], 'La parola chiave «WE» è già usata'],
    ['no name', ['', 'p', 'https://cerca.invalid/?q=%s'], 'Il nome non può essere vuoto'],
  ])('%s is refused and said why, nothing kept', async (_, fields, text) => {
    fill(...fields);
    $('#setting-engine-add').click();
    await settle();
    expect(error()).toBe(text);
    expect(saves).toEqual([]);
    expect($('#setting-engine-name').value).toBe(fields[0]);
  });

  test('a valid engine is added (Enter in a field adds too), kept and listed; Rimuovi takes it away', async () => {
    fill('Sbagliato', 'p', 'https://cerca.invalid/');
    $('#setting-engine-add').click();
    fill(' Prova ', 'p', 'https://cerca.invalid/?q=%s');
    $('#setting-engine-address').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await settle();
    expect(error()).toBe(null);
    expect(saves.at(-1).webSearches).toEqual([
      { name: 'Wiki inglese', keyword: 'we', address: 'https://en.wikipedia.org/?search=%s' },
      { name: 'Prova', keyword: 'p', address: 'https://cerca.invalid/?q=%s' },
    ]);
    expect(engines().at(-1)).toEqual(['p', 'Prova', true]);
    expect(choices()).toContain('p');
    expect($('#setting-engine-name').value).toBe('');
    document.querySelector('.setting-engine-remove[data-keyword="we"]').click();
    await settle();
    expect(saves.at(-1).webSearches).toEqual([{ name: 'Prova', keyword: 'p', address: 'https://cerca.invalid/?q=%s' }]);
    expect(engines().map(([keyword]) => keyword)).toEqual(['g', 'd', 'w', 'yt', 'p']);
  });
});
