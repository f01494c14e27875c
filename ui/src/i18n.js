// The page's texts in the user's language. Every text is written in Italian, which is also its
// key: a language's table maps the Italian to its own words, and a text the table lacks stays
// Italian. Texts are looked up when they are shown, never when a module loads, so that a change
// of language re-renders with the new table.

import { escapeHtml } from './format.js';

let language = 'it';
let messages = {};

/** Uses `table` (Italian -> translation) for `code` ("it", "en", ...) from now on. */
export function useLanguage(code, table = {}) {
  language = code;
  messages = table;
}

/** The language the page shows its texts in ("it", "en", ...). */
export function currentLanguage() {
  return language;
}

// "{name}" in a text takes params.name; a translation may move it within its sentence.
function fill(text, params) {
  if (params === undefined) return text;
  return text.replace(/\{(\w+)\}/g, (whole, name) => (name in params ? String(params[name]) : whole));
}

/** The text `italian` in the user's language, with `{name}` places filled from `params`. */
export function t(italian, params) {
  const translated = messages[italian];
  return fill(typeof translated === 'string' ? translated : italian, params);
}

/**
 * The singular `one` or the plural `other` for `count` (which fills `{n}`). A table may give the
 * plural as an object of Intl.PluralRules categories ({ one, few, many, other }) for languages
 * with more than two forms.
 */
export function tn(one, other, count, params = {}) {
  const values = { n: count, ...params };
  const entry = messages[other];
  if (entry !== null && typeof entry === 'object') {
    const category = new Intl.PluralRules(language).select(count);
    return fill(entry[category] ?? entry.other ?? other, values);
  }
  return t(count === 1 ? one : other, values);
}

/**
 * The text `italian` where it means what `context` names, for the few Italian texts with two
 * meanings ("Annulla": cancel a dialog, or undo a change): the table's entry "context|italian"
 * where it has one, else the text's own.
 */
export function tp(context, italian, params) {
  const translated = messages[`${context}|${italian}`];
  return typeof translated === 'string' ? fill(translated, params) : t(italian, params);
}

/** t() escaped for markup: for texts placed in HTML templates. */
export function th(italian, params) {
  return escapeHtml(t(italian, params));
}

/** Marks `italian` as a text to translate without translating it: for labels kept in constants
 *  and tables, translated with t() where they are shown. */
export function translatable(italian) {
  return italian;
}
