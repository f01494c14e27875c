// Draws one catalogue icon: a Simple Icons glyph, an SVG Logos logo or a monogram, each as a
// square SVG document that stays legible over the picker's dark backdrop.
import { createHash } from 'node:crypto';
import { PLATE, hueAtLuminance, legibleOnBackdrop, normaliseColour } from './colour.mjs';

// Per-icon licences of Simple Icons that the catalogue takes: public domain, or terms met by the
// credits file (CC BY: attribution; Apache-2.0: attribution, notice of change, licence text).
// Copyleft, non-commercial, no-derivatives and custom terms are refused.
export const ACCEPTED_ICON_LICENCES = new Set([
  'CC0-1.0',
  'Unlicense',
  'CC-BY-2.5',
  'CC-BY-3.0',
  'CC-BY-4.0',
  'Apache-2.0',
]);

// A logo larger than this (its SVG body, in characters) would bloat the executable.
export const MAX_LOGO_BODY = 24000;
// Wider or taller logos are word marks that become unreadable at the picker's size.
export const MAX_ASPECT = 2;

const PLATE_MARGIN = 0.2; // space around artwork on a plate, as a share of the artwork's side
const PLATE_RADIUS = 0.22; // plate corner radius, as a share of the plate's side
const MONOGRAM_LUMINANCE = 0.16; // white initials reach 5:1 on it, the tile itself 3:1 on the backdrop
const MONOGRAM_SATURATION = 0.55;
const MONOGRAM_FONT = 'DM Sans, Manrope, Helvetica, Arial, sans-serif';

function fmt(n) {
  const r = Number(n.toFixed(3));
  return String(Object.is(r, -0) ? 0 : r);
}

