// Machine tiles: the home lab's computers, their CPU, memory and disk as small rings, network rates,
// the hottest sensor and uptime, read natively from their exporters (node exporter, Glances, a
// Prometheus server). The native side reads while the window can be seen and sends each read as a
// `quenzar:machine-status` event; this module writes the figures into the tiles.
import { invoke } from './bridge.js';
import { textOf } from './dashboard.js';
import { t } from './i18n.js';
import { setTooltipNote } from './tile-tooltip.js';
import { availabilityText } from './history-dialog.js';
import { RINGS, formatSince, isResult, machineFiguresMarkup, results } from './machine-figures.js';

// The figures' markup each tile's figures box shows now.
const shownFigures = new WeakMap();

export const MACHINE_KIND = 'machine';
export const MACHINE_EVENT = 'quenzar:machine-status';
export const MACHINE_INTERVAL_KEY = 'machineInterval';
export const SOURCES = Object.freeze({
  node_exporter: 'Node exporter', // i18n-ignore
  glances: 'Glances', // i18n-ignore
  prometheus: 'Prometheus', // i18n-ignore
});
const HTTP_ADDRESS = /^https?:\/\/[^/?#\s]/i;

export function isMachine(record) {
  return record?.kind === MACHINE_KIND;
}

/** The machines the native side should read: [{ id, source, target, instance? }]. */
export function machineTargets(items) {
  const targets = [];
  for (const item of items) {
    if (!isMachine(item) || !Object.hasOwn(SOURCES, item.source)) continue;
    const target = textOf(item.target).trim();
    if (!HTTP_ADDRESS.test(target)) continue;
    const entry = { id: item.id, source: item.source, target };
    if (item.source === 'prometheus') {
      const instance = textOf(item.instance).trim();
      if (instance === '') continue;
      entry.instance = instance;
    }
    targets.push(entry);
  }
  return targets;
}

/** The reading interval the preferences hold, in seconds, kept within 2–60 (5 by default). */
export function machineInterval(settings) {
  const stored = Number(settings?.get(MACHINE_INTERVAL_KEY, 5));
  if (!Number.isFinite(stored)) return 5;
  return Math.min(60, Math.max(2, Math.round(stored)));
}

function whole(value) {
  return Number.isFinite(value) ? String(Math.round(value)) : '';
}

/** What the tooltip says of a machine's last read. */
export function machineNote(result) {
  if (!result) return t('Macchina non ancora letta');
  if (result.status === 'down') {
    return `${t('Non raggiungibile da {time}', { time: formatSince(result.since) })} · ${result.error}`;
  }
  const available = availabilityText(result.availability);
  const answered = t('Risponde in {ms} ms', { ms: Math.round(result.ms ?? 0) });
  return `${answered}${available ? `\n${available}` : ''}`;
}

/** The last result of machine `id`, or null. */
export function machineResult(id) {
  return results.get(id) ?? null;
}

let current = null;
let listening = false;

function onMachineEvent(event) {
  const list = event.detail?.results;
  if (current && Array.isArray(list)) current.receive(list);
}

/**
 * Keeps the machine tiles of `grid` (grid-view.js) showing their machines' figures, for the
 * dashboard in `store`, reading as often as `settings` say. `send` reaches the native side.
 */
export function mountMachineTiles({ grid, store, settings, send = invoke }) {
  let sent = null;

  function paint(item) {
    const tile = grid.tile(item.id);
    if (tile === null) return;
    const result = results.get(item.id);
    const status = result ? result.status : 'unknown';
    if (tile.getAttribute('data-status') !== status) tile.setAttribute('data-status', status);
    for (const [key] of RINGS) {
      const value = result ? whole(result[key]) : '';
      if (tile.getAttribute(`data-${key}`) !== value) tile.setAttribute(`data-${key}`, value);
    }
    setTooltipNote(item.id, machineNote(result));
    const figures = tile.querySelector('.machine-figures');
    if (figures === null) return;
    // A reading that shows the same figures writes nothing, so nothing is laid out or repainted.
    const markup = machineFiguresMarkup(item.id);
    if (shownFigures.get(figures) !== markup) {
      figures.innerHTML = markup;
      shownFigures.set(figures, markup);
    }
  }

  function paintAll() {
    const present = new Set();
    for (const item of store.state.items) {
      if (!isMachine(item)) continue;
      present.add(item.id);
      paint(item);
    }
    for (const id of results.keys()) if (!present.has(id)) results.delete(id);
  }

  function receive(list) {
    const byId = new Map();
    for (const result of list) if (isResult(result)) byId.set(result.id, result);
    if (byId.size === 0) return;
    for (const item of store.state.items) {
      const result = byId.get(item.id);
      if (result === undefined || !isMachine(item)) continue;
      results.set(item.id, result);
      paint(item);
    }
  }

  function sendTargets() {
    const targets = machineTargets(store.state.items);
    const interval = machineInterval(settings);
    const text = JSON.stringify([targets, interval]);
    if (text === sent) return;
    sent = text;
    // A machine whose address changed starts again from nothing.
    const kept = new Set(targets.map((target) => target.id));
    for (const id of results.keys()) if (!kept.has(id)) results.delete(id);
    send('set_machine_targets', { targets, interval }).then(
      (known) => {
        if (Array.isArray(known)) receive(known);
      },
      () => {},
    );
  }

  current = { receive };
  if (!listening) {
    listening = true;
    window.addEventListener(MACHINE_EVENT, onMachineEvent);
  }
  store.subscribe((state, previous) => {
    if (previous && state.items === previous.items) return;
    paintAll();
    sendTargets();
  });
  settings?.subscribe?.((key) => {
    if (key === MACHINE_INTERVAL_KEY) sendTargets();
  });
  paintAll();
  sendTargets();
  return current;
}

/** Opens what a click on a machine tile opens: its own web interface when it has one. */
export function machineLink(record) {
  const url = textOf(record?.url).trim();
  return HTTP_ADDRESS.test(url) ? url : null;
}
