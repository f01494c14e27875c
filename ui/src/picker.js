// The service catalogue's search and its choices in the editor.
import { escapeHtml } from './format.js';
import { fold, prepare, prepareQuery, rank } from './fuzzy.js';
import { currentLanguage, th, tn } from './i18n.js';
import { setTabStopAmong } from './roving-focus.js';

// Choices shown for one query: the catalogue is far larger, and every choice holds an image.
export const MAX_CHOICES = 60;

function text(value) {
  return value === undefined || value === null ? '' : String(value);
}

// What each entry is searched by, worked out once per entry object: every keystroke scans them all.
//   haystack  name, one space and slug, folded: the query is looked for in it as typed;
//   slug      the folded slug, where the query is looked for with its spaces removed
//             ("photo prism" finds PhotoPrism, whose name has no space);
//   tags      the entry's category words, folded, each after a line break: a word of them begins
//             with the query when this holds a line break or a space followed by the query;
//   fields    name and slug prepared for the typo-tolerant search.
const searchKeys = new WeakMap();

function keysOf(entry) {
  let keys = searchKeys.get(entry);
  if (keys === undefined) {
    const tags = Array.isArray(entry.tags) ? entry.tags.filter((tag) => typeof tag === 'string').map(fold) : [];
    keys = {
      haystack: fold(`${text(entry.name)} ${text(entry.slug)}`),
      slug: fold(text(entry.slug)),
      tags: tags.map((tag) => `\n${tag}`).join(''),
      fields: null,
    };
    searchKeys.set(entry, keys);
  }
  return keys;
}

// The slug is searched for typos only where it is not the name's words run together already.
function typoFields(entry) {
  const keys = keysOf(entry);
  if (keys.fields === null) {
    const name = prepare(text(entry.name));
    keys.fields = name.joined === keys.slug ? [name] : [name, prepare(text(entry.slug))];
  }
  return keys.fields;
}

// The usable entries of each catalogue list, worked out once.
const usableEntries = new WeakMap();

function entriesOf(catalogue) {
  if (!Array.isArray(catalogue)) return [];
  let entries = usableEntries.get(catalogue);
  if (entries === undefined) {
    entries = catalogue.filter((entry) => entry && typeof entry === 'object');
    usableEntries.set(catalogue, entries);
  }
  return entries;
}

/**
 * The entries the picker shows for `query` and how many matched in all: { shown, total }.
 * An entry matches when its name, a space and its slug hold the query (case and accents aside),
 * when its slug holds the query without its spaces, or when a word of its categories begins with
 * it (a category such as "mail" must not turn up for "ai");
 * entries matching by name come first, then those matching by category, each in catalogue order.
 * When nothing matches so, the names within a typo or two of the query are shown, closest first.
 */
export function searchServices(query, catalogue) {
  const entries = entriesOf(catalogue);
  const needle = fold(text(query)).trim();
  if (needle === '') return { shown: entries.slice(0, MAX_CHOICES), total: entries.length };
  const joined = needle.replace(/\s+/g, '');
  const tagStart = `\n${needle}`;
  const wordStart = ` ${needle}`;
  const byName = [];
  const byTag = [];
  for (const entry of entries) {
    const keys = keysOf(entry);
    if (keys.haystack.includes(needle) || keys.slug.includes(joined)) byName.push(entry);
    else if (keys.tags.includes(tagStart) || keys.tags.includes(wordStart)) byTag.push(entry);
  }
  let matches = byName.concat(byTag);
  if (matches.length === 0) {
    const prepared = prepareQuery(needle);
    if (prepared !== null) matches = rank(prepared, entries, typoFields);
  }
  return { shown: matches.slice(0, MAX_CHOICES), total: matches.length };
}

/** The first MAX_CHOICES entries that match the query (see searchServices). */
export function matchServices(query, catalogue) {
  return searchServices(query, catalogue).shown;
}

