// Type to launch: with no text field focused, typing opens the launcher field above the grid, and the
// grid shows only the tiles that fit what it holds, best first, followed by the installed
// applications that fit and have no tile yet. One result is highlighted; Up and Down move the
// highlight in grid order, Enter opens it as a click would (Shift+Enter adds a highlighted
// application as a tile), Escape or an empty field closes the launcher and gives the grid and the
// focus back. Ctrl+K and "/" open it empty.
import { installedApplications, isApplicationIcon, refreshApplications } from './app-picker.js';
import { invoke, openDocument, openLink } from './bridge.js';
import { answerFor, copyText } from './calculator.js';
import { DEFAULT_ICON, recordFrom, textOf } from './dashboard.js';
import { change } from './edits.js';
import { elementFromMarkup } from './element-from-markup.js';
import { escapeHtml } from './format.js';
import { t, th, tn, translatable } from './i18n.js';
import { directTarget, launcherResults } from './launcher-search.js';
import { errorText, showNotice } from './notice.js';
import { shortcutHandler } from './shortcuts.js';
import { DEFAULT_ENGINE_KEY, WEB_SEARCHES_KEY, isKeywordSearch, webResults } from './web-search.js';

const NAME_LENGTH = 36;
const ADD_LABEL = translatable('Aggiungi come pulsante');

let store = null;
let grid = null;
let gridElement = null;
let box = null;
let field = null;
let status = null;
// Where the focus was when the launcher opened: it goes back there when the launcher closes.
let focusBefore = null;
// The results shown: [{ element, record } | { element, application }] in grid order.
let results = [];
let current = -1;
// The query the results were found for.
let shownQuery = null;
// The elements marked as results, each with the order it was given.
let marked = new Map();
// The application results' elements, by desktop id, reused while the list stays the same.
let applicationElements = new Map();
let applicationsOf = null;
let unsubscribe = null;
// The "Apri <query>" result offered when nothing fits a query that reads as an address or a path.
let directElement = null;
// The tiles the launcher was opened on without a query (the services that do not answer): the grid
// shows only them, and typing searches among them. { ids: Set, label }
let scope = null;
// The answer to the query when it reads as a sum: the first result, taken by Enter until the arrows
// move to the tiles. { query, text, first }
let answer = null;
let answerElement = null;
// The user's preferences: the web search engines and the default one.
let settings = null;
// The web searches' elements by label and address, reused while the query shows them.
let webElements = new Map();

export function launcherMarkup() {
  return (
    '<div class="launcher" id="launcher-box" hidden>' +
    '<input id="launcher" class="launcher-field" type="text" autocomplete="off" spellcheck="false" ' +
    `aria-label="${th("Apri un pulsante o un'applicazione")}" ` +
    `placeholder="${th("Apri un pulsante o un'applicazione…")}" ` +
    'aria-describedby="launcher-status">' +
    '<button class="launcher-answer" id="launcher-answer" type="button" hidden></button>' +
    '<p class="launcher-status" id="launcher-status" aria-live="polite"></p>' +
    '</div>'
  );
}

export function isLauncherOpen() {
  return box !== null && !box.hidden;
}

function fitName(name) {
  return Array.from(textOf(name)).slice(0, NAME_LENGTH).join('');
}

function applicationMarkup(entry) {
  const name = escapeHtml(entry.name);
  const icon = isApplicationIcon(entry.icon)
    ? `<img src="${escapeHtml(entry.icon)}" alt="">`
    : '<span class="app-glyph" aria-hidden="true">⌘</span>';
  return (
    `<div class="tile launcher-app" data-app-id="${escapeHtml(entry.id)}" title="${name}">` +
    `<span class="tile-icon app">${icon}</span>` +
    `<span class="tile-title">${name}</span>` +
    `<span class="tile-type">${th('APPLICAZIONE INSTALLATA')}</span>` +
    `<button class="launcher-add" type="button" tabindex="-1" title="${th(ADD_LABEL)}" aria-label="${th(ADD_LABEL)}">＋</button>` +
    '</div>'
  );
}

