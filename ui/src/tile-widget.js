// The live values of web tiles with a widget. The native side fetches them from each service
// (only while the window can be seen, its keys never reaching the page) and reports results as a
// window event; this module tells it which widgets the dashboard holds and writes each tile's
// values under its name, touching only the tiles whose values or reason changed.
import { invoke } from './bridge.js';
import { textOf } from './dashboard.js';
import { escapeHtml } from './format.js';

export const WIDGET_EVENT = 'quenzar:widget-values';
const PINS_KEY = 'pinnedCertificates';
const NO_VALUE = '—';

// id -> { display, values: [{ label, field, value }], error }: what each tile last heard.
const known = new Map();

/** Whether a tile carries a widget the native side can fetch. */
export function hasWidget(item) {
  return (
    item !== null &&
    typeof item === 'object' &&
    item.kind === 'url' &&
    item.widget !== null &&
    typeof item.widget === 'object' &&
    !Array.isArray(item.widget) &&
    typeof item.widget.type === 'string' &&
    item.widget.type !== ''
  );
}

/** The widgets the native side should fetch: [{ id, url, name, widget }]. */
export function widgetTargets(items) {
  const targets = [];
  for (const item of items) {
    if (hasWidget(item)) {
      targets.push({ id: item.id, url: textOf(item.target).trim(), name: textOf(item.title), widget: item.widget });
    }
  }
  return targets;
}

function isResult(value) {
  return (
    value !== null &&
    typeof value === 'object' &&
    typeof value.id === 'string' &&
    Array.isArray(value.values) &&
    (value.error === null || typeof value.error === 'string')
  );
}

function shownResult(result) {
  const values = [];
  for (const entry of result.values) {
    if (entry === null || typeof entry !== 'object') continue;
    values.push({
      label: typeof entry.label === 'string' ? entry.label : '',
      field: typeof entry.field === 'string' ? entry.field : '',
      value: typeof entry.value === 'string' ? entry.value : null,
    });
  }
  const checked = Number.isFinite(result.checked) ? result.checked : 0;
  return { display: result.display === 'list' ? 'list' : 'block', values, error: result.error, checked };
}

function sameShown(a, b) {
  if (!a || !b || a.display !== b.display || a.error !== b.error || a.values.length !== b.values.length) return false;
  return a.values.every((entry, i) => {
    const other = b.values[i];
    return entry.label === other.label && entry.field === other.field && entry.value === other.value;
  });
}

function fieldMarkup(entry) {
  return (
    `<span class="widget-field" data-label="${escapeHtml(entry.label)}" data-field="${escapeHtml(entry.field)}">` +
    `${escapeHtml(entry.value ?? NO_VALUE)}</span>`
  );
}

function widgetAttributes(shown) {
  const stale = shown.error !== null;
  return (
    ` class="tile-widget${stale ? ' stale' : ''}" data-display="${shown.display}"` +
    (stale ? ` title="${escapeHtml(shown.error)}"` : '')
  );
}

// Whether a tile shows a widget box: values to show, or a widget that cannot be fetched at all (a
// missing key, a wrong block), which shows one empty field with the reason as its tooltip.
function showsBox(shown) {
  return Boolean(shown) && (shown.values.length > 0 || shown.error !== null);
}

function shownFields(shown) {
  return shown.values.length > 0 ? shown.values : [{ label: '', field: '', value: null }];
}

/**
 * The widget's markup for the contents of tile `record` (tiles.js): its last known values, or
 * nothing before the first are known.
 */
export function widgetMarkup(record) {
  if (!hasWidget(record)) return '';
  const shown = known.get(record.id);
  if (!showsBox(shown)) return '';
  return boxMarkup(shown);
}

function boxMarkup(shown) {
  return `<span${widgetAttributes(shown)}>${shownFields(shown).map(fieldMarkup).join('')}</span>`;
}

