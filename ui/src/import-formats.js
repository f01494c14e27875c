// What a file brought in by "Importa…" holds, as tiles: an export of this program, a bookmarks file
// of a web browser (the Netscape bookmark format every browser exports), or the YAML configuration
// of another self-hosted dashboard. Pure functions over the file's text; a file that is none of
// these, or a broken one, throws an ImportError whose message names the problem.
import { parseDocument } from 'yaml';
import { dashboardFrom, newItemId, textOf } from './dashboard.js';

export const EXPORT_FORMAT = 'quenzar-dashboard';
export const EXPORT_VERSION = 1;

export const FORMAT_NAMES = Object.freeze({
  export: 'esportazione di Quenzar Dashboard',
  bookmarks: 'segnalibri del browser',
  yaml: 'configurazione YAML',
});

export class ImportError extends Error {}

const UNKNOWN_FORMAT =
  'Formato non riconosciuto: servono un file esportato da Quenzar Dashboard, i segnalibri di un browser (HTML) o una configurazione YAML';

/** The text "Esporta…" writes: the whole dashboard, pictures included (they are data URLs). */
export function exportText(dashboard, now = new Date()) {
  return JSON.stringify(
    {
      format: EXPORT_FORMAT,
      version: EXPORT_VERSION,
      exportedAt: now.toISOString(),
      items: dashboard.items,
      background: dashboard.background,
    },
    null,
    2,
  );
}

