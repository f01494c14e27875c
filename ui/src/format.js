// Text helpers shared by every view of the page. Numbers, dates and times follow the language the
// page is shown in (useFormatLocale); Italian is written as the page always wrote it.

const BYTE_UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];
const ITALIAN = 'it-IT';

let locale = ITALIAN;
let italian = true;
// One formatter per kind of figure, made again when the language changes.
const formatters = new Map();

/** Writes numbers, dates and times for `tag` (a BCP 47 locale: "it-IT", "en", "en-GB") from now on. */
export function useFormatLocale(tag) {
  try {
    locale = Intl.getCanonicalLocales(tag)[0] ?? ITALIAN;
  } catch {
    locale = ITALIAN;
  }
  italian = locale.split('-')[0] === 'it';
  if (italian) locale = ITALIAN;
  formatters.clear();
}

/** The locale numbers, dates and times are written for ("it-IT", "en-GB", ...). */
export function formatLocale() {
  return locale;
}

function formatter(key, make) {
  let made = formatters.get(key);
  if (made === undefined) {
    made = make();
    formatters.set(key, made);
  }
  return made;
}

const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

// Everything taken from the dashboard or the catalogue goes through here before it
// becomes markup: titles and data URLs are user data.
export function escapeHtml(text) {
  return String(text ?? '').replace(/[&<>"']/g, (c) => HTML_ESCAPES[c]);
}

function requireNumber(value, what) {
  if (typeof value !== 'number' || !Number.isFinite(value)) {
    throw new TypeError(`${what} non valido: ${value}`); // i18n-ignore: a fault of the page, for its developer
  }
  return value;
}

// Halves go upwards, also for the tenths (toFixed alone would follow the binary value).
function roundTo(value, decimals) {
  const factor = 10 ** decimals;
  return Math.round(value * factor) / factor;
}

/**
 * `value` with exactly `decimals` decimals and no thousands separator, as the language writes it:
 * "12,5" in Italian, "12.5" in English. Halves go upwards.
 */
export function formatDecimal(value, decimals = 1) {
  const rounded = roundTo(requireNumber(value, 'numero'), decimals); // i18n-ignore
  const format = formatter(
    `decimal:${decimals}`,
    () =>
      new Intl.NumberFormat(locale, {
        minimumFractionDigits: decimals,
        maximumFractionDigits: decimals,
        useGrouping: false,
      }),
  );
  return format.format(rounded);
}

/** A percentage with decimals: "12,5 %" in Italian, "12.5%" in English. */
export function formatDecimalPercent(value, decimals = 1) {
  if (italian) return `${formatDecimal(value, decimals)} %`;
  const rounded = roundTo(requireNumber(value, 'percentuale'), decimals); // i18n-ignore
  const format = formatter(
    `percent:${decimals}`,
    () =>
      new Intl.NumberFormat(locale, {
        style: 'percent',
        minimumFractionDigits: decimals,
        maximumFractionDigits: decimals,
        useGrouping: false,
      }),
  );
  return format.format(rounded / 100);
}

// The sizes and whole percentages the panels and tiles show were always written with a point and
// without a space in Italian: they stay so; another language writes its own decimal sign.
export function formatBytes(bytes) {
  let value = Math.max(0, requireNumber(bytes, 'numero di byte')); // i18n-ignore
  let unit = 0;
  while (value >= 1024 && unit < BYTE_UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  let text;
  if (value >= 100 || unit === 0) text = String(roundTo(value, 0));
  else text = italian ? roundTo(value, 1).toFixed(1) : formatDecimal(value, 1);
  return `${text} ${BYTE_UNITS[unit]}`;
}

export function formatPercent(value) {
  const whole = Math.round(requireNumber(value, 'percentuale')); // i18n-ignore
  if (italian) return `${whole}%`;
  return formatter('percent', () => new Intl.NumberFormat(locale, { style: 'percent', useGrouping: false })).format(
    whole / 100,
  );
}

/** A date as the language writes it; `options` as for Intl.DateTimeFormat. */
export function formatDate(date, options) {
  return date.toLocaleDateString(locale, options);
}

/** A time of day as the language writes it; `options` as for Intl.DateTimeFormat. */
export function formatTime(date, options) {
  return date.toLocaleTimeString(locale, options);
}

/** Hours and minutes ("09:05"), after the day and month ("18/12 09:05") when `withDay`. */
export function formatShortTime(date, withDay = false) {
  const time = formatTime(date, { hour: '2-digit', minute: '2-digit' });
  return withDay ? `${formatDate(date, { day: '2-digit', month: '2-digit' })} ${time}` : time;
}

/** A figure with one decimal as the panels write sizes: with a point in Italian ("50.0"), as
 *  always; in the language's own way elsewhere. */
export function formatPanelDecimal(value, decimals = 1) {
  return italian ? roundTo(requireNumber(value, 'numero'), decimals).toFixed(decimals) : formatDecimal(value, decimals); // i18n-ignore
}

export function percentOf(used, total) {
  if (!(total > 0)) return 0;
  return Math.min(100, (used / total) * 100);
}

// The heading count: at least two digits (00, 07, 12, 123).
export function formatCount(count) {
  return String(count).padStart(2, '0');
}
