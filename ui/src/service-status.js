// Whether the services behind web tiles answer. The native side checks them (only while the
// window can be seen, never while checking is off, and by default only on the user's own networks)
// and reports results as a window event; this module tells it which tiles to check and marks each
// web tile with `data-status` and a tooltip, touching only the tiles whose status changed.
import { invoke } from './bridge.js';
import { textOf } from './dashboard.js';
import { formatDecimal } from './format.js';
import { openLauncherOn } from './launcher.js';
import { setMenuEntry } from './menu.js';
import { errorText, showNotice } from './notice.js';
import { hostScope } from './host-scope.js';
import { t, tn, translatable } from './i18n.js';
import { availabilityText } from './history-dialog.js';
import { setTooltipNote, tooltipText } from './tile-tooltip.js';

export const STATUS_EVENT = 'quenzar:service-status';
// Preferences (settings.js): all checks, and the desktop notifications about them.
export const CHECKS_KEY = 'statusChecks';
export const NOTIFICATIONS_KEY = 'notifications';
// The certificates the user accepted: { "host:port": "<SHA-256 of the certificate>" }.
export const PINS_KEY = 'pinnedCertificates';

const STATES = new Set(['up', 'slow', 'down', 'off']);
const HTTP_ADDRESS = /^https?:\/\/[^/?#\s]/i;

/** Whether a tile's target is an address the native side checks. */
export function isCheckable(url) {
  return typeof url === 'string' && HTTP_ADDRESS.test(url.trim());
}

const HOST_NAME = /^[A-Za-z0-9.:_-]+$/;

/**
 * The address of a tile's check of a host that is not a web site ({ type: 'tcp', host, port },
 * { type: 'ping', host }, { type: 'dns', host }) as the native side names it ("tcp://nas:22"); null
 * for any other check.
 */
export function hostCheckUrl(check) {
  if (check === null || typeof check !== 'object') return null;
  const host = textOf(check.host).trim();
  if (!HOST_NAME.test(host)) return null;
  const shown = host.includes(':') ? `[${host}]` : host;
  if (check.type === 'tcp') {
    const port = Number(check.port);
    return Number.isInteger(port) && port > 0 && port < 65536 ? `tcp://${shown}:${port}` : null;
  }
  if (check.type === 'ping' || check.type === 'dns') return `${check.type}://${shown}`;
  return null;
}

/** The bounds of a web check's own time limit, in seconds. */
export const TIMEOUT_RANGE = [1, 60];

function isAcceptedCode(code) {
  return Number.isInteger(code) && code >= 100 && code <= 599;
}

function isTimeout(seconds) {
  return (
    typeof seconds === 'number' &&
    Number.isFinite(seconds) &&
    seconds >= TIMEOUT_RANGE[0] &&
    seconds <= TIMEOUT_RANGE[1]
  );
}

// A web tile's check written as an object: { accept?, timeout?, enabled? } (no `type`).
function isWebCheck(check) {
  return check !== null && typeof check === 'object' && !Array.isArray(check) && check.type === undefined;
}

/**
 * What a web tile's check asks beyond the address: `accept` (HTTP statuses that count as up, 5xx
 * included) and `timeout` (seconds, 1 to 60, for the whole check). Values of the wrong kind or out
 * of range are left out, as if absent: { accept?: number[], timeout?: number }.
 */
export function webCheckOptions(check) {
  const options = {};
  if (!isWebCheck(check)) return options;
  if (Array.isArray(check.accept)) {
    const accept = [...new Set(check.accept.filter(isAcceptedCode))];
    if (accept.length > 0) options.accept = accept;
  }
  if (isTimeout(check.timeout)) options.timeout = check.timeout;
  return options;
}

/**
 * A web tile's switch: true (on, even for a public site), false (off), undefined (automatic). It is
 * the check itself when true or false, else the `enabled` of a check written as an object.
 */
export function checkSwitch(check) {
  if (check === true || check === false) return check;
  if (isWebCheck(check) && typeof check.enabled === 'boolean') return check.enabled;
  return undefined;
}

export const WRONG_ACCEPT = translatable('Codici HTTP da 100 a 599, separati da virgole');
export const WRONG_TIMEOUT = translatable('Un numero di secondi da 1 a 60');

/**
 * The editor's fields "Codici accettati" ("401, 503") and "Tempo massimo (s)" ("10", "2,5") read as
 * options; an empty field asks nothing. { options, errors: { accept?, timeout? } }.
 */
export function checkOptionsFromFields(acceptText, timeoutText) {
  const options = {};
  const errors = {};
  const codes = textOf(acceptText)
    .split(/[\s,;]+/)
    .filter((part) => part !== '');
  if (codes.length > 0) {
    const accept = codes.map((part) => (/^\d{3}$/.test(part) ? Number(part) : NaN));
    if (accept.every(isAcceptedCode)) options.accept = [...new Set(accept)];
    else errors.accept = t(WRONG_ACCEPT);
  }
  const timeout = textOf(timeoutText).trim().replace(',', '.');
  if (timeout !== '') {
    const seconds = /^\d+(\.\d+)?$/.test(timeout) ? Number(timeout) : NaN;
    if (isTimeout(seconds)) options.timeout = seconds;
    else errors.timeout = t(WRONG_TIMEOUT);
  }
  return { options, errors };
}

/** The fields' texts for a tile's check: { accept: "401, 503", timeout: "10" }. */
export function checkOptionsFields(check) {
  const { accept, timeout } = webCheckOptions(check);
  return {
    accept: accept ? accept.join(', ') : '',
    timeout: timeout === undefined ? '' : String(timeout).replace('.', ','),
  };
}

/** A web tile's `check` from its switch (true, false, undefined) and its options. */
export function webCheckFrom(choice, options) {
  if (options.accept === undefined && options.timeout === undefined) return choice;
  return choice === undefined ? { ...options } : { ...options, enabled: choice };
}

// A web link, or a tile of any kind whose check names a host.
function isWebTile(item) {
  return item.kind === 'url' || hostCheckUrl(item.check) !== null;
}

// What the tile's check reaches: its host check's address, else its target.
function checkedAddress(item) {
  return hostCheckUrl(item.check) ?? item.target;
}

// A tile's switch: `check: false` off, `check: true` on even for a public site; absent is
// automatic, on for the user's own networks only (the native side judges the host).
function wantsCheck(item) {
  if (hostCheckUrl(item.check) !== null) return true;
  return checkSwitch(item.check) !== false && isCheckable(item.target);
}

function hostOf(url) {
  try {
    return new URL(url.trim()).hostname;
  } catch {
    return '';
  }
}

/** The tiles the native side should check: [{ id, url, name, check?, accept?, timeout? }]. */
export function statusTargets(items, checksOn) {
  if (!checksOn) return [];
  const targets = [];
  for (const item of items) {
    if (isWebTile(item) && wantsCheck(item)) {
      const hostCheck = hostCheckUrl(item.check);
      const target = { id: item.id, url: hostCheck ?? item.target.trim(), name: textOf(item.title) };
      if (checkSwitch(item.check) === true || hostCheck !== null) target.check = true;
      if (hostCheck === null) Object.assign(target, webCheckOptions(item.check));
      targets.push(target);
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
  return `${formatDecimal(Math.round(ms / 100) / 10, 1)} s`;
}

/** What the tooltip says of one result: what was seen, how long it took, when. */
export function resultText(result) {
  let what;
  if (result.status === 'down') what = t('Non risponde');
  else if (result.status === 'slow' && !result.error) what = t('Risponde lentamente');
  else what = t('Risponde');
  const seen = [];
  const duration = formatDuration(result.ms);
  if (result.code > 0) seen.push(t('HTTP {code} in {duration}', { code: result.code, duration }));
  else if (result.status !== 'down') seen.push(t('in {duration}', { duration }));
  if (result.error) seen.push(result.error);
  const checked = t('Controllato alle {time}', { time: formatClock(result.checked) });
  const available = availabilityText(result.availability);
  return `${what} · ${seen.join(' · ')}\n${checked}${available ? `\n${available}` : ''}`;
}

const UNKNOWN_TEXT = translatable('Stato non ancora controllato');
const OFF_TEXT = translatable('Controllo dello stato disattivato');
const PUBLIC_TEXT = translatable('Sito pubblico: stato non controllato');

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

// Only texts count: a hand-edited file cannot pin anything else.
function pinsOf(settings) {
  const stored = settings.get(PINS_KEY, {});
  const pins = {};
  if (stored === null || Array.isArray(stored)) return pins;
  for (const [endpoint, fingerprint] of Object.entries(stored)) {
    if (typeof fingerprint === 'string') pins[endpoint] = fingerprint;
  }
  return pins;
}

// The same targets in any order: a move sends nothing.
function sameTargets(sent, targets) {
  if (sent === null || sent.size !== targets.length) return false;
  for (const target of targets) {
    const before = sent.get(target.id);
    if (before === undefined || before.url !== target.url || before.name !== target.name) return false;
    if (before.check !== target.check || before.timeout !== target.timeout) return false;
    if (String(before.accept) !== String(target.accept)) return false;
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
 * Whether the editor's switch "Controlla lo stato" is on for a web tile: its own choice, or for an
 * automatic one whether it is checked (what the native side last said of it, else what the name
 * of its host says).
 */
export function effectiveCheck(item) {
  if (item === null || typeof item !== 'object') return false;
  const chosen = checkSwitch(item.check);
  if (chosen !== undefined) return chosen;
  const known = current?.known(item);
  if (known) return known.status !== 'off';
  return hostScope(hostOf(textOf(item.target))) === 'own';
}

/** What the last check of the tile said ('up', 'slow', 'down', 'off'), or null before any. */
export function tileCheckStatus(item) {
  return current?.known(item)?.status ?? null;
}

/** The certificate the last check of tile `id` did not trust, for the editor to offer: { endpoint, certificate }. */
export function certificateToAccept(id) {
  return current?.certificate(id) ?? null;
}

/** Pins that certificate for its host and port (kept in the preferences); false when there is none. */
export function acceptCertificate(id) {
  return current?.accept(id) ?? false;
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
  let sentPins = null;

  const checksOn = () => settings.get(CHECKS_KEY, true);
  const notificationsOn = () => settings.get(NOTIFICATIONS_KEY, true);

  function wanted(item) {
    if (!isWebTile(item)) return null;
    if (!checksOn() || !wantsCheck(item)) return { status: 'off', text: t(OFF_TEXT) };
    const known = results.get(item.id);
    if (!known || known.url !== checkedAddress(item)) return { status: 'unknown', text: t(UNKNOWN_TEXT) };
    if (known.result.status === 'off') return { status: 'off', text: t(PUBLIC_TEXT) };
    return { status: known.result.status, text: resultText(known.result) };
  }

  // Writes what differs from what the tile shows; a tile element made anew is written whole. The
  // status goes under the target in the tile's tooltip (tile-tooltip.js adds the cut name on hover).
  function paint(item, force = false) {
    // A machine's status is its exporter's answer (machine-tile.js).
    if (item.kind === 'machine') return;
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
      element.removeAttribute('data-status-text');
      if (!fresh) element.setAttribute('title', tooltipText(item, false));
      shown.set(item.id, { element, record: item, status: null, title: null });
      return;
    }
    const title = tooltipText(item, false, next.text);
    if (fresh || before.status !== next.status) element.setAttribute('data-status', next.status);
    if (fresh || before.title !== title) {
      element.setAttribute('title', title);
      // What was seen, without when: the list density writes it beside the dot.
      element.setAttribute('data-status-text', next.text.split('\n')[0]);
    }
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
    const pinned = pinsOf(settings);
    const pins = JSON.stringify(pinned);
    if (sameTargets(sentTargets, targets) && sentNotifications === notifications && sentPins === pins) return;
    sentTargets = new Map(targets.map((target) => [target.id, target]));
    sentNotifications = notifications;
    sentPins = pins;
    send('set_status_targets', { targets, notifications, pinned }).then(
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
      results.set(item.id, { url: checkedAddress(item), result });
      paint(item, true);
    }
    updateSummary();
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
    updateSummary();
  }

  function lastResult(item) {
    const known = results.get(item.id);
    return known && known.url === checkedAddress(item) && checksOn() ? known.result : null;
  }

  function certificate(id) {
    const item = store.state.items.find((candidate) => candidate.id === id);
    const result = item ? lastResult(item) : null;
    if (!result || typeof result.certificate !== 'string' || typeof result.endpoint !== 'string') return null;
    return { endpoint: result.endpoint, certificate: result.certificate };
  }

  function accept(id) {
    const seen = certificate(id);
    if (seen === null) return false;
    settings.set(PINS_KEY, { ...pinsOf(settings), [seen.endpoint]: seen.certificate }).catch((error) => {
      showNotice(t('Impossibile salvare le preferenze: {error}', { error: errorText(error) }));
    });
    return true;
  }

  // The top bar's summary of the services that do not answer; a click narrows the grid to them.
  const summary = document.querySelector('.topbar .top-actions') ? document.createElement('button') : null;
  let summaryCount = -1;
  if (summary) {
    summary.type = 'button';
    summary.id = 'status-summary';
    summary.className = 'status-summary';
    summary.hidden = true;
    summary.addEventListener('click', () => {
      const down = store.state.items.filter((item) => shown.get(item.id)?.status === 'down');
      openLauncherOn(
        down.map((item) => item.id),
        summary.textContent,
      );
    });
    document.querySelector('.topbar .top-actions').prepend(summary);
  }

  function updateSummary() {
    if (!summary) return;
    let count = 0;
    for (const entry of shown.values()) if (entry.status === 'down') count += 1;
    if (count === summaryCount) return;
    summaryCount = count;
    summary.hidden = count === 0;
    summary.textContent = tn('{n} servizio non risponde', '{n} servizi non rispondono', count);
  }

  const mount = { receive, known: lastResult, certificate, accept };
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
    if (key !== CHECKS_KEY && key !== NOTIFICATIONS_KEY && key !== PINS_KEY) return;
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
    showNotice(t('Impossibile salvare le preferenze: {error}', { error: errorText(error) }));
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
      label: translatable('Controlla lo stato dei servizi'),
      checked: () => settings.get(CHECKS_KEY, true),
      onSelect: () => toggleStatusChecks(settings),
    },
    {
      id: 'notifications',
      label: translatable('Notifiche'),
      checked: () => settings.get(NOTIFICATIONS_KEY, true),
      onSelect: () => toggleNotifications(settings),
    },
  ];
}

/** Puts the two entries in the top bar's menu. */
export function mountStatusMenu(settings) {
  for (const entry of statusMenuEntries(settings)) setMenuEntry(entry);
}
