// Whether the services behind web tiles answer. The native side checks them (only while the
// window can be seen, never while checking is off) and reports results as a window event; this
// module tells it which tiles to check and marks each web tile with `data-status` and a tooltip,
// touching only the tiles whose status changed.
import { invoke } from './bridge.js';
import { textOf } from './dashboard.js';
import { setMenuEntry } from './menu.js';
import { errorText, showNotice } from './notice.js';
import { setTooltipNote, tooltipText } from './tile-tooltip.js';

export const STATUS_EVENT = 'quenzar:service-status';
// Preferences (settings.js): all checks, and the desktop notifications about them.
export const CHECKS_KEY = 'statusChecks';
export const NOTIFICATIONS_KEY = 'notifications';

const STATES = new Set(['up', 'slow', 'down']);
const HTTP_ADDRESS = /^https?:\/\/[^/?#\s]/i;

/** Whether a tile's target is an address the native side checks. */
export function isCheckable(url) {
  return typeof url === 'string' && HTTP_ADDRESS.test(url.trim());
}

function isWebTile(item) {
  return item.kind === 'url';
}

// A tile is checked unless its own switch is off (`check: false`; absent means on).
function wantsCheck(item) {
  return item.check !== false && isCheckable(item.target);
}

/** The tiles the native side should check: [{ id, url, name }]. */
export function statusTargets(items, checksOn) {
  if (!checksOn) return [];
  const targets = [];
  for (const item of items) {
    if (isWebTile(item) && wantsCheck(item)) {
      targets.push({ id: item.id, url: item.target.trim(), name: textOf(item.title) });
    }
  }
  return targets;
}

function twoDigits(value) {
  return value < 10 ? `0${value}` : String(value);
}

// The results of one round are checked within the same few seconds: the text of the last second
// formatted is kept.
let clockSecond = NaN;
let clockText = '';

export function formatClock(epochMs) {
  const second = Math.floor(epochMs / 1000);
  if (second !== clockSecond) {
    const date = new Date(epochMs);
    clockSecond = second;
    clockText = `${twoDigits(date.getHours())}:${twoDigits(date.getMinutes())}:${twoDigits(date.getSeconds())}`;
  }
  return clockText;
}

export function formatDuration(ms) {
  if (ms < 1000) return `${Math.max(0, Math.round(ms))} ms`;
  return `${(Math.round(ms / 100) / 10).toFixed(1).replace('.', ',')} s`;
}

/** What the tooltip says of one result: what was seen, how long it took, when. */
export function resultText(result) {
  let what;
  if (result.status === 'down') what = 'Non risponde';
  else if (result.status === 'slow' && !result.error) what = 'Risponde lentamente';
  else what = 'Risponde';
  const seen = [];
  if (result.code > 0) seen.push(`HTTP ${result.code} in ${formatDuration(result.ms)}`);
  if (result.error) seen.push(result.error);
  return `${what} · ${seen.join(' · ')}\nControllato alle ${formatClock(result.checked)}`;
}

const UNKNOWN_TEXT = 'Stato non ancora controllato';
const OFF_TEXT = 'Controllo dello stato disattivato';

function isResult(value) {
  return (
    value !== null &&
    typeof value === 'object' &&
    typeof value.id === 'string' &&
    STATES.has(value.status) &&
    Number.isFinite(value.code) &&
    Number.isFinite(value.ms) &&
    Number.isFinite(value.checked) &&
    typeof value.error === 'string'
  );
}

// The same targets in any order: a move sends nothing.
function sameTargets(sent, targets) {
  if (sent === null || sent.size !== targets.length) return false;
  for (const target of targets) {
    const before = sent.get(target.id);
    if (before === undefined || before.url !== target.url || before.name !== target.name) return false;
  }
  return true;
}

// The mount the window's status events go to: the page mounted last.
let current = null;
let listening = false;

function onStatusEvent(event) {
  const results = event.detail?.results;
  if (current && Array.isArray(results)) current.receive(results);
}

/**
 * Keeps the web tiles of `grid` (grid-view.js) marked with the status of their service, for the
 * dashboard in `store`, as the preferences in `settings` say. `send` reaches the native side.
 */
export function mountServiceStatus({ grid, store, settings, send = invoke }) {
  // id -> { url, result }: the last result, and the target it was for.
  const results = new Map();
  // id -> { element, record, status, title }: what each tile shows now.
  const shown = new Map();
  let sentTargets = null;
  let sentNotifications = null;

  const checksOn = () => settings.get(CHECKS_KEY, true);
  const notificationsOn = () => settings.get(NOTIFICATIONS_KEY, true);

  function wanted(item) {
    if (!isWebTile(item)) return null;
    if (!checksOn() || !wantsCheck(item)) return { status: 'off', text: OFF_TEXT };
    const known = results.get(item.id);
    if (!known || known.url !== item.target) return { status: 'unknown', text: UNKNOWN_TEXT };
    return { status: known.result.status, text: resultText(known.result) };
  }

  // Writes what differs from what the tile shows; a tile element made anew is written whole. The
  // status goes under the target in the tile's tooltip (tile-tooltip.js adds the cut name on hover).
  function paint(item, force = false) {
    const element = grid.tile(item.id);
    if (element === null) return;
    const before = shown.get(item.id);
    if (!force && before && before.element === element && before.record === item) return;
    const next = wanted(item);
    const fresh = !before || before.element !== element;
    setTooltipNote(item.id, next === null ? null : next.text);
    if (next === null) {
      if (!fresh && before.status === null) return;
      element.removeAttribute('data-status');
      if (!fresh) element.setAttribute('title', tooltipText(item, false));
      shown.set(item.id, { element, record: item, status: null, title: null });
      return;
    }
    const title = tooltipText(item, false, next.text);
    if (fresh || before.status !== next.status) element.setAttribute('data-status', next.status);
    if (fresh || before.title !== title) element.setAttribute('title', title);
    if (fresh) {
      shown.set(item.id, { element, record: item, status: next.status, title });
    } else {
      before.record = item;
      before.status = next.status;
      before.title = title;
    }
  }

  function sendTargets() {
    const targets = statusTargets(store.state.items, checksOn());
    const notifications = notificationsOn();
    if (sameTargets(sentTargets, targets) && sentNotifications === notifications) return;
    sentTargets = new Map(targets.map((target) => [target.id, target]));
    sentNotifications = notifications;
    send('set_status_targets', { targets, notifications }).then(
      (known) => {
        if (Array.isArray(known)) receive(known);
      },
      // Without the native checks every web tile stays "unknown": nothing else to do.
      () => {},
    );
  }

  function receive(list) {
    const { items } = store.state;
    const byId = new Map();
    for (const result of list) if (isResult(result)) byId.set(result.id, result);
    if (byId.size === 0) return;
    for (const item of items) {
      const result = byId.get(item.id);
      if (result === undefined || !isWebTile(item)) continue;
      results.set(item.id, { url: item.target, result });
      paint(item, true);
    }
  }

  function repaintAll(force) {
    const { items } = store.state;
    const present = new Set();
    for (const item of items) {
      present.add(item.id);
      paint(item, force);
    }
    for (const id of shown.keys()) if (!present.has(id)) shown.delete(id);
    for (const id of results.keys()) if (!present.has(id)) results.delete(id);
  }

  const mount = { receive };
  current = mount;
  if (!listening) {
    listening = true;
    window.addEventListener(STATUS_EVENT, onStatusEvent);
  }

  store.subscribe((state, previous) => {
    if (previous && state.items === previous.items) return;
    repaintAll(false);
    sendTargets();
  });
  settings.subscribe((key) => {
    if (key !== CHECKS_KEY && key !== NOTIFICATIONS_KEY) return;
    if (key === CHECKS_KEY) {
      // The native side forgets its results when checking stops; so does the page.
      if (!checksOn()) results.clear();
      repaintAll(true);
    }
    sendTargets();
  });
  repaintAll(true);
  sendTargets();
  return mount;
}

function toggle(settings, key) {
  settings.set(key, !settings.get(key, true)).catch((error) => {
    showNotice(`Impossibile salvare le preferenze: ${errorText(error)}`);
  });
}

/** Turns every check on or off (kept across starts). */
export function toggleStatusChecks(settings) {
  toggle(settings, CHECKS_KEY);
}

/** Turns the desktop notifications about services on or off (kept across starts). */
export function toggleNotifications(settings) {
  toggle(settings, NOTIFICATIONS_KEY);
}

/** The menu's two checkable entries (menu.js): all checks, and the notifications. */
export function statusMenuEntries(settings) {
  return [
    {
      id: 'status-checks',
      label: 'Controlla lo stato dei servizi',
      checked: () => settings.get(CHECKS_KEY, true),
      onSelect: () => toggleStatusChecks(settings),
    },
    {
      id: 'notifications',
      label: 'Notifiche',
      checked: () => settings.get(NOTIFICATIONS_KEY, true),
      onSelect: () => toggleNotifications(settings),
    },
  ];
}

/** Puts the two entries in the top bar's menu. */
export function mountStatusMenu(settings) {
  for (const entry of statusMenuEntries(settings)) setMenuEntry(entry);
}