function escapeXml(s) {
  return s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

function svgDocument(x, y, side, content) {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="${[x, y, side, side].map(fmt).join(' ')}">${content}</svg>\n`;
}

/** A square document showing artwork at (x, y, side), on a light plate when `plated`. */
export function framedSvg(x, y, side, plated, content) {
  if (!plated) return svgDocument(x, y, side, content);
  const margin = side * PLATE_MARGIN;
  const outer = side + 2 * margin;
  const plate = `<rect x="${fmt(x - margin)}" y="${fmt(y - margin)}" width="${fmt(outer)}" height="${fmt(outer)}" rx="${fmt(outer * PLATE_RADIUS)}" fill="${PLATE}"/>`;
  return svgDocument(x - margin, y - margin, outer, plate + content);
}

const SHAPES = new Set(['path', 'circle', 'ellipse', 'rect', 'polygon', 'polyline', 'line', 'text', 'use']);
const UNPAINTED = new Set(['mask', 'clipPath']);

function attributesOf(source) {
  const attrs = {};
  for (const m of source.matchAll(/([^\s=/]+)\s*=\s*(?:"([^"]*)"|'([^']*)')/g)) attrs[m[1]] = m[2] ?? m[3];
  if (attrs.style) {
    for (const decl of attrs.style.split(';')) {
      const i = decl.indexOf(':');
      if (i > 0) attrs[decl.slice(0, i).trim()] = decl.slice(i + 1).trim();
    }
  }
  return attrs;
}

/**
 * The colours an SVG fragment paints, as sorted "#RRGGBB" strings: fills and strokes of its
 * shapes (a shape without a fill of its own or inherited from a group is painted black, as SVG
 * does) and gradient stops. Mask and clip content only shapes other paint and is left out.
 */
export function paintedColours(body) {
  const colours = new Set();
  const add = (value) => {
    const c = normaliseColour(value);
    if (c) colours.add(c);
  };
  const stack = [];
  for (const m of body.matchAll(/<(\/?)([a-zA-Z][\w:-]*)([^>]*?)(\/?)>/g)) {
    const [, closing, tag, rest, selfClosing] = m;
    if (closing) {
      while (stack.length && stack.pop().tag !== tag);
      continue;
    }
    const attrs = attributesOf(rest);
    const parent = stack.at(-1);
    const frame = {
      tag,
      fill: attrs.fill ?? parent?.fill,
      stroke: attrs.stroke ?? parent?.stroke,
      hidden: (parent?.hidden ?? false) || UNPAINTED.has(tag),
    };
    if (!frame.hidden) {
      if (tag === 'stop' && attrs['stop-color'] !== undefined) add(attrs['stop-color']);
      if (SHAPES.has(tag)) {
        if (tag !== 'line') add(frame.fill ?? '#000000');
        if (frame.stroke !== undefined) add(frame.stroke);
      }
    }
    if (!selfClosing) stack.push(frame);
  }
  return [...colours].sort();
}

/** A Simple Icons glyph in its brand colour; on a light plate when that colour is too dark. */
export function renderSimpleIcon(set, slug) {
  const icon = set.icons.get(slug);
  if (!icon) throw new Error(`Simple Icons ${set.version} has no icon "${slug}"`);
  const licence = icon.license?.type;
  if (licence !== undefined && !ACCEPTED_ICON_LICENCES.has(licence))
    throw new Error(`the Simple Icons icon "${slug}" is licensed ${licence}, which the catalogue does not take`);
  if (!/^[0-9A-Fa-f]{6}$/.test(icon.hex) || /["<>&]/.test(icon.path))
    throw new Error(`the Simple Icons icon "${slug}" has unexpected data`);
  const colour = '#' + icon.hex.toUpperCase();
  const plated = !legibleOnBackdrop([colour]);
  return {
    svg: framedSvg(0, 0, 24, plated, `<path fill="${colour}" d="${icon.path}"/>`),
    plated,
    // Icons without a licence of their own fall under the set's licence.
    credit: { set: set.id, icon: slug, licence: licence ?? `${set.license} (set licence)`, source: icon.source },
  };
}

/** A full-colour SVG Logos logo, centred on a square; on a light plate if any colour is too dark. */
export function renderLogo(set, name) {
  const icon = set.icons.get(name);
  if (!icon || icon.hidden) throw new Error(`SVG Logos ${set.version} has no icon "${name}"`);
  const { width: w, height: h, left, top } = { ...set.defaults, ...icon };
  if (Math.max(w / h, h / w) > MAX_ASPECT)
    throw new Error(`the SVG Logos icon "${name}" is ${w}x${h}, too far from square`);
  if (icon.body.length > MAX_LOGO_BODY)
    throw new Error(`the SVG Logos icon "${name}" is ${icon.body.length} characters, more than ${MAX_LOGO_BODY}`);
  // Paint from style sheets or embedded pictures escapes the colour check below.
  if (/<(style|image|foreignObject)\b/.test(icon.body))
    throw new Error(`the SVG Logos icon "${name}" uses paint whose colours cannot be judged`);
  const colours = paintedColours(icon.body);
  const plated = !legibleOnBackdrop(colours);
  const side = Math.max(w, h);
  return {
    svg: framedSvg(left - (side - w) / 2, top - (side - h) / 2, side, plated, icon.body),
    plated,
    credit: { set: set.id, icon: name, licence: `${set.license} (set licence)`, source: set.info?.author?.url },
  };
}

/** One or two letters for a monogram: the first letters of the first two words or camel-case parts, else the first two letters. */
export function initialsOf(name) {
  const words = name.split(/[^\p{L}\p{Nd}]+/u).filter(Boolean);
  const parts = words.length >= 2 ? words : (words[0] ?? '').split(/(?<=[\p{Ll}\p{Nd}])(?=\p{Lu})/u).filter(Boolean);
  if (parts.length === 0) throw new Error(`"${name}" has no letter or digit for a monogram`);
  if (parts.length >= 2) return ([...parts[0]][0] + [...parts[1]][0]).toUpperCase();
  const letters = [...parts[0]];
  return letters[0].toUpperCase() + (letters[1] ?? '').toLowerCase();
}

/** The tile colour of a monogram: a hue taken from the name's digest, at a fixed luminance. */
export function monogramColour(name) {
  const digest = createHash('sha1').update(name, 'utf8').digest();
  return hueAtLuminance(((digest[0] << 8) | digest[1]) % 360, MONOGRAM_SATURATION, MONOGRAM_LUMINANCE);
}

/** Initials in white on a rounded tile coloured from the name. */
export function renderMonogram(name) {
  const initials = initialsOf(name);
  const size = [...initials].length > 1 ? 28 : 34;
  const tile = `<rect width="64" height="64" rx="14" fill="${monogramColour(name)}"/>`;
  const text = `<text x="32" y="32" dy=".35em" fill="#FFFFFF" font-family="${MONOGRAM_FONT}" font-size="${size}" font-weight="700" text-anchor="middle">${escapeXml(initials)}</text>`;
  return { svg: svgDocument(0, 0, 64, tile + text), plated: false, credit: { set: 'monogram' } };
}
