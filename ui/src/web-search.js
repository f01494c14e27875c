// Web searches from the launcher: a query that starts with a keyword ("w gatto") searches that
// engine, and any query can be searched with the default engine. Nothing leaves the computer until
// the user opens such a result: then the engine's address, with the query in place of %s, is
// opened as a web tile is.
import { t } from './i18n.js';

export const WEB_SEARCHES_KEY = 'webSearches';
export const DEFAULT_ENGINE_KEY = 'webSearchDefault';
export const PLACEHOLDER = '%s';

export const BUILT_IN_ENGINES = Object.freeze([
  Object.freeze({ name: 'Google', keyword: 'g', address: 'https://www.google.com/search?q=%s' }), // i18n-ignore
  Object.freeze({ name: 'DuckDuckGo', keyword: 'd', address: 'https://duckduckgo.com/?q=%s' }),
  Object.freeze({ name: 'Wikipedia', keyword: 'w', address: 'https://it.wikipedia.org/w/index.php?search=%s' }), // i18n-ignore
  Object.freeze({ name: 'YouTube', keyword: 'yt', address: 'https://www.youtube.com/results?search_query=%s' }),
]);

export const DEFAULT_ENGINE_KEYWORD = 'd';

const sameKeyword = (a, b) => a.toLowerCase() === b.toLowerCase();

/** Why `name` cannot name an engine, or null when it can. */
export function nameError(name) {
  return typeof name === 'string' && name.trim() !== '' ? null : t('Il nome non può essere vuoto');
}

/** Why `keyword` cannot be one among the user's `taken` keywords, or null when it can. */
export function keywordError(keyword, taken = []) {
  if (typeof keyword !== 'string' || !/^\S+$/u.test(keyword)) {
    return t('La parola chiave deve essere una sola parola, senza spazi');
  }
  if (taken.some((other) => sameKeyword(other, keyword)))
    return t('La parola chiave «{keyword}» è già usata', { keyword });
  return null;
}

/** Why `address` cannot be searched, or null when it can: http(s), with %s where the query goes. */
export function addressError(address) {
  if (typeof address !== 'string' || !address.includes(PLACEHOLDER)) return t("L'indirizzo deve contenere %s");
  try {
    const url = new URL(address.replaceAll(PLACEHOLDER, 'x'));
    if ((url.protocol === 'http:' || url.protocol === 'https:') && url.hostname !== '') return null;
  } catch {
    // Read as not an address below.
  }
  return t("L'indirizzo deve essere http o https");
}

/** The first reason the engine `{ name, keyword, address }` cannot join the user's `others`, or null. */
export function engineError(engine, others = []) {
  return (
    nameError(engine?.name) ??
    keywordError(
      engine?.keyword,
      others.map((other) => other.keyword),
    ) ??
    addressError(engine?.address)
  );
}

/**
 * The user's engines as stored, the unusable ones left out (a hand-edited file cannot break the
 * launcher) and of two with the same keyword only the first kept.
 */
export function userEngines(stored) {
  if (!Array.isArray(stored)) return [];
  const kept = [];
  for (const entry of stored) {
    if (entry === null || typeof entry !== 'object') continue;
    const engine = { name: entry.name, keyword: entry.keyword, address: entry.address };
    if (engineError(engine, kept) === null) kept.push({ ...engine, name: engine.name.trim() });
  }
  return kept;
}

/**
 * Every engine the launcher knows: the built-in ones, then the user's. A user's engine with a
 * built-in keyword takes its place, so that "g" can be made to search another site.
 */
export function allEngines(stored) {
  const own = userEngines(stored);
  const builtIn = BUILT_IN_ENGINES.filter((engine) => !own.some((other) => sameKeyword(other.keyword, engine.keyword)));
  return [...builtIn, ...own];
}

/** The engine the keyword names among `engines`, or null. */
export function engineFor(keyword, engines) {
  return engines.find((engine) => sameKeyword(engine.keyword, keyword)) ?? null;
}

/** The engine of "Cerca sul web": the chosen one while it exists, else DuckDuckGo's place. */
export function defaultEngine(chosen, engines) {
  return (
    (typeof chosen === 'string' ? engineFor(chosen, engines) : null) ??
    engineFor(DEFAULT_ENGINE_KEYWORD, engines) ??
    engines[0] ??
    null
  );
}

/**
 * `{ engine, text }` when `query` starts with an engine's keyword and a space and goes on with
 * something to search ("w gatto"); null otherwise.
 */
export function keywordSearch(query, engines) {
  const match = /^\s*(\S+)\s+(\S.*?)\s*$/su.exec(String(query ?? ''));
  if (match === null) return null;
  const engine = engineFor(match[1], engines);
  return engine === null ? null : { engine, text: match[2] };
}

/** Whether `query` starts with the keyword of a built-in engine or one of the `stored` ones. */
export function isKeywordSearch(query, stored) {
  return keywordSearch(query, allEngines(stored)) !== null;
}

/** The address that searches `text` with `engine`: the text percent-encoded in place of each %s. */
export function searchAddress(engine, text) {
  return engine.address.split(PLACEHOLDER).join(encodeURIComponent(text));
}

/**
 * The launcher's web results for `query`: the keyword search when the query starts with one (its
 * first result) and the default engine's search of the whole query (its last). Each is
 * `{ label, url }`.
 */
export function webResults(query, stored, chosen) {
  const text = String(query ?? '').trim();
  if (text === '') return { first: null, last: null };
  const engines = allEngines(stored);
  const keyword = keywordSearch(text, engines);
  const engine = defaultEngine(chosen, engines);
  return {
    first:
      keyword === null
        ? null
        : {
            label: t('Cerca su {engine}: {text}', { engine: keyword.engine.name, text: keyword.text }),
            url: searchAddress(keyword.engine, keyword.text),
          },
    last: engine === null ? null : { label: t('Cerca sul web: {text}', { text }), url: searchAddress(engine, text) },
  };
}