function choiceMarkup(entry) {
  const id = escapeHtml(text(entry.id));
  const icon = escapeHtml(text(entry.icon));
  const name = escapeHtml(text(entry.name));
  const badge = entry.enhanced === true ? `<b title="${th('Enhanced App')}">E</b>` : '';
  return (
    `<button class="service-choice" type="button" tabindex="-1" data-service-id="${id}" data-service-icon="${icon}" title="${name}">` +
    `<img src="${icon}" alt="" loading="lazy"><span>${name}</span>${badge}</button>`
  );
}

function emptyResult() {
  return `<p class="service-empty">${th('Nessun servizio trovato')}</p>`;
}

export const SERVICE_CHOICE = '.service-choice';

// Under the choices when more entries matched than are shown.
function moreText(total, shown) {
  return tn(
    'Altri {n} servizi: continua a scrivere per restringere',
    'Altri {n} servizi: continua a scrivere per restringere',
    total - shown,
  );
}

function moreLine(total, shown) {
  const line = document.createElement('p');
  line.className = 'service-more';
  line.textContent = moreText(total, shown);
  return line;
}

export function servicePickerMarkup(query, catalogue) {
  const { shown, total } = searchServices(query, catalogue);
  if (shown.length === 0) return emptyResult();
  const more = total > shown.length ? `<p class="service-more">${escapeHtml(moreText(total, shown.length))}</p>` : '';
  return shown.map(choiceMarkup).join('') + more;
}

// The choice of each entry is built (from the same markup) the first time a search shows it and then
// reused: a keystroke only re-orders existing buttons, and their icons are not fetched again. A change
// of language makes them again, for their words.
let choiceElements = new WeakMap();
let choicesLanguage = null;

function choicesFor(entries) {
  if (choicesLanguage !== currentLanguage()) {
    choiceElements = new WeakMap();
    choicesLanguage = currentLanguage();
  }
  const missing = entries.filter((entry) => !choiceElements.has(entry));
  if (missing.length > 0) {
    const holder = document.createElement('div');
    holder.innerHTML = missing.map(choiceMarkup).join('');
    missing.forEach((entry, i) => choiceElements.set(entry, holder.children[i]));
  }
  return entries.map((entry) => choiceElements.get(entry));
}

export function markServiceChoices(icon, root = document) {
  for (const choice of root.querySelectorAll('.service-choice')) {
    choice.classList.toggle('selected', choice.getAttribute('data-service-icon') === icon);
  }
}

// What the picker shows now: a keystroke that finds the same choices (the next letter of a name
// already found, a typo found again) leaves them in place.
let showing = { picker: null, choices: [], total: -1 };

function sameShowing(picker, choices, total) {
  if (showing.picker !== picker || showing.total !== total || showing.choices.length !== choices.length) return false;
  for (let i = 0; i < choices.length; i += 1) if (showing.choices[i] !== choices[i]) return false;
  // Something else may have changed the picker meanwhile.
  return picker.firstElementChild === (choices[0] ?? picker.firstElementChild);
}

/** Fills the picker with the choices for `query`; the one whose icon is `selectedIcon` is marked. */
export function filterServices(query, catalogue, selectedIcon = null) {
  const picker = document.getElementById('service-picker');
  if (!picker) return;
  const { shown, total } = searchServices(query, catalogue);
  const choices = choicesFor(shown);
  if (!sameShowing(picker, choices, total)) {
    if (shown.length === 0) picker.innerHTML = emptyResult();
    else if (total > shown.length) picker.replaceChildren(...choices, moreLine(total, shown.length));
    else picker.replaceChildren(...choices);
    showing = { picker, choices, total };
  }
  if (choices.length === 0) return;
  // A reused choice may still carry the mark of an earlier opening.
  for (const choice of choices) {
    const selected = choice.getAttribute('data-service-icon') === selectedIcon;
    if (choice.classList.contains('selected') !== selected) choice.classList.toggle('selected', selected);
  }
  setTabStopAmong(choices);
}

export function findService(id, catalogue) {
  const list = Array.isArray(catalogue) ? catalogue : [];
  return list.find((candidate) => candidate && typeof candidate === 'object' && candidate.id === id) ?? null;
}