function applicationElement(entry) {
  const installed = installedApplications();
  if (applicationsOf !== installed) {
    applicationElements = new Map();
    applicationsOf = installed;
  }
  let element = applicationElements.get(entry.id);
  if (element === undefined) {
    element = elementFromMarkup(applicationMarkup(entry));
    applicationElements.set(entry.id, element);
  }
  return element;
}

function directMarkup(query, direct) {
  const text = th('Apri {target}', { target: query });
  return (
    `<div class="tile launcher-app launcher-direct" title="${text}">` +
    `<span class="tile-icon app"><span class="app-glyph" aria-hidden="true">${direct.url ? '↗' : '→'}</span></span>` +
    `<span class="tile-title">${text}</span>` +
    `<span class="tile-type">${direct.url ? th('INDIRIZZO WEB') : th('PERCORSO')}</span>` +
    '</div>'
  );
}

// Nothing fits: a query that reads as an address or a path can still be opened as it stands.
function directPlaces(query) {
  const direct = directTarget(query);
  if (direct === null) return null;
  directElement?.remove();
  directElement = elementFromMarkup(directMarkup(query.trim(), direct));
  return { places: new Map([[directElement, '0']]), results: [{ element: directElement, direct }], more: 0 };
}

function webMarkup({ label }) {
  const text = escapeHtml(label);
  return (
    `<div class="tile launcher-web" title="${text}">` +
    '<span class="tile-icon app"><span class="app-glyph" aria-hidden="true">↗</span></span>' +
    `<span class="tile-title">${text}</span>` +
    `<span class="tile-type">${th('RICERCA SUL WEB')}</span>` +
    '</div>'
  );
}

// The web searches join the results around the rest: the keyword's engine before everything, the
// default engine after. Those no longer offered leave the grid with the other results' marks.
function addWebSearches(next) {
  const before = webElements;
  webElements = new Map();
  if (settings === null) return next;
  const { first, last } = webResults(
    field.value,
    settings.get(WEB_SEARCHES_KEY, []),
    settings.get(DEFAULT_ENGINE_KEY, ''),
  );
  const results = [];
  const places = new Map();
  const add = (result) => {
    places.set(result.element, String(results.length));
    results.push(result);
  };
  const web = (search) => {
    const key = `${search.label}\n${search.url}`;
    const element = before.get(key) ?? elementFromMarkup(webMarkup(search));
    webElements.set(key, element);
    add({ element, web: search });
  };
  if (first !== null) web(first);
  for (const result of next.results) add(result);
  if (last !== null) web(last);
  return { places, results, more: next.more, found: next.results.length };
}

function openWeb(search) {
  closeLauncher();
  openLink(search.url).catch((error) => showNotice(t('Impossibile aprire: {error}', { error: errorText(error) })));
}

function openDirect(direct) {
  closeLauncher();
  const opening = direct.url ? openLink(direct.url) : openDocument(direct.path);
  opening.catch((error) => showNotice(t('Impossibile aprire: {error}', { error: errorText(error) })));
}

function highlight(index) {
  const before = results[current]?.element;
  current = results.length === 0 ? -1 : Math.min(Math.max(index, 0), results.length - 1);
  const after = results[current]?.element;
  if (before === after) return;
  before?.classList.remove('launcher-current');
  after?.classList.add('launcher-current');
}

// Results shown at once: the best tiles and, after them, the best applications. A query that fits
// more says how many more; showing a thousand tiles for one letter helps nobody and would restyle
// every tile of a long grid at each keystroke.
export const MAX_TILE_RESULTS = 60;
export const MAX_APPLICATION_RESULTS = 12;

// Which element sits where for the query in the field: the tiles best first, then the applications.
function placesFor(found) {
  const places = new Map();
  const results = [];
  for (const record of found.tiles) {
    if (results.length === MAX_TILE_RESULTS) break;
    // A result far down the grid is shown at the top: it needs its contents.
    const element = grid.wholeTile(record.id);
    if (element === null) continue;
    places.set(element, String(results.length));
    results.push({ element, record });
  }
  for (const entry of found.applications.slice(0, MAX_APPLICATION_RESULTS)) {
    const element = applicationElement(entry);
    places.set(element, String(results.length));
    results.push({ element, application: entry });
  }
  const more =
    Math.max(0, found.tiles.length - MAX_TILE_RESULTS) +
    Math.max(0, found.applications.length - MAX_APPLICATION_RESULTS);
  return { places, results, more };
}

