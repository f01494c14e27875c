// The dashboard as the page holds it, and the changes a user can make to it. Pure functions over
// plain values: a change returns a new dashboard and leaves the old one alone, and the records it
// does not touch stay the same objects (the grid redraws only the tiles whose record changed).

export const KINDS = Object.freeze(['app', 'url', 'document', 'machine']);
export const DEFAULT_ICON = 'star';

// The store refuses such files with the same words; these cover whatever else hands one over.
const NOT_AN_OBJECT = "the dashboard's top level is not an object";
const NOT_A_LIST = "the dashboard's items are not a list";

export const EMPTY_DASHBOARD = Object.freeze({ items: Object.freeze([]), background: null });

// A stored field that is not a string reads as empty: a title such as {"toString": 1} must not
// break the page that shows it.
export function textOf(value) {
  return typeof value === 'string' ? value : '';
}

function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

export function newItemId() {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  // randomUUID needs a secure context; the same version-4 layout from raw random bytes.
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/**
 * The dashboard the page works on, from whatever the store handed over: every tile a record with
 * an id of its own (an entry that is not a record, or whose id is missing, not a string or taken
 * by an earlier tile, gets a fresh one, saved with the next change). Other fields stay as stored.
 * Throws when the value is not a dashboard at all, so that the page reports a load failure.
 */
export function dashboardFrom(data, makeId = newItemId) {
  if (!isRecord(data)) throw NOT_AN_OBJECT;
  const stored = data.items === undefined ? [] : data.items;
  if (!Array.isArray(stored)) throw NOT_A_LIST;
  const usable = (record) => typeof record.id === 'string' && record.id !== '';
  // Every stored id is taken before any fresh one is made, so a fresh id never takes a later tile's.
  const taken = new Set();
  for (const entry of stored) if (isRecord(entry) && usable(entry)) taken.add(entry.id);
  const kept = new Set();
  const items = stored.map((entry) => {
    const record = isRecord(entry) ? entry : {};
    if (usable(record) && !kept.has(record.id)) {
      kept.add(record.id);
      return record;
    }
    let fresh = makeId();
    while (taken.has(fresh)) fresh = makeId();
    taken.add(fresh);
    return { ...record, id: fresh };
  });
  return { items, background: typeof data.background === 'string' ? data.background : null };
}

export function indexOfId(items, id) {
  return items.findIndex((item) => item.id === id);
}

/**
 * The list with the item `id` and the `length` - 1 items after it (a section with its tiles) moved
 * to `index` of the list without them (clamped), or null.
 */
export function moveItem(items, id, index, length = 1) {
  const from = indexOfId(items, id);
  if (from < 0) return null;
  const count = Math.min(Math.max(Math.trunc(Number(length)) || 1, 1), items.length - from);
  const moved = items.slice(from, from + count);
  const rest = [...items.slice(0, from), ...items.slice(from + count)];
  const at = Math.min(Math.max(Math.trunc(Number(index)) || 0, 0), rest.length);
  rest.splice(at, 0, ...moved);
  return rest;
}

const isHeading = (item) => item.kind === 'section';

/**
 * The id of the section the item `id` belongs to: the nearest section before it, or null for an
 * item before the first section (or one that is not there).
 */
export function sectionIdOf(items, id) {
  const index = indexOfId(items, id);
  for (let i = index - 1; i >= 0; i -= 1) if (isHeading(items[i])) return items[i].id;
  return null;
}

/**
 * The list with the tiles `ids` (in their order in the list) at the end of the section `sectionId`,
 * or of the tiles before the first section for null; null when the section is not there. Section
 * headings among `ids` stay where they are.
 */
export function moveToSection(items, ids, sectionId) {
  const moving = new Set(ids);
  const moved = items.filter((item) => moving.has(item.id) && !isHeading(item));
  const rest = items.filter((item) => !moving.has(item.id) || isHeading(item));
  let at;
  if (sectionId === null) {
    at = rest.findIndex(isHeading);
    if (at < 0) at = rest.length;
  } else {
    const start = rest.findIndex((item) => item.id === sectionId && isHeading(item));
    if (start < 0) return null;
    at = start + 1;
    while (at < rest.length && !isHeading(rest[at])) at += 1;
  }
  rest.splice(at, 0, ...moved);
  return rest;
}

// The list with `record` put right after the item `afterId` (at the end when that is not there).
function insertAfter(items, record, afterId) {
  const after = afterId === undefined || afterId === null ? -1 : indexOfId(items, afterId);
  if (after < 0) return [...items, record];
  return [...items.slice(0, after + 1), record, ...items.slice(after + 1)];
}

// The list after an add or an edit that names the section its tile belongs to (`section`: an id,
// or null for none); the same list when the action names none or the tile is there already.
function placedInSection(items, action) {
  if (action.section === undefined || isHeading(action.record)) return items;
  if (sectionIdOf(items, action.record.id) === action.section) return items;
  return moveToSection(items, [action.record.id], action.section) ?? items;
}

/**
 * The record an add or an edit makes from the editor's values; an edit keeps the fields the editor
 * does not know about. A web link's service check is `values.check` when it is true or false (off,
 * or on even for a public site) or an object with its options ({ accept?, timeout?, enabled? });
 * otherwise it is left out, which means automatic. A target the user
 * did not give himself (an import, a dropped entry or program) comes with `values.untrusted` and is
 * stored as `untrusted: true` (absent means trusted, see launch-confirm.js). The target is trimmed
 * unless `values.exactTarget` (a path taken as it is, spaces and line breaks included). Returns null
 * when the name or the target is empty.
 */
// A web link's check written as an object ({ accept?, timeout?, enabled? }), not a host's.
function isWebCheck(check) {
  return check !== null && typeof check === 'object' && !Array.isArray(check) && check.type === undefined;
}

export function recordFrom(values, previous = null, makeId = newItemId) {
  const title = textOf(values.title).trim();
  const target = values.exactTarget === true ? textOf(values.target) : textOf(values.target).trim();
  if (title === '' || target.trim() === '') return null;
  const kind = KINDS.includes(values.kind) ? values.kind : 'app';
  const record = {
    ...(previous ?? {}),
    id: previous ? previous.id : makeId(),
    title,
    target,
    kind,
    icon: textOf(values.icon) || DEFAULT_ICON,
  };
  // A machine: how it is read, its web interface; none of these on another kind.
  const machine =
    kind === 'machine' && values.machine !== null && typeof values.machine === 'object' ? values.machine : null;
  for (const key of ['source', 'instance', 'url']) {
    const value = machine === null ? '' : textOf(machine[key]).trim();
    if (value !== '') record[key] = value;
    else if (kind !== 'machine' || machine !== null) delete record[key];
  }
  // Wake-on-LAN: the editor's MAC field; absent from the values, the tile keeps what it has.
  if (values.wake === null) delete record.wake;
  else if (values.wake !== undefined) record.wake = values.wake;
  if (kind === 'url' && (typeof values.check === 'boolean' || isWebCheck(values.check))) record.check = values.check;
  // A check of a host (tcp, ping, dns) is written in the file, not in the editor: an edit keeps it.
  // A web link's own options come from the editor's values only.
  else if (record.check === null || typeof record.check !== 'object' || (kind === 'url' && isWebCheck(record.check)))
    delete record.check;
  if (values.untrusted === true) record.untrusted = true;
  else delete record.untrusted;
  return record;
}

/**
 * The dashboard after one action, or the same object when the action changes nothing (an id that
 * is gone, a background already there, a record whose id is taken: an action applied again over a
 * dashboard reloaded from disk may meet a tile that is already there). Actions:
 *   { type: 'add', record, after?, section? }   (after the item `after`, else at the end; then at
 *                                               the end of the section `section` when one is named)
 *   { type: 'edit', record, section? }   (replaces the record with its id; `section` as for add)
 *   { type: 'delete-many', ids }   { type: 'set-check', ids, check }   (web tiles' checks on or off)
 *   { type: 'move-to-section', ids, section }   (the tiles to the end of a section, null for none)
 *   { type: 'add-many', records }      (in order, after the others)
 *   { type: 'insert-many', places: [{ before, records }] }   (each place's records, in order, before
 *                                      the item `before`; after the others when it is null or gone)
 *   { type: 'set-icons', icons: [{ id, kind, target, from, icon }] }   (only on tiles that still
 *                                      have that kind, target and icon `from`)
 *   { type: 'delete', id }             { type: 'move', id, index, length? }
 *   { type: 'set-background', background }   { type: 'reset-background' }
 *   { type: 'replace', dashboard }
 */
export function applyAction(dashboard, action) {
  const { items } = dashboard;
  switch (action.type) {
    case 'add':
      if (indexOfId(items, action.record.id) >= 0) return dashboard;
      return { ...dashboard, items: placedInSection(insertAfter(items, action.record, action.after), action) };
    case 'add-many': {
      const taken = new Set(items.map((item) => item.id));
      const added = action.records.filter((record) => !taken.has(record.id) && taken.add(record.id));
      if (added.length === 0) return dashboard;
      return { ...dashboard, items: [...items, ...added] };
    }
    case 'insert-many': {
      const taken = new Set(items.map((item) => item.id));
      // anchor id (null: the end) -> the records that go before it. Loops rather than spreads: an
      // import may bring more records than a call takes arguments.
      const places = new Map();
      for (const place of action.places) {
        const anchor = place.before ?? null;
        for (const record of place.records) {
          if (taken.has(record.id)) continue;
          taken.add(record.id);
          if (!places.has(anchor)) places.set(anchor, []);
          places.get(anchor).push(record);
        }
      }
      if (places.size === 0) return dashboard;
      const next = [];
      for (const item of items) {
        const before = places.get(item.id);
        if (before !== undefined) {
          for (const record of before) next.push(record);
          places.delete(item.id);
        }
        next.push(item);
      }
      for (const rest of places.values()) for (const record of rest) next.push(record);
      return { ...dashboard, items: next };
    }
    case 'edit': {
      const index = indexOfId(items, action.record.id);
      if (index < 0) return dashboard;
      const next = [...items];
      next[index] = action.record;
      return { ...dashboard, items: placedInSection(next, action) };
    }
    case 'set-check': {
      // The web tiles among `ids` checked (true, even a public site) or not (false).
      const chosen = new Set(action.ids);
      let changed = false;
      const next = items.map((item) => {
        if (!chosen.has(item.id) || item.kind !== 'url' || item.check === action.check) return item;
        // A check with its own options keeps them, switched on or off.
        if (isWebCheck(item.check)) {
          if (item.check.enabled === action.check) return item;
          changed = true;
          return { ...item, check: { ...item.check, enabled: action.check } };
        }
        changed = true;
        return { ...item, check: action.check };
      });
      return changed ? { ...dashboard, items: next } : dashboard;
    }
    case 'set-icons': {
      // Icons that arrived for tiles, each put only on a tile that still shows what it was asked
      // for (`kind`, `target`, and the icon `from`).
      const arrived = new Map(action.icons.map((entry) => [entry.id, entry]));
      let changed = false;
      const next = items.map((item) => {
        const entry = arrived.get(item.id);
        if (entry === undefined || item.kind !== entry.kind || item.target !== entry.target) return item;
        if (textOf(item.icon) !== entry.from || item.icon === entry.icon) return item;
        changed = true;
        return { ...item, icon: entry.icon };
      });
      return changed ? { ...dashboard, items: next } : dashboard;
    }
    case 'delete-many': {
      const gone = new Set(action.ids);
      const next = items.filter((item) => !gone.has(item.id));
      if (next.length === items.length) return dashboard;
      return { ...dashboard, items: next };
    }
    case 'move-to-section': {
      const next = moveToSection(items, action.ids, action.section);
      if (next === null || next.every((item, i) => item === items[i])) return dashboard;
      return { ...dashboard, items: next };
    }
    case 'delete': {
      const index = indexOfId(items, action.id);
      if (index < 0) return dashboard;
      return { ...dashboard, items: items.filter((_, i) => i !== index) };
    }
    case 'move': {
      const next = moveItem(items, action.id, action.index, action.length);
      if (next === null || next.every((item, i) => item === items[i])) return dashboard;
      return { ...dashboard, items: next };
    }
    case 'set-background':
      if (dashboard.background === action.background) return dashboard;
      return { ...dashboard, background: action.background };
    case 'reset-background':
      if (dashboard.background === null) return dashboard;
      return { ...dashboard, background: null };
    case 'replace':
      return dashboardFrom(action.dashboard);
    default:
      throw new TypeError(`unknown action ${action.type}`);
  }
}
