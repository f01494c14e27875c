// What a machine tile shows of its machine's last read: rings, rates, temperature, uptime, and
// since when it does not answer. Kept apart from the module that listens for the reads, so that the
// tiles' markup can use it.
import { escapeHtml, formatDecimal, formatShortTime } from './format.js';
import { t, th, translatable } from './i18n.js';

export const RINGS = [
  ['cpu', 'CPU'],
  ['memory', 'RAM'],
  ['disk', translatable('Disco')],
];

/** Bytes per second as people read them: "0 B/s", "12,3 kB/s", "4,5 MB/s". */
export function formatRate(bytes) {
  if (!Number.isFinite(bytes)) return '–';
  const units = ['B/s', 'kB/s', 'MB/s', 'GB/s'];
  let value = Math.max(0, bytes);
  let unit = 0;
  while (value >= 1000 && unit < units.length - 1) {
    value /= 1000;
    unit += 1;
  }
  const text = unit === 0 || value >= 100 ? String(Math.round(value)) : formatDecimal(value, 1);
  return `${text} ${units[unit]}`;
}

/** Uptime in the largest units that say it: "3 g 2 h", "5 h 12 min", "7 min". */
export function formatUptime(seconds) {
  if (!Number.isFinite(seconds) || seconds < 0) return '';
  const days = Math.floor(seconds / 86400);
  const hours = Math.floor((seconds % 86400) / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  if (days > 0) return t('{days} g {hours} h', { days, hours });
  if (hours > 0) return t('{hours} h {minutes} min', { hours, minutes });
  return `${minutes} min`;
}

/** "14:05" today, "17/12 14:05" on another day. */
export function formatSince(epochMs, now = Date.now()) {
  const date = new Date(epochMs);
  return formatShortTime(date, new Date(now).toDateString() !== date.toDateString());
}

// id -> the last result the native side sent.
export const results = new Map();

export function isResult(value) {
  return (
    value !== null &&
    typeof value === 'object' &&
    typeof value.id === 'string' &&
    (value.status === 'up' || value.status === 'down') &&
    Number.isFinite(value.checked)
  );
}

function ringMarkup(key, label, value) {
  const percent = Number.isFinite(value) ? Math.min(100, Math.max(0, value)) : 0;
  return (
    `<span class="machine-ring" data-ring="${key}" style="--value: ${percent.toFixed(1)}">` +
    `<span class="machine-ring-value">${Number.isFinite(value) ? `${Math.round(value)}%` : '–'}</span>` +
    `<span class="machine-ring-label">${th(label)}</span></span>`
  );
}

/** What a machine tile shows under its name, for its last result (none yet: empty rings). */
export function machineFiguresMarkup(id) {
  const result = results.get(id) ?? {};
  const rings = RINGS.map(([key, label]) => ringMarkup(key, label, result[key])).join('');
  const facts = [`↓ ${formatRate(result.received)}`, `↑ ${formatRate(result.sent)}`];
  if (Number.isFinite(result.temperature)) facts.push(`${Math.round(result.temperature)} °C`);
  if (Number.isFinite(result.uptime)) facts.push(t('su da {time}', { time: formatUptime(result.uptime) }));
  const down =
    result.status === 'down'
      ? `<span class="machine-down">${th('Non raggiungibile da {time}', { time: formatSince(result.since) })}</span>`
      : '';
  return (
    `<span class="machine-rings">${rings}</span>` +
    `<span class="machine-facts">${facts.map((fact) => `<span>${escapeHtml(fact)}</span>`).join('')}</span>` +
    down
  );
}