function statusText(shown, more) {
  if (shown === 0) return t('Nessun risultato');
  // Italian says it the same way for one more result; other languages need not.
  if (more <= 0) return '';
  return tn(
    'Altri {n} risultati: continua a scrivere per restringere',
    'Altri {n} risultati: continua a scrivere per restringere',
    more,
  );
}

function unmark(element) {
  element.classList.remove('launcher-match', 'launcher-current');
  if (element.classList.contains('launcher-app') || element.classList.contains('launcher-web')) {
    element.remove();
    return;
  }
  element.style.removeProperty('order');
  if (element.getAttribute('style') === '') element.removeAttribute('style');
}

// The tiles' and applications' marks and places for the query in the field; only what changed is
// written.
function show() {
  const found = scope ? scopedResults() : launcherResults(field.value, store.state.items, installedApplications());
  let next = placesFor(found);
  if (next.results.length === 0 && scope === null) next = directPlaces(field.value) ?? next;
  if (scope === null) next = addWebSearches(next);
  for (const [element] of marked) if (!next.places.has(element)) unmark(element);
  for (const [element, place] of next.places) {
    const before = marked.get(element);
    if (before === place) continue;
    if (before === undefined) element.classList.add('launcher-match');
    element.style.order = place;
    if (!element.isConnected) gridElement.append(element);
  }
  marked = next.places;
  // The same query shown again (the applications arrived, a tile changed) keeps the highlight where
  // the user moved it; a new query, or one whose highlight never left the first result (the web
  // search, while it was the only one), starts from its best result.
  const kept = field.value === shownQuery && current > 0 ? results[current]?.element : undefined;
  results[current]?.element.classList.remove('launcher-current');
  results = next.results;
  shownQuery = field.value;
  current = -1;
  const keptAt = results.findIndex((result) => result.element === kept);
  highlight(keptAt < 0 ? 0 : keptAt);
  // The web searches are offered for any query: the status speaks of the dashboard's own results.
  const own = next.found ?? results.length;
  status.textContent = scope && field.value.trim() === '' ? scope.label : statusText(own, next.more);
}

function scopedResults() {
  const items = store.state.items.filter((item) => scope.ids.has(item.id));
  const tiles = field.value.trim() === '' ? items : launcherResults(field.value, items, []).tiles;
  return { tiles, applications: [] };
}

/** Opens the launcher on the tiles `ids` alone, saying `label`; Escape gives the whole grid back. */
export function openLauncherOn(ids, label) {
  if (!box) return;
  scope = { ids: new Set(ids), label };
  if (isLauncherOpen()) field.value = '';
  openLauncher('');
}

function clearResults() {
  for (const [element] of marked) unmark(element);
  webElements = new Map();
  marked = new Map();
  results = [];
  current = -1;
  shownQuery = null;
}

/** Opens the launcher holding `text` (empty for Ctrl+K and "/") and moves the focus into it. */
export function openLauncher(text = '') {
  if (!box) return;
  if (!isLauncherOpen()) {
    const active = document.activeElement;
    focusBefore = active instanceof HTMLElement && active !== document.body ? active : null;
    box.hidden = false;
    // Once per opening, as the editor does: the list is kept, a fresh copy follows when it comes.
    refreshApplications().then(() => {
      if (isLauncherOpen() && field.value.trim() !== '') show();
    });
    field.value = text;
  } else {
    field.value += text;
  }
  field.focus();
  box.scrollIntoView?.({ block: 'nearest' });
  onQueryChanged();
}

/**
 * The launcher as a summon leaves it: focused, holding `text` when there is one (a query from the
 * desktop's search), else as it was with its text selected.
 */
export function holdLauncherQuery(text) {
  if (!box) {
    pendingQuery = text;
    return;
  }
  if (!isLauncherOpen()) openLauncher(text);
  else if (text !== '') {
    field.value = text;
    field.focus();
    onQueryChanged();
  } else {
    field.focus();
    field.select();
  }
}