// A web address the desktop can open, in its usual spelling; null for anything else.
export function webAddress(text) {
  const trimmed = textOf(text).trim();
  if (!/^https?:\/\//i.test(trimmed)) return null;
  try {
    return new URL(trimmed).href;
  } catch {
    return null;
  }
}

function hostOf(address) {
  try {
    return new URL(address).host;
  } catch {
    return address;
  }
}

// The catalogue's icons by lower-cased name and slug, made once per catalogue.
const catalogueIndex = new WeakMap();

const isRecord = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

/**
 * The catalogue's icon for a service named `name`, or for an icon file name such as "sonarr.png"
 * or "si-jellyfin": names are compared whole, without case. Null when nothing matches.
 */
export function catalogueIconFor(catalogue, ...names) {
  if (!Array.isArray(catalogue) || catalogue.length === 0) return null;
  let index = catalogueIndex.get(catalogue);
  if (index === undefined) {
    index = new Map();
    for (const entry of catalogue) {
      if (!isRecord(entry) || typeof entry.icon !== 'string') continue;
      for (const key of [entry.name, entry.slug]) {
        const normal = textOf(key).trim().toLocaleLowerCase();
        if (normal !== '' && !index.has(normal)) index.set(normal, entry.icon);
      }
    }
    catalogueIndex.set(catalogue, index);
  }
  for (const name of names) {
    const normal = textOf(name).trim().toLocaleLowerCase();
    if (normal === '') continue;
    // An icon file of another dashboard: "sonarr.png", "si-sonarr", "mdi-plex", "sh-immich.svg".
    const bare = normal
      .replace(/^.*\//, '')
      .replace(/\.(png|svg|webp|jpe?g|ico)$/, '')
      .replace(/^(si|sh|mdi)-/, '');
    const icon = index.get(normal) ?? index.get(bare);
    if (icon !== undefined) return icon;
  }
  return null;
}

function webTile(title, address, catalogue, iconName = '') {
  const name = textOf(title).replace(/\s+/g, ' ').trim() || hostOf(address);
  return {
    id: newItemId(),
    title: name,
    target: address,
    kind: 'url',
    icon: catalogueIconFor(catalogue, name, iconName) ?? 'globe',
  };
}

function fromExport(text) {
  let value;
  try {
    value = JSON.parse(text);
  } catch (error) {
    throw new ImportError(`File JSON non valido: ${error.message}`);
  }
  // A copy of dashboard.json, or one of its earlier versions, reads as an export too.
  if (!isRecord(value) || (value.format !== EXPORT_FORMAT && !Array.isArray(value.items))) {
    throw new ImportError('Il file JSON non è una dashboard esportata da Quenzar Dashboard');
  }
  if (value.format === EXPORT_FORMAT && value.version > EXPORT_VERSION) {
    throw new ImportError('Il file è stato esportato da una versione più recente di Quenzar Dashboard');
  }
  let dashboard;
  try {
    dashboard = dashboardFrom(value);
  } catch (reason) {
    throw new ImportError(`Dashboard esportata non valida: ${reason}`);
  }
  return { format: 'export', items: dashboard.items, background: dashboard.background };
}

function fromBookmarks(text, catalogue, parseHtml) {
  const document = parseHtml(text);
  const items = [];
  let skipped = 0;
  // Folders (<H3> and their <DL>) give nothing of their own: only the links inside them count.
  for (const link of document.querySelectorAll('a[href]')) {
    const address = webAddress(link.getAttribute('href'));
    if (address === null) skipped += 1;
    else items.push(webTile(link.textContent, address, catalogue));
  }
  if (items.length === 0) throw new ImportError('Nessun collegamento web nel file dei segnalibri');
  return { format: 'bookmarks', items, skipped };
}

const YAML_POSITION = / at line \d+, column \d+:?$/;

// The services of another dashboard's configuration: every mapping with a web address under "url",
// "href" or "link", named by its "name" or "title", or else by the key it sits under ("- Plex:
// {href: ...}"); groups are whatever holds them, lists or mappings.
function collectServices(node, key, found) {
  if (Array.isArray(node)) {
    for (const element of node) collectServices(element, null, found);
    return;
  }
  if (!isRecord(node)) return;
  const target = [node.url, node.href, node.link].find((value) => typeof value === 'string');
  if (target !== undefined) {
    found.push({
      name: textOf(node.name) || textOf(node.title) || textOf(key),
      target,
      icon: textOf(node.icon) || textOf(node.logo),
    });
    return;
  }
  for (const [name, value] of Object.entries(node)) collectServices(value, name, found);
}

function fromYaml(text, catalogue) {
  const document = parseDocument(text);
  const [error] = document.errors;
  if (error) {
    const position = error.linePos?.[0];
    const what = error.message.split('\n')[0].replace(YAML_POSITION, '');
    const where = position ? ` alla riga ${position.line}, colonna ${position.col}` : '';
    throw new ImportError(`YAML non valido${where}: ${what}`);
  }
  const value = document.toJS({ maxAliasCount: 1000 });
  if (!isRecord(value) && !Array.isArray(value)) throw new ImportError(UNKNOWN_FORMAT);
  const services = [];
  collectServices(value, null, services);
  const items = [];
  let skipped = 0;
  for (const service of services) {
    const address = webAddress(service.target);
    if (address === null) skipped += 1;
    else items.push(webTile(service.name, address, catalogue, service.icon));
  }
  if (items.length === 0) throw new ImportError('Nessun servizio con un indirizzo web nel file YAML');
  return { format: 'yaml', items, skipped };
}

function parseHtmlInPage(text) {
  return new DOMParser().parseFromString(text, 'text/html');
}

/**
 * The tiles in an imported file: { format, items, background?, skipped? }. `background` is there
 * for an export only; `skipped` counts links and services without a web address.
 */
export function parseImport(text, { catalogue = [], parseHtml = parseHtmlInPage } = {}) {
  const body = textOf(text).replace(/^\uFEFF/, '');
  const start = body.trimStart();
  if (start === '') throw new ImportError('Il file è vuoto');
  // Bytes that are not text (a picture, an archive) read as NULs and replacement characters.
  const head = body.slice(0, 4096);
  if (head.includes('\u0000') || head.includes('\uFFFD')) throw new ImportError(UNKNOWN_FORMAT);
  if (start.startsWith('{')) return fromExport(body);
  if (start.startsWith('<')) {
    if (/^<!DOCTYPE\s+NETSCAPE-Bookmark-file/i.test(start) || /<dt>\s*<a\s/i.test(body)) {
      return fromBookmarks(body, catalogue, parseHtml);
    }
    throw new ImportError('Il file HTML non è un file di segnalibri');
  }
  return fromYaml(body, catalogue);
}
