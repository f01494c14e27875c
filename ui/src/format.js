// Pure text helpers shared by every view of the page.

const BYTE_UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

const HTML_ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

// Everything taken from the dashboard or the catalogue goes through here before it
// becomes markup: titles and data URLs are user data.
export function escapeHtml(text) {
  return String(text ?? '').replace(/[&<>"']/g, (c) => HTML_ESCAPES[c]);
}

function requireNumber(value, what) {
  if (typeof value !== 'number' || !Number.isFinite(value)) {
    throw new TypeError(`${what} non valido: ${value}`);
  }
  return value;
}

// Halves go upwards, also for the tenths (toFixed alone would follow the binary value).
function roundTo(value, decimals) {
  const factor = 10 ** decimals;
  return Math.round(value * factor) / factor;
}

export function formatBytes(bytes) {
  let value = Math.max(0, requireNumber(bytes, 'numero di byte'));
  let unit = 0;
  while (value >= 1024 && unit < BYTE_UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const text = value >= 100 || unit === 0 ? String(roundTo(value, 0)) : roundTo(value, 1).toFixed(1);
  return `${text} ${BYTE_UNITS[unit]}`;
}

export function formatPercent(value) {
  return `${Math.round(requireNumber(value, 'percentuale'))}%`;
}

export function percentOf(used, total) {
  if (!(total > 0)) return 0;
  return Math.min(100, (used / total) * 100);
}

// The heading count: at least two digits (00, 07, 12, 123).
export function formatCount(count) {
  return String(count).padStart(2, '0');
}
