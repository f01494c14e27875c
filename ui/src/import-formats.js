// What a file brought in by "Importa…" holds, as tiles: an export of this program, a bookmarks file
// of a web browser (the Netscape bookmark format every browser exports), or the YAML configuration
// of another self-hosted dashboard. Pure functions over the file's text; a file that is none of
// these, or a broken one, throws an ImportError whose message names the problem.
//
// The file's structure is kept: bookmark folders and the YAML's groups become sections (a folder in
// a folder is "Cartella / Sottocartella", two groups of the same name are one section), and the
// links outside any of them come first, in no section.
import { parseDocument } from 'yaml';
import { widgetFromBlock } from './widget-import.js';
import { dashboardFrom, newItemId, textOf } from './dashboard.js';
import { t, translatable } from './i18n.js';
import { SECTION_KIND, isSection } from './sections.js';

export const EXPORT_FORMAT = 'quenzar-dashboard';
export const EXPORT_VERSION = 1;

// Italian, translated where they are shown.
export const FORMAT_NAMES = Object.freeze({
  export: translatable('esportazione di Quenzar Dashboard'),
  bookmarks: translatable('segnalibri del browser'),
  yaml: translatable('configurazione YAML'),
});

export class ImportError extends Error {}

// An ImportError's message is in the user's language: these are translated as they are thrown.
const UNKNOWN_FORMAT = translatable(
  'Formato non riconosciuto: servono un file esportato da Quenzar Dashboard, i segnalibri di un browser (HTML) o una configurazione YAML',
);
const RECURSIVE_YAML = translatable(
  'YAML non valido: un alias (*) rimanda a un nodo che lo contiene, e il file non finirebbe mai',
);
const ALIAS_BOMB = translatable('YAML non valido: troppi alias (*), il file si espanderebbe oltre ogni misura');
const TOO_DEEP = translatable('Il file è annidato troppo in profondità');

// Aliases the YAML reader expands before it gives up (its own count, weighted by what each
// alias holds); enough for any hand-written configuration.
const MAX_ALIAS_COUNT = 1000;
// Levels of lists and mappings walked in a YAML configuration, or of folders in a bookmarks file.
const MAX_DEPTH = 200;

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

const isRecord = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

// One line of text, its runs of white space made single spaces.
const oneLine = (value) => textOf(value).replace(/\s+/g, ' ').trim();

// How names compare in the catalogue: case, spaces, hyphens, dots and underscores aside. A name's
// words, so compared (`text` is one line).
const catalogueWords = (text) =>
  text
    .toLowerCase()
    .replace(/[-._]+/g, '')
    .split(' ');
const catalogueKey = (text) => catalogueWords(oneLine(text)).join('');

// The catalogue's icons, made once per catalogue: `whole` by name and slug; `leading` by the first
// words of a name ("Proxmox" for "Proxmox VE"), the shortest such name first.
const catalogueIndex = new WeakMap();
// Names of more words than this are not cut down to their first words.
const MAX_NAME_WORDS = 4;

function indexOf(catalogue) {
  let index = catalogueIndex.get(catalogue);
  if (index !== undefined) return index;
  const whole = new Map();
  const leading = new Map();
  for (const entry of catalogue) {
    if (!isRecord(entry) || typeof entry.icon !== 'string') continue;
    for (const key of [entry.name, entry.slug]) {
      const normal = catalogueKey(textOf(key));
      if (normal !== '' && !whole.has(normal)) whole.set(normal, entry.icon);
    }
    const words = catalogueWords(oneLine(entry.name));
    const length = words.join('').length;
    let key = '';
    for (let count = 1; count < words.length; count += 1) {
      key += words[count - 1];
      const best = leading.get(key);
      if (key !== '' && (best === undefined || length < best.length)) leading.set(key, { icon: entry.icon, length });
    }
  }
  index = { whole, leading };
  catalogueIndex.set(catalogue, index);
  return index;
}

