import { escapeHtml } from './format.js';

// Glyph icons offered by the editor, in the order it shows them.
export const ICON_GLYPHS = Object.freeze({
  globe: '◉',
  folder: '▰',
  code: '⌘',
  mail: '✉',
  chart: '▥',
  music: '♫',
  video: '▷',
  book: '▤',
  terminal: '›_',
  camera: '◉',
  cloud: '☁',
  star: '✦',
  heart: '♥',
  bolt: 'ϟ',
  box: '▣',
  link: '↗',
});

const UNKNOWN_GLYPH = '✦';

// Stored items are used without checks, so a missing or odd icon reads as empty.
function iconText(item) {
  const icon = item?.icon;
  return typeof icon === 'string' ? icon : '';
}

export function isImageIcon(icon) {
  return typeof icon === 'string' && (icon.startsWith('data:') || icon.startsWith('/service-icons/'));
}

export function glyphFor(item) {
  let key = iconText(item);
  if (key === '') {
    if (item?.kind === 'url') key = 'globe';
    else if (item?.kind === 'document') key = 'folder';
    else key = 'box';
  }
  // Own keys only: "constructor" or "toString" are not glyphs.
  return Object.hasOwn(ICON_GLYPHS, key) ? ICON_GLYPHS[key] : UNKNOWN_GLYPH;
}

export function tileIconMarkup(item) {
  const icon = iconText(item);
  if (isImageIcon(icon)) return `<img src="${escapeHtml(icon)}" alt="">`;
  return `<span>${escapeHtml(glyphFor(item))}</span>`;
}
