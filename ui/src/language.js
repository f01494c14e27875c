// Which language the page speaks, and its table. Italian needs none (its texts are the keys); every
// other language has a table in locales/. The settings' `language` is "system" (the desktop's languages,
// as the native side reports them) or a language code.
import { invoke } from './bridge.js';
import { useFormatLocale } from './format.js';
import { currentLanguage, useLanguage } from './i18n.js';

export const LANGUAGE_KEY = 'language';
export const SOURCE_LANGUAGE = 'it';

// locales/<code>.json, in the page's own script: fetched as a chunk of its own, a table made the
// first render of its language a third slower than the Italian one; parsed with the script it
// costs that render nothing it can measure. (locales/<code>.<name>.json would be fragments, not
// tables.)
const TABLES = Object.fromEntries(
  Object.entries(import.meta.glob(['./locales/*.json', '!./locales/*.*.json'], { import: 'default', eager: true })).map(
    ([path, table]) => [path.slice('./locales/'.length, -'.json'.length), async () => table],
  ),
);

/** The languages the page can be shown in: Italian and every language with a table. */
export function availableLanguages(tables = TABLES) {
  return [SOURCE_LANGUAGE, ...Object.keys(tables).filter((code) => code !== SOURCE_LANGUAGE)];
}

// "en_GB.UTF-8@euro" -> ["en_GB", "en"]; the C locale names no language.
function candidates(name) {
  if (typeof name !== 'string') return [];
  const locale = name.split(/[.@]/)[0];
  if (locale === '' || locale === 'C' || locale === 'POSIX') return [];
  const [language] = locale.split('_');
  return locale === language ? [language] : [locale, language];
}

/**
 * The language to show: the chosen one when the page has it, else the first of the desktop's
 * languages (in gettext's order, "en_GB.UTF-8" standing for en_GB, then en) that the page has;
 * Italian when none is.
 */
export function pickLanguage(chosen, desktop, available = availableLanguages()) {
  const wanted = chosen !== 'system' && typeof chosen === 'string' ? [chosen] : Array.isArray(desktop) ? desktop : [];
  for (const name of wanted) {
    for (const code of candidates(name)) if (available.includes(code)) return code;
  }
  return SOURCE_LANGUAGE;
}

/**
 * The locale numbers and dates are written for in `code`: the desktop's region where it names one
 * for that language ("en_GB.UTF-8" -> "en-GB"), else the language alone.
 */
export function formatTag(code, desktop = []) {
  for (const name of Array.isArray(desktop) ? desktop : []) {
    const [locale, language] = candidates(name);
    if (language === code && /^[a-z]{2,3}_[A-Z]{2}$/.test(locale)) return locale.replace('_', '-');
  }
  return code;
}

/** The desktop's languages, as the native side reports them; none when it cannot say. */
export async function desktopLanguages() {
  try {
    const reply = await invoke('get_language', {});
    return Array.isArray(reply?.languages) ? reply.languages.filter((name) => typeof name === 'string') : [];
  } catch {
    return [];
  }
}

/** The table of `code` ({} for Italian or a language without one). */
export async function loadTable(code, tables = TABLES) {
  const load = tables[code];
  if (code === SOURCE_LANGUAGE || load === undefined) return {};
  try {
    const table = await load();
    return table !== null && typeof table === 'object' ? table : {};
  } catch {
    // A table that cannot be loaded leaves the Italian.
    return {};
  }
}

/**
 * Shows the page's texts in `code` with `table` from the next render on, numbers and dates written
 * for `tag` (a locale of that language); `<html lang>` follows. A language whose table is missing
 * or empty shows the Italian.
 */
export function showLanguage(code, table, tag = code) {
  const shown = code === SOURCE_LANGUAGE || Object.keys(table).length > 0 ? code : SOURCE_LANGUAGE;
  useLanguage(shown, table);
  useFormatLocale(shown === code ? tag : SOURCE_LANGUAGE);
  document.documentElement.lang = shown;
  return shown;
}

/** Loads the table of `code` and shows the page's texts in it from the next render on. */
export async function applyLanguage(code, tag = code, tables = TABLES) {
  return showLanguage(code, await loadTable(code, tables), tag);
}

/** True when `code` differs from the language the page shows now. */
export function changesLanguage(code) {
  return code !== currentLanguage();
}