// An icon file of another dashboard as the name it stands for: "sonarr.png", "si-sonarr", "mdi-plex",
// "sh-immich.svg" (a name with spaces is no file name).
function iconFileName(text) {
  if (text.includes(' ')) return text;
  return text
    .replace(/^.*\//, '')
    .replace(/\.(png|svg|webp|jpe?g|ico)$/i, '')
    .replace(/^(si|sh|mdi|hl)-/i, '');
}

/**
 * The catalogue's icon for a service named `name`, or for an icon file name such as "sonarr.png",
 * "si-jellyfin" or "home-assistant.png". Names compare without case, spaces, hyphens, dots and
 * underscores: whole, then without the name's last words ("Pi-hole Admin" is Pi-hole), then as
 * the first words of an entry's name ("Proxmox" is Proxmox VE, the shortest such entry). Never a
 * part of a word ("Jelly" is nothing). Null when nothing matches.
 */
export function catalogueIconFor(catalogue, ...names) {
  if (!Array.isArray(catalogue) || catalogue.length === 0) return null;
  const { whole, leading } = indexOf(catalogue);
  // Each name's words, as compared; the whole names are tried first, for every name.
  const candidates = [];
  for (const name of names) {
    const text = oneLine(name);
    if (text === '') continue;
    const bare = iconFileName(text);
    for (const form of bare === text ? [text] : [text, bare]) {
      const words = catalogueWords(form);
      const icon = whole.get(words.join(''));
      if (icon !== undefined) return icon;
      candidates.push(words);
    }
  }
  for (const words of candidates) {
    // A short name's first words: a long one is a page's title rather than a service's name.
    if (words.length <= MAX_NAME_WORDS) {
      const prefixes = [words[0]];
      for (let count = 2; count < words.length; count += 1) prefixes.push(prefixes[count - 2] + words[count - 1]);
      for (let count = prefixes.length; count > 0; count -= 1) {
        const key = prefixes[count - 1];
        const icon = words.length > 1 && key.length >= 3 ? whole.get(key) : undefined;
        if (icon !== undefined) return icon;
      }
    }
    const icon = leading.get(words.join(''));
    if (icon !== undefined) return icon.icon;
  }
  return null;
}

function webTile(service, address, catalogue) {
  const title = oneLine(service.name) || hostOf(address);
  const tile = {
    id: newItemId(),
    title,
    target: address,
    kind: 'url',
    icon: catalogueIconFor(catalogue, title, service.icon) ?? 'globe',
  };
  const description = oneLine(service.description);
  if (description !== '') tile.description = description;
  // Another dashboard's widget block, when this program knows its kind (keys secured on import).
  const imported = widgetFromBlock(service.widget);
  if (imported !== null) {
    tile.widget = imported.widget;
    if (imported.needsKey) tile.widgetNeedsKey = true;
  }
  return tile;
}

// The item list of tiles found in groups (`group`: the names of the folders or groups it sits in,
// outermost first): the tiles of no group first, then one section per group in the order the
// groups first appear, a group in a group named "Esterno / Interno". Groups whose names differ only
// in case and spacing are one section.
function structured(found) {
  const top = [];
  const sections = new Map();
  // The last group seen, which the next tile most often shares.
  let last = null;
  let lastTiles = null;
  for (const { group, tile } of found) {
    if (group.length === 0) {
      top.push(tile);
      continue;
    }
    if (group !== last) {
      // A group's outer groups take their places first, even while they hold no tile yet.
      let section;
      for (let depth = 1; depth <= group.length; depth += 1) {
        const title = group.slice(0, depth).join(' / ');
        const key = title.toLocaleLowerCase();
        section = sections.get(key);
        if (section === undefined) {
          section = { record: { id: newItemId(), kind: SECTION_KIND, title }, tiles: [] };
          sections.set(key, section);
        }
      }
      last = group;
      lastTiles = section.tiles;
    }
    lastTiles.push(tile);
  }
  const items = top;
  for (const section of sections.values()) {
    if (section.tiles.length === 0) continue;
    items.push(section.record);
    for (const tile of section.tiles) items.push(tile);
  }
  return items;
}

// What an import brings of an export's record. Any kind but a web link, a document or a section
// starts a program (an unknown kind too): it becomes an application tile marked untrusted, so that
// its command is confirmed before it first runs.
function importedRecord(record) {
  if (isSection(record) || record.kind === 'url' || record.kind === 'document' || record.kind === 'machine') {
    return record;
  }
  return { ...record, kind: 'app', untrusted: true };
}

function fromExport(value) {
  // A copy of dashboard.json, or one of its earlier versions, reads as an export too.
  if (!isRecord(value) || (value.format !== EXPORT_FORMAT && !Array.isArray(value.items))) {
    throw new ImportError(t('Il file JSON non è una dashboard esportata da Quenzar Dashboard'));
  }
  if (value.format === EXPORT_FORMAT && value.version > EXPORT_VERSION) {
    throw new ImportError(t('Il file è stato esportato da una versione più recente di Quenzar Dashboard'));
  }
  let dashboard;
  try {
    dashboard = dashboardFrom(value);
  } catch (reason) {
    throw new ImportError(t('Dashboard esportata non valida: {reason}', { reason }));
  }
  // A tile without a target opens nothing: it is left out and counted, not taken for one present.
  const items = [];
  let skipped = 0;
  for (const record of dashboard.items) {
    if (!isSection(record) && textOf(record.target).trim() === '') skipped += 1;
    else items.push(importedRecord(record));
  }
  return { format: 'export', items, background: dashboard.background, skipped };
}

// The folder a bookmarks list belongs to: the heading before it (<DT><H3>…</H3><DL>), or the one
// of the entry whose description holds it (<DT><H3>…</H3><DD>…<DL>). Null for the file's top list.
function folderHeading(list) {
  let before = list.previousElementSibling;
  while (before !== null && before.tagName === 'P') before = before.previousElementSibling;
  if (before === null && list.parentElement?.tagName === 'DD') {
    before = list.parentElement.previousElementSibling?.querySelector(':scope > h3') ?? null;
  }
  return before !== null && before.tagName === 'H3' ? before : null;
}

// The text of an element without that of the elements inside it (a folder's <DD> holds its list).
function ownText(element) {
  let text = '';
  for (const node of element.childNodes) if (node.nodeType === 3) text += node.nodeValue;
  return text;
}

function fromBookmarks(text, catalogue, parseHtml) {
  const document = parseHtml(text);
  // list element -> the folder names it sits in. The browser's toolbar folder is the top, as is a
  // folder without a name.
  const paths = new Map();
  const pathOf = (list, depth = 0) => {
    if (list === null) return [];
    let path = paths.get(list);
    if (path !== undefined) return path;
    if (depth > MAX_DEPTH) throw new ImportError(t(TOO_DEEP));
    path = pathOf(list.parentElement?.closest('dl') ?? null, depth + 1);
    const heading = folderHeading(list);
    const name = heading === null ? '' : oneLine(heading.textContent);
    if (name !== '' && !heading.hasAttribute('personal_toolbar_folder')) path = [...path, name];
    paths.set(list, path);
    return path;
  };
  const found = [];
  let skipped = 0;
  for (const link of document.querySelectorAll('a[href]')) {
    const address = webAddress(link.getAttribute('href'));
    if (address === null) {
      skipped += 1;
      continue;
    }
    const entry = link.parentElement;
    const after = entry?.tagName === 'DT' ? entry.nextElementSibling : null;
    const description = after !== null && after.tagName === 'DD' ? ownText(after) : '';
    const tile = webTile({ name: link.textContent, description }, address, catalogue);
    found.push({ group: pathOf(link.closest('dl')), tile });
  }
  if (found.length === 0) throw new ImportError(t('Nessun collegamento web nel file dei segnalibri'));
  return { format: 'bookmarks', items: structured(found), skipped };
}

const YAML_POSITION = / at line \d+, column \d+:?$/;

// The YAML reader nests a call for each level of the text: a few hundred levels of brackets or of
// indentation are far beyond any configuration and are refused before it reads them.
const MAX_INDENT = 400;

function nestedTooDeep(text) {
  let depth = 0;
  let indent = 0;
  let lineStart = true;
  for (let i = 0; i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    if (c === 10) {
      lineStart = true;
      indent = 0;
      continue;
    }
    if (lineStart && (c === 32 || c === 45)) {
      // Spaces and the dashes of nested list entries ("- - -") both open levels.
      indent += 1;
      if (indent > MAX_INDENT) return true;
      continue;
    }
    lineStart = false;
    if (c === 91 || c === 123) {
      depth += 1;
      if (depth > MAX_DEPTH) return true;
    } else if ((c === 93 || c === 125) && depth > 0) {
      depth -= 1;
    }
  }
  return false;
}

function readYaml(text) {
  if (nestedTooDeep(text)) throw new ImportError(t(TOO_DEEP));
  return parseDocument(text);
}

function yamlError(document) {
  const [error] = document.errors;
  if (error.message.startsWith('Maximum call stack size exceeded')) return new ImportError(t(TOO_DEEP));
  const position = error.linePos?.[0];
  const what = error.message.split('\n')[0].replace(YAML_POSITION, '');
  return new ImportError(
    position
      ? t('YAML non valido alla riga {line}, colonna {column}: {error}', {
          line: position.line,
          column: position.col,
          error: what,
        })
      : t('YAML non valido: {error}', { error: what }),
  );
}

// Keys that hold the entries of a configuration rather than name a group of them.
const LIST_KEYS = new Set([
  'sections',
  'services',
  'items',
  'links',
  'bookmarks',
  'apps',
  'applications',
  'groups',
  'categories',
  'pages',
  'entries',
  'children',
  'subitems',
  'tiles',
  'widgets',
]);

const isContainer = (value) => value !== null && typeof value === 'object';
const TARGET_KEYS = ['url', 'href', 'link'];
const targetOf = (node) => TARGET_KEYS.map((key) => node[key]).find((value) => typeof value === 'string');

// The services of another dashboard's configuration: every mapping with a web address under "url",
// "href" or "link", named by its "name" or "title", or else by the key it sits under ("- Plex:
// {href: ...}"). Groups are mappings with a name of their own holding services (a section of
// items: "- name: Media\n  items: [...]"), and keys holding a list of them or a mapping of
// mappings ("- Media:\n    - Plex: ..."); the document's own name is not a group.
function collectServices(root) {
  const found = [];
  // Aliases make the value a graph: each node is walked once, and one that holds itself is an error.
  const walked = new WeakSet();
  const path = new Set();
  const walk = (node, group, key, depth) => {
    if (!isContainer(node)) return;
    if (path.has(node)) throw new ImportError(t(RECURSIVE_YAML));
    if (walked.has(node)) return;
    if (depth > MAX_DEPTH) throw new ImportError(t(TOO_DEEP));
    walked.add(node);
    path.add(node);
    if (Array.isArray(node)) {
      // The only entry of a list takes the list's key as its name when it has none.
      for (const element of node) walk(element, group, node.length === 1 ? key : null, depth + 1);
    } else {
      const target = targetOf(node);
      if (target !== undefined) {
        found.push({
          group,
          name: textOf(node.name) || textOf(node.title) || textOf(key),
          target,
          icon: textOf(node.icon) || textOf(node.logo),
          description: textOf(node.description) || textOf(node.subtitle),
          widget: isRecord(node.widget) ? node.widget : null,
        });
      } else {
        const own = node === root ? '' : oneLine(node.name) || oneLine(node.title);
        const here = own === '' ? group : [...group, own];
        for (const [name, value] of Object.entries(node)) {
          const groupsBy =
            own === '' &&
            oneLine(name) !== '' &&
            !LIST_KEYS.has(name.toLowerCase()) &&
            (Array.isArray(value) ||
              (isRecord(value) && targetOf(value) === undefined && Object.values(value).every(isContainer)));
          walk(value, groupsBy ? [...here, oneLine(name)] : here, name, depth + 1);
        }
      }
    }
    path.delete(node);
  };
  walk(root, [], null, 0);
  return found;
}

// A node exporter's page: its own port, or the path every exporter serves.
const NODE_EXPORTER = /^https?:\/\/[^/]+(?::9100(?:\/metrics)?\/?|\/metrics)$/i;

// A service that names a machine's Glances or node exporter (a Glances widget of the service, an
// entry named Glances, an address of a node exporter) becomes a machine tile; others stay as `tile`.
function machineTile(service, address, tile) {
  const widget = service.widget;
  const widgetAddress = widget && /^glances$/i.test(textOf(widget.type)) ? webAddress(textOf(widget.url)) : null;
  let machine = null;
  if (widgetAddress !== null) {
    machine = { source: 'glances', target: widgetAddress, url: address };
  } else if (/^glances$/i.test(oneLine(service.name))) {
    machine = { source: 'glances', target: address };
  } else if (NODE_EXPORTER.test(address)) {
    const target = /\/metrics$/i.test(address) ? address : `${address.replace(/\/$/, '')}/metrics`;
    machine = { source: 'node_exporter', target };
  }
  if (machine === null) return tile;
  const { description, ...rest } = tile;
  const record = { ...rest, ...machine, kind: 'machine', icon: tile.icon === 'globe' ? 'chart' : tile.icon };
  if (machine.url === undefined || machine.url === machine.target) delete record.url;
  if (description !== undefined) record.description = description;
  return record;
}

function fromYaml(document, catalogue) {
  let value;
  try {
    value = document.toJS({ maxAliasCount: MAX_ALIAS_COUNT });
  } catch (error) {
    // The reader's own guard against an alias bomb ("billion laughs").
    if (error instanceof ReferenceError) throw new ImportError(t(ALIAS_BOMB));
    throw error;
  }
  if (!isContainer(value)) throw new ImportError(t(UNKNOWN_FORMAT));
  const found = [];
  let skipped = 0;
  const machines = new Set();
  for (const service of collectServices(value)) {
    const address = webAddress(service.target);
    if (address === null) {
      skipped += 1;
      continue;
    }
    const tile = machineTile(service, address, webTile(service, address, catalogue));
    // One machine however many of its figures the other dashboard shows apart.
    if (tile.kind === 'machine') {
      const key = `${tile.source} ${tile.target}`;
      if (machines.has(key)) continue;
      machines.add(key);
    }
    found.push({ group: service.group, tile });
  }
  if (found.length === 0) throw new ImportError(t('Nessun servizio con un indirizzo web nel file YAML'));
  return { format: 'yaml', items: structured(found), skipped };
}

function parseHtmlInPage(text) {
  return new DOMParser().parseFromString(text, 'text/html');
}

// Bytes that are not text (a picture, an archive) read as NULs, control characters and replacement
// characters. A text in another encoding (Latin-1) has a replacement character for each accented
// letter only, and reads as it is.
function looksBinary(head) {
  if (head.includes('\u0000')) return true;
  const odd = head.match(/\uFFFD|[^\P{Cc}\t\n\v\f\r]/gu)?.length ?? 0;
  return odd * 10 > head.length;
}

function fromBraces(body, catalogue) {
  try {
    return fromExport(JSON.parse(body));
  } catch (error) {
    if (!(error instanceof SyntaxError)) throw error;
    // A YAML flow mapping starts with a brace too: {Media: [{Plex: {href: …}}]}. Text that reads as
    // JSON ({"…) is reported as JSON.
    const document = readYaml(body);
    if (document.errors.length === 0) return fromYaml(document, catalogue);
    if (/^\{\s*("|\}|$)/.test(body.trimStart()))
      throw new ImportError(t('File JSON non valido: {error}', { error: error.message }));
    throw yamlError(document);
  }
}

function parseText(body, catalogue, parseHtml) {
  const start = body.trimStart();
  if (start === '') throw new ImportError(t('Il file è vuoto'));
  if (looksBinary(body.slice(0, 4096))) throw new ImportError(t(UNKNOWN_FORMAT));
  if (start.startsWith('{')) return fromBraces(body, catalogue);
  if (start.startsWith('<')) {
    if (/^<!DOCTYPE\s+NETSCAPE-Bookmark-file/i.test(start) || /<dt>\s*<a\s/i.test(body)) {
      return fromBookmarks(body, catalogue, parseHtml);
    }
    throw new ImportError(t('Il file HTML non è un file di segnalibri'));
  }
  const document = readYaml(body);
  if (document.errors.length > 0) throw yamlError(document);
  return fromYaml(document, catalogue);
}

/**
 * The items an imported file brings: { format, items, background?, skipped }. `items` are tiles and
 * sections in the dashboard's order; `background` is there for an export only; `skipped` counts
 * links and services without a web address, or an export's tiles without a target.
 */
export function parseImport(text, { catalogue = [], parseHtml = parseHtmlInPage } = {}) {
  const body = textOf(text).replace(/^\uFEFF/, '');
  try {
    return parseText(body, catalogue, parseHtml);
  } catch (error) {
    // Nesting deeper than the readers' own stack.
    if (error instanceof RangeError) throw new ImportError(t(TOO_DEEP));
    throw error;
  }
}
