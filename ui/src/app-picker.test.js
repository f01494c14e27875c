import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { forgetApplications, matchApplications } from './app-picker.js';
import { closeEditor, openEditor, selectIcon, uploadIcon } from './editor.js';
import { currentStore, installBridge, item, mountPage, savedItems, settle } from './testing/page-kit.js';

const $ = (id) => document.getElementById(id);
const backdrop = () => $('modal-backdrop');

const CALC_ICON = 'data:image/png;base64,Q0FMQw==';
const TERM_ICON = 'data:image/png;base64,VEVSTQ==';
const APPLICATIONS = [
  { id: 'org.gnome.Calculator.desktop', name: 'Calcolatrice', icon: CALC_ICON },
  { id: 'org.gnome.Evince.desktop', name: 'Visualizzatore di documenti', icon: null },
  { id: 'fr.example.Editeur.desktop', name: 'Éditeur <rapide>', icon: null },
  { id: 'xterm.desktop', name: 'XTerm', icon: TERM_ICON },
];

const shownIds = () => [...document.querySelectorAll('#app-picker .app-choice')].map((c) => c.dataset.appId);
const statusText = () => document.querySelector('#app-picker .app-picker-status')?.textContent ?? null;
const markedApps = () => [...document.querySelectorAll('.app-choice.selected')].map((c) => c.dataset.appId);

function search(text) {
  $('app-search').value = text;
  $('app-search').dispatchEvent(new Event('input', { bubbles: true }));
}

function clickChoice(id) {
  document.querySelector(`.app-choice[data-app-id="${id}"]`).click();
}

describe('matchApplications', () => {
  test.each([
    ['', APPLICATIONS.map((a) => a.id)],
    ['calc', ['org.gnome.Calculator.desktop']],
    ['EDITEUR', ['fr.example.Editeur.desktop']],
    ['éditeur', ['fr.example.Editeur.desktop']],
    ['gnome doc', ['org.gnome.Evince.desktop']],
    ['  xterm  ', ['xterm.desktop']],
    ['nessuna', []],
  ])('%j finds %j', (query, ids) => {
    expect(matchApplications(query, APPLICATIONS).map((a) => a.id)).toEqual(ids);
  });

  test('entries without an id or a name, and lists that are not lists, give nothing', () => {
    expect(matchApplications('', [null, 3, { id: 'x.desktop' }, { name: 'Y' }, APPLICATIONS[0]])).toEqual([
      APPLICATIONS[0],
    ]);
    expect(matchApplications('', { length: 2 })).toEqual([]);
  });
});

