import { escapeHtml } from './format.js';

// Choices shown for one query: the catalogue is far larger, and every choice holds an image.
export const MAX_CHOICES = 60;

function text(value) {
  return value === undefined || value === null ? '' : String(value);
}

// The lower-cased "name slug" of each entry, kept per entry object: every keystroke scans them all.
const haystacks = new WeakMap();

function haystackOf(entry) {
  let haystack = haystacks.get(entry);
  if (haystack === undefined) {
    haystack = `${text(entry.name)} ${text(entry.slug)}`.toLocaleLowerCase();
    haystacks.set(entry, haystack);
  }
  return haystack;
}

/** The first MAX_CHOICES entries that match the query, in catalogue order. */
export function matchServices(query, catalogue) {
  const list = Array.isArray(catalogue) ? catalogue : [];
  const needle = text(query).trim().toLocaleLowerCase();
  const matches = [];
  for (const entry of list) {
    if (!entry || typeof entry !== 'object') continue;
    if (needle === '' || haystackOf(entry).includes(needle)) {
      matches.push(entry);
      if (matches.length === MAX_CHOICES) break;
    }
  }
  return matches;
}

function choiceMarkup(entry) {
  const id = escapeHtml(text(entry.id));
  const icon = escapeHtml(text(entry.icon));
  const name = escapeHtml(text(entry.name));
  const badge = entry.enhanced === true ? '<b title="Enhanced App">E</b>' : '';
  return (
    `<button class="service-choice" type="button" data-service-id="${id}" data-service-icon="${icon}" title="${name}">` +
    `<img src="${icon}" alt="" loading="lazy"><span>${name}</span>${badge}</button>`
  );
}

const EMPTY_RESULT = '<p class="service-empty">Nessun servizio trovato</p>';

export function servicePickerMarkup(query, catalogue) {
  const matches = matchServices(query, catalogue);
  if (matches.length === 0) return EMPTY_RESULT;
  return matches.map(choiceMarkup).join('');
}

// The choice of each entry is built (from the same markup) the first time a search shows it and then
// reused: a keystroke only re-orders existing buttons, and their icons are not fetched again.
const choiceElements = new WeakMap();

function choicesFor(entries) {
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

/** Fills the picker with the choices for `query`; the one whose icon is `selectedIcon` is marked. */
export function filterServices(query, catalogue, selectedIcon = null) {
  const picker = document.getElementById('service-picker');
  if (!picker) return;
  const matches = matchServices(query, catalogue);
  if (matches.length === 0) picker.innerHTML = EMPTY_RESULT;
  else picker.replaceChildren(...choicesFor(matches));
  // A reused choice may still carry the mark of an earlier opening.
  markServiceChoices(selectedIcon, picker);
}

export function findService(id, catalogue) {
  const list = Array.isArray(catalogue) ? catalogue : [];
  return list.find((candidate) => candidate && typeof candidate === 'object' && candidate.id === id) ?? null;
}
