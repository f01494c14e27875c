// What the launcher finds for a query: the tiles whose name or target fit it, best first, then the
// installed applications that fit it and have no tile yet.
import { textOf } from './dashboard.js';
import { prepare, prepareQuery, rank } from './fuzzy.js';
import { hostScope } from './host-scope.js';
import { isSection } from './sections.js';

// Prepared once per record or entry: records are replaced, never changed, when a tile is edited.
const tileFields = new WeakMap();
const applicationFields = new WeakMap();
// The desktop ids the tiles start, per list of items.
const startedIds = new WeakMap();
// The tiles of a list of items, section headings left out, per list of items.
const tilesOfItems = new WeakMap();
// Typos are forgiven in names, not in targets and desktop ids.
const NAME_TYPOS = { typoFields: 1 };

/**
 * What of a tile's target is searched: a document's or folder's last path component only (every
 * path under /home/ holds "home"), anything else whole.
 */
export function searchedTarget(record) {
  const target = textOf(record.target);
  if (record.kind !== 'document') return target;
  const path = target.replace(/\/+$/, '');
  return path.slice(path.lastIndexOf('/') + 1);
}

function fieldsOfTile(record) {
  let fields = tileFields.get(record);
  if (fields === undefined) {
    fields = [prepare(textOf(record.title)), prepare(searchedTarget(record))];
    tileFields.set(record, fields);
  }
  return fields;
}

function fieldsOfApplication(entry) {
  let fields = applicationFields.get(entry);
  if (fields === undefined) {
    fields = [prepare(textOf(entry.name)), prepare(textOf(entry.id))];
    applicationFields.set(entry, fields);
  }
  return fields;
}

/**
 * The desktop id a tile's target names, as `list_applications` gives it: "org.gnome.Calculator",
 * "org.gnome.Calculator.desktop" and ".../applications/org.gnome.Calculator.desktop" all name
 * "org.gnome.Calculator.desktop".
 */
export function desktopIdOf(target) {
  const text = textOf(target).trim();
  const name = text.slice(text.lastIndexOf('/') + 1);
  if (name === '' || /\s/.test(name)) return '';
  return name.endsWith('.desktop') ? name : `${name}.desktop`;
}

function tilesOf(items) {
  let tiles = tilesOfItems.get(items);
  if (tiles === undefined) {
    tiles = items.filter((record) => !isSection(record));
    tilesOfItems.set(items, tiles);
  }
  return tiles;
}

function idsStartedBy(items) {
  let ids = startedIds.get(items);
  if (ids === undefined) {
    ids = new Set();
    for (const record of items) if (record.kind === 'app') ids.add(desktopIdOf(record.target));
    startedIds.set(items, ids);
  }
  return ids;
}

// The usable entries of a list of applications that no tile starts, kept while both lists stay.
let candidatesFor = { items: null, applications: null, candidates: [] };

function candidateApplications(items, applications) {
  if (candidatesFor.items !== items || candidatesFor.applications !== applications) {
    const list = Array.isArray(applications) ? applications : [];
    const started = idsStartedBy(items);
    const candidates = list.filter((entry) => isUsableApplication(entry) && !started.has(desktopIdOf(entry.id)));
    candidatesFor = { items, applications, candidates };
  }
  return candidatesFor.candidates;
}

function isUsableApplication(entry) {
  return entry !== null && typeof entry === 'object' && textOf(entry.id) !== '' && textOf(entry.name) !== '';
}

/**
 * { tiles, applications } for `query`: the records of `items` that fit it, best first (equal fits in
 * grid order), and the entries of `applications` that fit it and that no app tile starts yet.
 * A query with nothing to look for finds nothing.
 */
export function launcherResults(query, items, applications) {
  const prepared = prepareQuery(query);
  if (prepared === null) return { tiles: [], applications: [] };
  const tiles = rank(prepared, tilesOf(items), fieldsOfTile, NAME_TYPOS);
  const candidates = candidateApplications(items, applications);
  return { tiles, applications: rank(prepared, candidates, fieldsOfApplication, NAME_TYPOS) };
}

const FILE_ENDING =
  /\.(pdf|txt|md|odt|ods|odp|docx?|xlsx?|pptx?|csv|png|jpe?g|gif|svg|webp|mp3|mp4|mkv|zip|gz|tar|sh|py|js|json|ya?ml|conf|ini|log|desktop)$/;
const BARE_ADDRESS = /^(\[[0-9a-f:.]+\]|[\p{L}\p{N}-]+(\.[\p{L}\p{N}-]+)*)(:\d{1,5})?([/?#]\S*)?$/iu;

/**
 * What a query that fits nothing could open directly: `{ url }` for something that reads as a web
 * address ("https://…", "nas.local:8080", "example.org/page"), `{ path }` for an absolute path or a
 * file: URI; null for anything else. A bare address gets http when it carries a port or names the
 * user's own networks (host-scope.js), https otherwise.
 */
export function directTarget(query) {
  const text = textOf(query).trim();
  if (text === '' || /\s/.test(text)) return null;
  if (/^https?:\/\/[^/\s]/i.test(text)) return { url: text };
  if (text.startsWith('/')) return { path: text };
  if (/^file:\/\/\//i.test(text)) {
    try {
      return { path: decodeURIComponent(text.slice('file://'.length)) };
    } catch {
      return null;
    }
  }
  const match = BARE_ADDRESS.exec(text);
  if (match === null) return null;
  const host = match[1].toLowerCase();
  const ip = host.startsWith('[') || /^\d{1,3}(\.\d{1,3}){3}$/.test(host);
  const dotted = host.includes('.');
  // A single word ("jellyfin") is more likely a name the user misremembers than an address.
  if (!ip && !dotted && host !== 'localhost' && match[3] === undefined) return null;
  if (!ip && dotted && !/\.\p{L}{2,}$/u.test(host)) return null;
  // "notes.txt" is a file's name, not a host, unless it carries a port or a path.
  if (!ip && match[3] === undefined && match[4] === undefined && FILE_ENDING.test(host)) return null;
  const local = match[3] !== undefined || hostScope(host) === 'own';
  return { url: `${local ? 'http' : 'https'}://${text}` };
}