// Writes `shown` into the tile element; only what differs is written.
function paintTile(tile, shown) {
  const content = tile.firstElementChild;
  if (content === null) return; // a far tile: made from `known` when it comes near
  let box = content.querySelector(':scope > .tile-widget');
  if (!showsBox(shown)) {
    box?.remove();
    return;
  }
  if (box === null) {
    content.insertAdjacentHTML('beforeend', boxMarkup(shown));
    return;
  }
  const stale = shown.error !== null;
  box.classList.toggle('stale', stale);
  if (stale) box.setAttribute('title', shown.error);
  else box.removeAttribute('title');
  if (box.dataset.display !== shown.display) box.dataset.display = shown.display;
  const fields = box.children;
  const entries = shownFields(shown);
  const sameLayout =
    fields.length === entries.length &&
    entries.every((entry, i) => fields[i].dataset.label === entry.label && fields[i].dataset.field === entry.field);
  if (!sameLayout) {
    box.innerHTML = entries.map(fieldMarkup).join('');
    return;
  }
  entries.forEach((entry, i) => {
    const text = entry.value ?? NO_VALUE;
    if (fields[i].textContent !== text) fields[i].textContent = text;
  });
}

let current = null;
let listening = false;

function onWidgetEvent(event) {
  const results = event.detail?.results;
  if (current && Array.isArray(results)) current.receive(results);
}

/**
 * Keeps the widgets of the web tiles of `grid` (grid-view.js) showing their services' values, for
 * the dashboard in `store`. `send` reaches the native side.
 */
export function mountTileWidgets({ grid, store, settings, send = invoke }) {
  let sent = null;

  function pins() {
    const stored = settings?.get(PINS_KEY, {}) ?? {};
    const result = {};
    if (stored === null || typeof stored !== 'object' || Array.isArray(stored)) return result;
    for (const [endpoint, fingerprint] of Object.entries(stored)) {
      if (typeof fingerprint === 'string') result[endpoint] = fingerprint;
    }
    return result;
  }

  function sendWidgets() {
    const widgets = widgetTargets(store.state.items);
    const pinned = pins();
    const text = JSON.stringify([widgets, pinned]);
    if (text === sent) return;
    // A dashboard that never had a widget has nothing to say.
    const first = sent === null;
    sent = text;
    if (first && widgets.length === 0) return;
    send('set_widgets', { widgets, pinned }).then(
      (list) => {
        if (Array.isArray(list)) receive(list);
      },
      // Without the native side the tiles show no values: nothing else to do.
      () => {},
    );
  }

  function receive(list) {
    const present = new Set(store.state.items.filter(hasWidget).map((item) => item.id));
    for (const result of list) {
      if (!isResult(result) || !present.has(result.id)) continue;
      const shown = shownResult(result);
      const before = known.get(result.id);
      // A reply to set_widgets may arrive after a newer event: what was checked later stands.
      if (before && shown.checked < before.checked) continue;
      if (sameShown(before, shown)) continue;
      known.set(result.id, shown);
      const tile = grid.tile(result.id);
      if (tile !== null) paintTile(tile, shown);
    }
  }

  function forgetGone() {
    const present = new Set(store.state.items.filter(hasWidget).map((item) => item.id));
    for (const id of [...known.keys()]) {
      if (present.has(id)) continue;
      known.delete(id);
      const tile = grid.tile(id);
      if (tile !== null) paintTile(tile, null);
    }
  }

  current = { receive };
  if (!listening) {
    listening = true;
    window.addEventListener(WIDGET_EVENT, onWidgetEvent);
  }
  store.subscribe((state, previous) => {
    if (previous && state.items === previous.items) return;
    forgetGone();
    sendWidgets();
  });
  settings?.subscribe?.((key) => {
    if (key === PINS_KEY) sendWidgets();
  });
  forgetGone();
  sendWidgets();
  return current;
}

/** Forgets every value heard (for tests). */
export function resetTileWidgets() {
  known.clear();
}
