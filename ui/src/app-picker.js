// The installed applications inside the editor, for tiles of the kind "app". The list is asked of
// the native side at most once per opening of the editor, never while typing: it is megabytes of
// icons. What came last is kept and shown at once the next time, while a fresh copy is on its way.
import { invoke } from './bridge.js';
import { escapeHtml } from './format.js';
import { th, translatable } from './i18n.js';
import { setTabStop } from './roving-focus.js';

const LOADING_TEXT = translatable('Caricamento delle applicazioni…');
const FAILURE_TEXT = translatable('Elenco delle applicazioni non disponibile');
const EMPTY_TEXT = translatable('Nessuna applicazione trovata');

export const APP_CHOICE = '.app-choice';

// null until a list has arrived.
let applications = null;
let failed = false;
let request = null;
// Whether this opening of the editor has asked for the list already.
let askedThisOpening = false;

const byId = (id) => document.getElementById(id);

function text(value) {
  return typeof value === 'string' ? value : '';
}

// Letter case and accents do not count: "calc" finds "Calcolatrice", "editor" finds "Éditeur".
function folded(value) {
  return value.normalize('NFD').replace(/\p{M}/gu, '').toLocaleLowerCase();
}

const haystacks = new WeakMap();

function haystackOf(entry) {
  let haystack = haystacks.get(entry);
  if (haystack === undefined) {
    haystack = folded(`${text(entry.name)} ${text(entry.id)}`);
    haystacks.set(entry, haystack);
  }
  return haystack;
}

// Only entries the page can show: an id and a name, an icon that is a PNG data URL or none.
function usableList(list) {
  if (!Array.isArray(list)) return [];
  return list.filter((entry) => entry && typeof entry === 'object' && text(entry.id) !== '' && text(entry.name) !== '');
}

/** The entries of `list` whose name or desktop id holds every word of `query`, in list order. */
export function matchApplications(query, list) {
  const words = folded(text(query)).split(/\s+/).filter(Boolean);
  return usableList(list).filter((entry) => words.every((word) => haystackOf(entry).includes(word)));
}

export function isApplicationIcon(icon) {
  return typeof icon === 'string' && icon.startsWith('data:image/png;base64,');
}

function choiceMarkup(entry) {
  const id = escapeHtml(entry.id);
  const name = escapeHtml(entry.name);
  const icon = isApplicationIcon(entry.icon)
    ? `<img src="${escapeHtml(entry.icon)}" alt="" loading="lazy">`
    : '<span class="app-glyph" aria-hidden="true">⌘</span>';
  return `<button class="app-choice" type="button" tabindex="-1" data-app-id="${id}" title="${name}">${icon}<span>${name}</span></button>`;
}

function statusMarkup(message) {
  return `<p class="app-picker-status">${th(message)}</p>`;
}

// The buttons made for a list, by desktop id, reused while the list stays the same; a keystroke
// only picks and orders existing buttons.
let choiceElements = new Map();
let choicesOf = null;

function choicesFor(entries) {
  if (choicesOf !== applications) {
    const previous = choiceElements;
    choiceElements = new Map();
    choicesOf = applications;
    // An entry that has not changed keeps its button, and its decoded icon.
    for (const entry of usableList(applications)) {
      const old = previous.get(entry.id);
      if (old && old.name === entry.name && old.icon === entry.icon) choiceElements.set(entry.id, old);
    }
  }
  const missing = entries.filter((entry) => !choiceElements.has(entry.id));
  if (missing.length > 0) {
    const holder = document.createElement('div');
    holder.innerHTML = missing.map(choiceMarkup).join('');
    missing.forEach((entry, i) =>
      choiceElements.set(entry.id, { name: entry.name, icon: entry.icon, element: holder.children[i] }),
    );
  }
  return entries.map((entry) => choiceElements.get(entry.id).element);
}

/** Marks the choice whose desktop id is `id` (the target the editor holds), and only that one. */
export function markApplicationChoice(id) {
  for (const choice of document.querySelectorAll('.app-choice')) {
    choice.classList.toggle('selected', choice.getAttribute('data-app-id') === id);
  }
}

function currentTarget() {
  return byId('item-target')?.value.trim() ?? '';
}

/** Shows the choices for what the search field holds, or where the list stands. */
export function renderApplications() {
  const picker = byId('app-picker');
  if (!picker) return;
  const count = byId('app-count');
  if (applications === null) {
    picker.innerHTML = statusMarkup(failed ? FAILURE_TEXT : LOADING_TEXT);
    picker.setAttribute('aria-busy', String(!failed));
    if (count) count.textContent = '';
    return;
  }
  picker.removeAttribute('aria-busy');
  if (count) count.textContent = String(usableList(applications).length);
  const matches = matchApplications(byId('app-search')?.value ?? '', applications);
  if (matches.length === 0) picker.innerHTML = statusMarkup(EMPTY_TEXT);
  else picker.replaceChildren(...choicesFor(matches));
  markApplicationChoice(currentTarget());
  setTabStop(picker, APP_CHOICE);
}

/** Asks the native side for the list, once at a time; resolves when it has answered. */
export function refreshApplications() {
  if (request) return request;
  request = invoke('list_applications', {})
    .then(
      (list) => {
        applications = usableList(list);
        failed = false;
      },
      () => {
        // A list shown before stays; without one the picker says it has none.
        failed = true;
      },
    )
    .finally(() => {
      request = null;
      renderApplications();
    });
  return request;
}

export function appPickerMarkup() {
  return (
    '<div class="app-section" id="app-section">' +
    `<label class="field-label" for="app-search">${th('APPLICAZIONI INSTALLATE')} <span id="app-count"></span></label>` +
    '<input id="app-search" class="text-field app-search" type="search" ' +
    `placeholder="${th('Cerca tra le applicazioni installate…')}" autocomplete="off">` +
    `<div class="app-picker" id="app-picker" role="list">${statusMarkup(LOADING_TEXT)}</div>` +
    '</div>'
  );
}

/** A new opening of the editor: the search starts empty and the list is asked for again once. */
export function resetAppPicker() {
  askedThisOpening = false;
  const search = byId('app-search');
  if (search) search.value = '';
}

/** Shows or hides the picker; the first showing in an opening fetches the list. */
export function showAppPicker(visible) {
  const section = byId('app-section');
  if (!section) return;
  section.hidden = !visible;
  if (!visible) return;
  renderApplications();
  if (!askedThisOpening) {
    askedThisOpening = true;
    refreshApplications();
  }
}

/** The installed applications as last listed, or null before a list has arrived. */
export function installedApplications() {
  return applications;
}

export function findApplication(id) {
  return usableList(applications).find((entry) => entry.id === id) ?? null;
}

// For the tests of the page: forgets the list as if the page had just started.
export function forgetApplications() {
  applications = null;
  failed = false;
  request = null;
  askedThisOpening = false;
  choiceElements = new Map();
  choicesOf = null;
}
