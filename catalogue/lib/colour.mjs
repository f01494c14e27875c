// Colour arithmetic for the icon legibility rule (WCAG 2 relative luminance and contrast).

// The picker lists icons over this colour; every icon must stay visible on it.
export const BACKDROP = '#202329';

// WCAG 2.1 success criterion 1.4.11 asks 3:1 for graphical objects; an icon whose colours
// reach it against the backdrop is drawn as it is, otherwise it gets a light plate.
export const MIN_CONTRAST = 3;

// The light plate put behind dark artwork.
export const PLATE = '#F1F3F5';

const NAMED = {
  black: '#000000',
  white: '#FFFFFF',
  red: '#FF0000',
  green: '#008000',
  blue: '#0000FF',
  gray: '#808080',
  grey: '#808080',
  yellow: '#FFFF00',
  orange: '#FFA500',
  silver: '#C0C0C0',
  navy: '#000080',
  purple: '#800080',
};

/**
 * Normalises a CSS colour as used in SVG paint ("#abc", "#aabbcc", a few names) to "#RRGGBB".
 * Returns null for paint that is no colour of its own ("none", "url(#x)", "transparent").
 * Throws on anything else, so a new kind of paint is noticed instead of misjudged.
 */
export function normaliseColour(value) {
  const v = value.trim().toLowerCase();
  if (v === 'none' || v === 'transparent' || v.startsWith('url(')) return null;
  if (v === 'currentcolor') return '#000000'; // an <img> has no colour context: black
  let m = /^#([0-9a-f]{3})$/.exec(v);
  if (m) return ('#' + [...m[1]].map((c) => c + c).join('')).toUpperCase();
  m = /^#([0-9a-f]{6})$/.exec(v);
  if (m) return ('#' + m[1]).toUpperCase();
  if (Object.hasOwn(NAMED, v)) return NAMED[v];
  throw new Error(`unsupported colour "${value}"`);
}

function channel(c8) {
  const c = c8 / 255;
  return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

export function relativeLuminance(hex) {
  const h = normaliseColour(hex);
  const n = Number.parseInt(h.slice(1), 16);
  return 0.2126 * channel((n >> 16) & 255) + 0.7152 * channel((n >> 8) & 255) + 0.0722 * channel(n & 255);
}

export function contrastRatio(a, b) {
  const la = relativeLuminance(a);
  const lb = relativeLuminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

/** True when every colour reaches the minimum contrast against the backdrop. */
export function legibleOnBackdrop(colours) {
  return colours.every((c) => contrastRatio(c, BACKDROP) >= MIN_CONTRAST);
}

function toHex2(x) {
  return Math.round(Math.min(1, Math.max(0, x)) * 255)
    .toString(16)
    .padStart(2, '0')
    .toUpperCase();
}

export function hslToHex(h, s, l) {
  const k = (n) => (n + h / 30) % 12;
  const a = s * Math.min(l, 1 - l);
  const f = (n) => l - a * Math.max(-1, Math.min(k(n) - 3, 9 - k(n), 1));
  return '#' + toHex2(f(0)) + toHex2(f(8)) + toHex2(f(4));
}

/**
 * The colour of hue h (degrees) and saturation s whose relative luminance is closest to
 * `target`, found by bisection on the lightness (luminance grows with lightness).
 */
export function hueAtLuminance(h, s, target) {
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 40; i++) {
    const mid = (lo + hi) / 2;
    if (relativeLuminance(hslToHex(h, s, mid)) < target) lo = mid;
    else hi = mid;
  }
  return hslToHex(h, s, (lo + hi) / 2);
}