// The window asks for the launcher (a summon, "Apri Quenzar" in the desktop's search), possibly
// before the launcher is mounted.
let pendingQuery = null;
globalThis.window?.addEventListener('quenzar:launcher-query', (event) => {
  const query = event.detail?.query;
  holdLauncherQuery(typeof query === 'string' ? query : '');
});

/** Closes the launcher: every tile shows again and the focus goes back where it was. */
export function closeLauncher() {
  if (!isLauncherOpen()) return;
  scope = null;
  clearResults();
  gridElement.classList.remove('launcher-filtering');
  box.hidden = true;
  field.value = '';
  showAnswer(null);
  status.textContent = '';
  const back = focusBefore;
  focusBefore = null;
  if (document.activeElement === field || document.activeElement === document.body) {
    if (back?.isConnected) back.focus();
    else field.blur();
  }
}

function showAnswer(next) {
  answer = next;
  answerElement.hidden = next === null;
  answerElement.textContent = next === null ? '' : `= ${next.text}`;
  answerElement.title = next === null ? '' : t('Invio copia il risultato');
  answerElement.classList.toggle('launcher-current', next?.first === true);
}

// A keyword query is a web search ("g 2+2" searches the sum): it is not asked about, and an empty
// question still cancels the one before.
function isKeywordQuery(query) {
  return settings !== null && isKeywordSearch(query, settings.get(WEB_SEARCHES_KEY, []));
}

function askAnswer() {
  const query = field.value.trim();
  if (answer !== null && answer.query !== query) showAnswer(null);
  answerFor(scope === null && isKeywordQuery(query) ? '' : query).then((text) => {
    if (!isLauncherOpen() || field.value.trim() !== query) return;
    showAnswer(text === null ? null : { query, text, first: true });
  });
}

function copyAnswer() {
  const { text } = answer;
  if (copyText(text)) showNotice(t('Copiato: {text}', { text }));
  else showNotice(t('Impossibile copiare: {text}', { text }));
  closeLauncher();
}

function onQueryChanged() {
  const filtering = scope !== null || field.value.trim() !== '';
  gridElement.classList.toggle('launcher-filtering', filtering);
  askAnswer();
  if (filtering) show();
  else {
    clearResults();
    status.textContent = '';
  }
}

function launchApplication(entry) {
  closeLauncher();
  invoke('launch_application', { target: entry.id }).catch((error) =>
    showNotice(t('Impossibile aprire: {error}', { error: errorText(error) })),
  );
}

function addApplication(entry) {
  const record = recordFrom({
    kind: 'app',
    title: fitName(entry.name),
    target: entry.id,
    icon: isApplicationIcon(entry.icon) ? entry.icon : DEFAULT_ICON,
  });
  if (record !== null) change(store, { type: 'add', record }, t('Pulsante aggiunto'), { undoable: true });
}

/** Opens the highlighted result as a click would; with `add`, an application becomes a tile instead. */
function openCurrent(add) {
  const result = results[current];
  if (!result) return;
  if (result.web) {
    if (!add) openWeb(result.web);
  } else if (result.direct) {
    if (!add) openDirect(result.direct);
  } else if (result.application) {
    if (add) addApplication(result.application);
    else launchApplication(result.application);
  } else if (!add) {
    // The page's own click on the tile opens it and closes the launcher.
    result.element.click();
  }
}

function moveHighlight(event) {
  event.preventDefault();
  if (answer?.first) {
    // The answer hands the highlight over to the tiles, and takes it back from the first.
    if (event.key === 'ArrowDown' && results.length > 0) showAnswer({ ...answer, first: false });
    return;
  }
  if (answer !== null && event.key === 'ArrowUp' && current === 0) {
    showAnswer({ ...answer, first: true });
    return;
  }
  if (results.length === 0) return;
  highlight(current + (event.key === 'ArrowDown' ? 1 : -1));
  results[current].element.scrollIntoView?.({ block: 'nearest' });
}

