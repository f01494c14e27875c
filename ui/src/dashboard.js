// The dashboard as the page holds it, and the changes a user can make to it. Pure functions over
// plain values: a change returns a new dashboard and leaves the old one alone, and the records it
// does not touch stay the same objects (the grid redraws only the tiles whose record changed).

export const KINDS = Object.freeze(['app', 'url', 'document']);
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

/**
 * The record an add or an edit makes from the editor's values; an edit keeps the fields the editor
 * does not know about. A web link's service check is `values.check` when it is true or false (off,
 * or on even for a public site); otherwise it is left out, which means automatic. Returns null
 * when the name or the target is empty.
 */
export function recordFrom(values, previous = null, makeId = newItemId) {
  const title = textOf(values.title).trim();
  const target = textOf(values.target).trim();
  if (title === '' || target === '') return null;
  const kind = KINDS.includes(values.kind) ? values.kind : 'app';
  const record = {
    ...(previous ?? {}),
    id: previous ? previous.id : makeId(),
    title,
    target,
    kind,
    icon: textOf(values.icon) || DEFAULT_ICON,
  };
  if (kind === 'url' && typeof values.check === 'boolean') record.check = values.check;
  else delete record.check;
  return record;
}

/**
 * The dashboard after one action, or the same object when the action changes nothing (an id that
 * is gone, a background already there, a record whose id is taken: an action applied again over a
 * dashboard reloaded from disk may meet a tile that is already there). Actions:
 *   { type: 'add', record }            { type: 'edit', record }   (replaces the record with its id)
 *   { type: 'add-many', records }      (in order, after the others)
 *   { type: 'delete', id }             { type: 'move', id, index, length? }
 *   { type: 'set-background', background }   { type: 'reset-background' }
 *   { type: 'replace', dashboard }
 */
export function applyAction(dashboard, action) {
  const { items } = dashboard;
  switch (action.type) {
    case 'add':
      if (indexOfId(items, action.record.id) >= 0) return dashboard;
      return { ...dashboard, items: [...items, action.record] };
    case 'add-many': {
      const taken = new Set(items.map((item) => item.id));
      const added = action.records.filter((record) => !taken.has(record.id) && taken.add(record.id));
      if (added.length === 0) return dashboard;
      return { ...dashboard, items: [...items, ...added] };
    }
    case 'edit': {
      const index = indexOfId(items, action.record.id);
      if (index < 0) return dashboard;
      const next = [...items];
      next[index] = action.record;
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
