// Icons that tell tiles apart: a web tile added with the default glyph gets its site's own icon,
// a document or folder tile the icon of its type, both fetched natively in the background. The
// answer replaces the glyph with an ordinary edit, and only while the tile still has it; a
// failure leaves the glyph, silently.
import { invoke } from './bridge.js';
import { DEFAULT_ICON, textOf } from './dashboard.js';

export const MOST_AT_ONCE = 4;

const KIND_GLYPH = { url: 'globe', document: 'folder' };

let running = 0;
// The requests not yet sent, in order, and the next one to send: an import may queue thousands.
let waiting = [];
let next = 0;
// Tiles with a request queued or on its way, by id: each is asked for once at a time.
const asked = new Set();
// Icons that arrived and are not yet on their tiles, by tile id: { store, item, icon }.
const arrived = new Map();
let flushTimer = null;

// Icons arriving for many tiles (an import) are put on them together, at most once a second, so
// that thousands of answers make a few saves of the dashboard, not one each.
const FLUSH_MS = 1000;

/**
 * Whether `item` shows a glyph nobody chose: none, the editor's default or, for tiles an import
 * brought, its kind's (the editor offers that one as a choice).
 */
export function hasDefaultGlyph(item, { imported = false } = {}) {
  const icon = textOf(item?.icon);
  return icon === '' || icon === DEFAULT_ICON || (imported && icon === KIND_GLYPH[item?.kind]);
}

function request(item) {
  const target = textOf(item?.target).trim();
  if (item?.kind === 'url' && /^https?:\/\//i.test(target)) {
    return { command: 'fetch_site_icon', args: { url: item.target } };
  }
  if (item?.kind === 'document' && target.startsWith('/')) {
    return { command: 'file_type_icon', args: { path: item.target } };
  }
  return null;
}

const idle = () => running === 0 && next === waiting.length;

function pump() {
  while (running < MOST_AT_ONCE && next < waiting.length) {
    const request = waiting[next];
    waiting[next] = undefined;
    next += 1;
    running += 1;
    run(request).finally(() => {
      running -= 1;
      asked.delete(request.item.id);
      pump();
    });
  }
  if (next === waiting.length) {
    waiting = [];
    next = 0;
  }
  if (idle()) putArrived();
  else if (arrived.size > 0 && flushTimer === null) flushTimer = setTimeout(putArrived, FLUSH_MS);
}

async function run({ store, item, call }) {
  let icon;
  try {
    icon = await invoke(call.command, call.args);
  } catch {
    return;
  }
  if (typeof icon !== 'string' || !icon.startsWith('data:image/')) return;
  arrived.set(item.id, { store, item, icon });
}

// Puts the icons that arrived on their tiles, one change per store. A tile gone, pointed elsewhere
// or given an icon meanwhile is left alone (the action checks each against what was asked for).
// Part of the add or the import that brought the tiles: one undo takes both back.
function putArrived() {
  clearTimeout(flushTimer);
  flushTimer = null;
  const byStore = new Map();
  for (const { store, item, icon } of arrived.values()) {
    if (!byStore.has(store)) byStore.set(store, []);
    byStore.get(store).push({ id: item.id, kind: item.kind, target: item.target, from: textOf(item.icon), icon });
  }
  arrived.clear();
  for (const [store, icons] of byStore) void store.dispatch({ type: 'set-icons', icons }, { step: false });
}

/**
 * Asks, in the background, for the icons of those `items` that show the default glyph (with
 * `imported`, their kind's glyph too).
 */
export function requestIcons(store, items, { imported = false } = {}) {
  for (const item of items) {
    if (!item || asked.has(item.id) || !hasDefaultGlyph(item, { imported })) continue;
    const call = request(item);
    if (call === null) continue;
    asked.add(item.id);
    waiting.push({ store, item, call });
  }
  pump();
}

/**
 * After the editor saved `record`: a web tile's icon when it was just added, a document's or a
 * folder's when it was added or edited.
 */
export function requestTileIcon(store, record, added) {
  if (record?.kind === 'url' && !added) return;
  requestIcons(store, [record]);
}

/** After an import's change (`saved` as edits.change resolves): the imported tiles' icons. Resolves `saved`. */
export function requestImportedIcons(store, saved, action) {
  if (saved !== true) return saved;
  let items = action?.records ?? [];
  if (action?.type === 'replace') items = action.dashboard.items;
  else if (action?.type === 'insert-many') items = action.places.flatMap((place) => place.records);
  requestIcons(store, items, { imported: true });
  return saved;
}