// The field's keys, as the shortcuts table lists them.
const onFieldKeydown = shortcutHandler('launcher', {
  'launcher-close'(event) {
    event.preventDefault();
    event.stopPropagation();
    closeLauncher();
  },
  'launcher-move': moveHighlight,
  'launcher-open'(event) {
    event.preventDefault();
    if (answer?.first) copyAnswer();
    else openCurrent(false);
  },
  'launcher-add'(event) {
    event.preventDefault();
    openCurrent(true);
  },
});

// Clicks on application results: the result starts the application, its "+" adds it as a tile.
function onGridClick(event) {
  const target = event.target instanceof Element ? event.target : null;
  const web = target?.closest('.launcher-web');
  if (web) {
    const search = results.find((shown) => shown.element === web)?.web;
    if (search) openWeb(search);
    return;
  }
  const result = target?.closest('.launcher-app');
  if (!result) return;
  const direct = results.find((shown) => shown.element === result)?.direct;
  if (direct) {
    openDirect(direct);
    return;
  }
  const entry = (installedApplications() ?? []).find((candidate) => candidate.id === result.dataset.appId);
  if (!entry) return;
  if (target.closest('.launcher-add')) addApplication(entry);
  else launchApplication(entry);
}

/** Whether `element` is a text field, which keeps its keys: typing there never opens the launcher. */
export function inTextField(element) {
  if (!(element instanceof Element)) return false;
  if (element.isContentEditable || element.localName === 'textarea' || element.localName === 'select') return true;
  if (element.localName !== 'input') return false;
  return !['button', 'checkbox', 'radio', 'range', 'color', 'file', 'submit', 'reset', 'image'].includes(element.type);
}

function isPrintable(event) {
  return !event.ctrlKey && !event.metaKey && !event.altKey && [...event.key].length === 1 && event.key !== ' ';
}

/**
 * The document's keys that open the launcher: a printable character outside a text field (held by
 * the field), "/" there and Ctrl+K anywhere (both open it empty); `beforeOpening` runs first.
 * Returns true when the key was one.
 */
export function onLauncherKey(event, beforeOpening = () => {}) {
  if (!box || event.defaultPrevented || event.isComposing) return false;
  const ctrlK = (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === 'k';
  if (ctrlK) {
    event.preventDefault();
    beforeOpening();
    if (isLauncherOpen()) {
      field.focus();
      field.select();
    } else openLauncher('');
    return true;
  }
  if (!isPrintable(event) || inTextField(document.activeElement)) return false;
  event.preventDefault();
  beforeOpening();
  openLauncher(event.key === '/' && !isLauncherOpen() ? '' : event.key);
  return true;
}

/**
 * Wires the launcher of the page just built: `gridView` is the page's grid, `dashboardStore` its store.
 * Mounted after the grid follows the store, so that a change reaches the grid before the search.
 * `userSettings` name the web search engines (web-search.js); without them none is offered.
 */
export function mountLauncher(root, gridView, dashboardStore, userSettings = null) {
  unsubscribe?.();
  settings = userSettings;
  webElements = new Map();
  store = dashboardStore;
  grid = gridView;
  gridElement = root.querySelector('.grid');
  box = root.querySelector('#launcher-box');
  field = root.querySelector('#launcher');
  status = root.querySelector('#launcher-status');
  answerElement = root.querySelector('#launcher-answer');
  answer = null;
  answerElement.addEventListener('click', () => {
    if (answer !== null) copyAnswer();
  });
  focusBefore = null;
  scope = null;
  results = [];
  current = -1;
  shownQuery = null;
  marked = new Map();
  applicationElements = new Map();
  applicationsOf = null;
  field.addEventListener('keydown', onFieldKeydown);
  field.addEventListener('input', () => {
    if (field.value === '' && scope === null) closeLauncher();
    else onQueryChanged();
  });
  gridElement.addEventListener('click', onGridClick);
  // Tiles added, edited or removed while the launcher is open are searched at once.
  unsubscribe = store.subscribe((state, previous) => {
    if (isLauncherOpen() && state.items !== previous?.items && (scope !== null || field.value.trim() !== '')) show();
  });
  if (pendingQuery !== null) {
    const text = pendingQuery;
    pendingQuery = null;
    holdLauncherQuery(text);
  }
}