describe('installed applications in the editor', () => {
  let calls;
  let answer;

  beforeEach(() => {
    forgetApplications();
    answer = () => APPLICATIONS;
    calls = installBridge({ list_applications: () => answer() });
  });

  afterEach(() => {
    closeEditor();
  });

  const listRequests = () => calls.filter((call) => call.command === 'list_applications').length;

  test('an application tile shows the list, loading first, then every entry with its icon and name', async () => {
    let resolve;
    answer = () => new Promise((done) => (resolve = done));
    mountPage([]);
    openEditor();
    expect($('app-section').hidden).toBe(false);
    expect(statusText()).toBe('Caricamento delle applicazioni…');
    // Typing goes on while the list is on its way.
    $('item-title').value = 'Mia';
    resolve(APPLICATIONS);
    await settle();
    expect(shownIds()).toEqual(APPLICATIONS.map((a) => a.id));
    expect($('app-count').textContent).toBe('4');
    const calc = document.querySelector('.app-choice[data-app-id="org.gnome.Calculator.desktop"]');
    expect([calc.querySelector('img').getAttribute('src'), calc.textContent]).toEqual([CALC_ICON, 'Calcolatrice']);
    // Names are text, not markup.
    const editeur = document.querySelector('.app-choice[data-app-id="fr.example.Editeur.desktop"]');
    expect([editeur.querySelector('img'), editeur.textContent.endsWith('Éditeur <rapide>')]).toEqual([null, true]);
    expect($('item-title').value).toBe('Mia');
  });

  test.each(['url', 'document'])('kind %s hides the list and does not ask for it', (kind) => {
    mountPage([item('a', { kind, target: 'https://example.org' })]);
    openEditor(currentStore().state.items[0]);
    expect($('app-section').hidden).toBe(true);
    expect(listRequests()).toBe(0);
    document.querySelector('.kind-switch [data-kind="app"]').click();
    expect($('app-section').hidden).toBe(false);
    expect(listRequests()).toBe(1);
  });

  test('the list is asked for once per opening, and the last one is shown at once the next time', async () => {
    mountPage([]);
    openEditor();
    await settle();
    document.querySelector('.kind-switch [data-kind="url"]').click();
    document.querySelector('.kind-switch [data-kind="app"]').click();
    search('c');
    search('ca');
    expect(listRequests()).toBe(1);
    closeEditor();
    answer = () => new Promise(() => {});
    openEditor();
    expect(listRequests()).toBe(2);
    expect(shownIds()).toEqual(APPLICATIONS.map((a) => a.id));
  });

  test('searching filters the choices; an empty result says so; the search starts empty each time', async () => {
    mountPage([]);
    openEditor();
    await settle();
    search('term');
    expect(shownIds()).toEqual(['xterm.desktop']);
    search('zzz');
    expect([shownIds(), statusText()]).toEqual([[], 'Nessuna applicazione trovata']);
    closeEditor();
    openEditor();
    expect([$('app-search').value, shownIds().length]).toEqual(['', 4]);
  });

  test('a list that cannot be had says so, and the rest of the editor still works', async () => {
    answer = () => {
      throw 'Elenco delle applicazioni non disponibile';
    };
    mountPage([]);
    openEditor();
    await settle();
    expect([statusText(), shownIds()]).toEqual(['Elenco delle applicazioni non disponibile', []]);
    $('item-title').value = 'A mano';
    $('item-target').value = '/usr/bin/xterm';
    $('save-item').click();
    await settle();
    expect(savedItems(calls)[0]).toMatchObject({ title: 'A mano', target: '/usr/bin/xterm', kind: 'app' });
  });

  test('a failed refresh keeps the list shown before', async () => {
    mountPage([]);
    openEditor();
    await settle();
    closeEditor();
    answer = () => {
      throw 'no';
    };
    openEditor();
    await settle();
    expect(shownIds()).toEqual(APPLICATIONS.map((a) => a.id));
  });

  test('choosing fills an empty name, sets the desktop id, takes the icon and marks the choice', async () => {
    mountPage([]);
    openEditor();
    await settle();
    selectIcon('heart');
    clickChoice('org.gnome.Calculator.desktop');
    expect([$('item-title').value, $('item-target').value, backdrop().dataset.icon]).toEqual([
      'Calcolatrice',
      'org.gnome.Calculator.desktop',
      CALC_ICON,
    ]);
    expect(markedApps()).toEqual(['org.gnome.Calculator.desktop']);
    expect(document.querySelectorAll('.icon-choice.selected').length).toBe(0);

    // Another choice keeps the name the user has, and an application without an icon does not keep
    // the previous one's.
    clickChoice('org.gnome.Evince.desktop');
    expect([$('item-title').value, $('item-target').value, backdrop().dataset.icon]).toEqual([
      'Calcolatrice',
      'org.gnome.Evince.desktop',
      'star',
    ]);
    expect(markedApps()).toEqual(['org.gnome.Evince.desktop']);

    $('save-item').click();
    await settle();
    expect(savedItems(calls)[0]).toMatchObject({
      title: 'Calcolatrice',
      target: 'org.gnome.Evince.desktop',
      kind: 'app',
      icon: 'star',
    });
  });

  test('the icon chosen by hand stays when the application has none', async () => {
    mountPage([]);
    openEditor();
    await settle();
    selectIcon('heart');
    clickChoice('org.gnome.Evince.desktop');
    expect(backdrop().dataset.icon).toBe('heart');
  });

  test('the mark follows the target: an edited tile shows its application, typing moves the mark', async () => {
    mountPage([item('a', { target: 'xterm.desktop', icon: TERM_ICON })]);
    openEditor(currentStore().state.items[0]);
    await settle();
    expect(markedApps()).toEqual(['xterm.desktop']);
    $('item-target').value = '/usr/bin/xterm';
    $('item-target').dispatchEvent(new Event('input', { bubbles: true }));
    expect(markedApps()).toEqual([]);
  });

  test('an uploaded icon leaves the chosen application marked', async () => {
    installBridge({
      list_applications: () => APPLICATIONS,
      'plugin:dialog|open': () => '/home/u/logo.png',
      read_local_image: () => 'data:image/png;base64,AAAA',
    });
    mountPage([]);
    openEditor();
    await settle();
    clickChoice('xterm.desktop');
    await uploadIcon();
    expect([backdrop().dataset.icon, markedApps()]).toEqual(['data:image/png;base64,AAAA', ['xterm.desktop']]);
  });

  test('a name longer than the field is cut to its 36 characters', async () => {
    answer = () => [{ id: 'long.desktop', name: 'Un nome di applicazione molto più lungo del campo', icon: null }];
    mountPage([]);
    openEditor();
    await settle();
    clickChoice('long.desktop');
    expect($('item-title').value).toBe('Un nome di applicazione molto più lu');
  });
});
