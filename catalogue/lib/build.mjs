// Turns the checked source list and the icon sets into the catalogue's files, in memory.
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import { compareNames } from './source-list.mjs';
import { renderLogo, renderMonogram, renderSimpleIcon } from './icons.mjs';

export const ICON_URL_PREFIX = '/service-icons/';
export const CATALOGUE_FILE = 'services.json';
export const CREDITS_FILE = 'ICON-CREDITS.txt';
export const SIMPLE_ICONS_LICENCE_FILE = 'SIMPLE-ICONS-LICENSE.txt';
export const SIMPLE_ICONS_DISCLAIMER_FILE = 'SIMPLE-ICONS-DISCLAIMER.txt';
export const LOGOS_LICENCE_FILE = 'SVG-LOGOS-LICENSE.txt';
export const APACHE_LICENCE_FILE = 'APACHE-2.0-LICENSE.txt';

const LICENCE_URLS = {
  'CC-BY-2.5': 'https://creativecommons.org/licenses/by/2.5/',
  'CC-BY-3.0': 'https://creativecommons.org/licenses/by/3.0/',
  'CC-BY-4.0': 'https://creativecommons.org/licenses/by/4.0/',
  'Apache-2.0': APACHE_LICENCE_FILE,
};

/** The entry id: the SHA-1 digest of the slug, 40 lower-case hexadecimal digits. */
export function idOf(slug) {
  return createHash('sha1').update(slug, 'utf8').digest('hex');
}

function renderIcon(entry, sets) {
  if (entry.icon === null) return renderMonogram(entry.name);
  try {
    return entry.icon.set === 'si'
      ? renderSimpleIcon(sets.simpleIcons, entry.icon.name)
      : renderLogo(sets.logos, entry.icon.name);
  } catch (err) {
    throw new Error(`${entry.where}: ${entry.name}: ${err.message}`, { cause: err });
  }
}

function creditsText(rows, sets) {
  const si = sets.simpleIcons;
  const lg = sets.logos;
  const lines = [
    'Icons of the Quenzar Dashboard service catalogue',
    '',
    'Written by catalogue/generate.mjs from the npm packages below; each icon was scaled and',
    'centred on a square canvas, and artwork too dark for the dark picker background was put on a',
    'light plate. Monogram icons (initials on a coloured tile) were drawn by the generator for',
    'this project.',
    '',
    `- ${si.title} ${si.version} (npm "simple-icons", ${si.homepage}): ${si.license}, see`,
    `  ${SIMPLE_ICONS_LICENCE_FILE}; a few icons carry a licence of their own, named below, and`,
    `  ${SIMPLE_ICONS_DISCLAIMER_FILE} holds the set's notes on licences and trademarks.`,
    `- ${lg.title} by ${lg.info.author.name} (${lg.info.author.url}), ${lg.version} of the npm`,
    `  package "@iconify-json/logos": ${lg.license}, see ${LOGOS_LICENCE_FILE}.`,
    '',
    'The logos are trademarks of their owners. They are shown only to name the application a',
    'tile opens; their use here implies no endorsement, and the licences above cover the',
    'drawings, not the trademarks.',
    '',
    'File | set | icon | licence | source',
  ];
  for (const { file, credit } of rows) {
    if (credit.set === 'monogram') {
      lines.push(`${file} | monogram | - | - | -`);
      continue;
    }
    const licence = LICENCE_URLS[credit.licence]
      ? `${credit.licence} (${LICENCE_URLS[credit.licence]})`
      : credit.licence;
    lines.push(`${file} | ${credit.set} | ${credit.icon} | ${licence} | ${credit.source ?? '-'}`);
  }
  return lines.join('\n') + '\n';
}

function logosLicenceText(lg, cc0Text) {
  const { info } = lg;
  return [
    `${info.name}`,
    `Author: ${info.author.name} (${info.author.url})`,
    `Distributed as the npm package "@iconify-json/logos" ${lg.version} (${info.license.spdx}, ${info.license.url}).`,
    'The package ships no licence text of its own; the CC0 1.0 Universal legal code follows.',
    '',
    cc0Text.trimEnd(),
    '',
  ].join('\n');
}

/**
 * Builds every output file. `list` is a parsed source list, `sets` the loaded icon sets and
 * `licenceTexts` { cc0, apache } the licence texts kept with the generator. Returns
 * { files: Map<file name, string>, summary }.
 */
export function buildCatalogue(list, sets, licenceTexts) {
  const entries = [...list.entries].sort((a, b) => compareNames(a.name, b.name));
  const files = new Map();
  const credits = [];
  const summary = { entries: entries.length, simpleIcons: 0, logos: 0, monograms: 0, plated: 0, enhanced: 0 };
  const services = entries.map((entry) => {
    const file = `${entry.slug}.svg`;
    const icon = renderIcon(entry, sets);
    files.set(file, icon.svg);
    credits.push({ file, credit: icon.credit });
    if (icon.credit.set === 'simple-icons') summary.simpleIcons++;
    else if (icon.credit.set === 'logos') summary.logos++;
    else summary.monograms++;
    if (icon.plated) summary.plated++;
    if (entry.enhanced) summary.enhanced++;
    return {
      id: idOf(entry.slug),
      slug: entry.slug,
      name: entry.name,
      icon: ICON_URL_PREFIX + file,
      website: entry.website,
      enhanced: entry.enhanced,
      tileBackground: icon.plated ? 'light' : 'dark',
      // Optional: only entries with category words carry the key.
      ...(entry.tags && entry.tags.length > 0 ? { tags: entry.tags } : {}),
    };
  });
  const catalogue = { source: list.source, importedAt: list.importedAt, count: services.length, services };
  files.set(CATALOGUE_FILE, JSON.stringify(catalogue, null, 2) + '\n');
  files.set(CREDITS_FILE, creditsText(credits, sets));
  if (summary.simpleIcons > 0) {
    files.set(SIMPLE_ICONS_LICENCE_FILE, sets.simpleIcons.licenseText);
    files.set(SIMPLE_ICONS_DISCLAIMER_FILE, sets.simpleIcons.disclaimerText);
  }
  if (summary.logos > 0) files.set(LOGOS_LICENCE_FILE, logosLicenceText(sets.logos, licenceTexts.cc0));
  if (credits.some((c) => c.credit.licence === 'Apache-2.0')) files.set(APACHE_LICENCE_FILE, licenceTexts.apache);
  return { files, summary };
}

export function readLicenceTexts(dir) {
  return {
    cc0: fs.readFileSync(new URL('CC0-1.0.txt', dir), 'utf8'),
    apache: fs.readFileSync(new URL('Apache-2.0.txt', dir), 'utf8'),
  };
}
