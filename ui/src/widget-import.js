// The `widget:` blocks of another dashboard's YAML, as this program's widgets: the presets it
// knows and the generic JSON API block. Keys written in the clear go to the keyring before the
// tiles are added; placeholders ("{{HOMEPAGE_VAR_KEY}}") are left empty, and the tiles that need a
// key are named in a notice.
import { invoke } from './bridge.js';
import { tn } from './i18n.js';

// The other dashboard's type names for this program's presets.
const PRESET_TYPES = {
  pihole: 'pihole',
  adguard: 'adguard',
  jellyfin: 'jellyfin',
  emby: 'emby',
  plex: 'plex',
  sonarr: 'sonarr',
  radarr: 'radarr',
  lidarr: 'lidarr',
  qbittorrent: 'qbittorrent',
  transmission: 'transmission',
  proxmox: 'proxmox',
  homeassistant: 'homeassistant',
  nextcloud: 'nextcloud',
  immich: 'immich',
  overseerr: 'overseerr',
  tautulli: 'tautulli',
  paperlessngx: 'paperless',
};
const CUSTOM_FIELDS = ['url', 'method', 'headers', 'requestBody', 'refreshInterval', 'display', 'mappings'];
const PLACEHOLDER = /\{\{.*?\}\}/;
// Header names whose values are credentials.
const SECRET_HEADER = /authorization|token|key|secret|password|cookie/i;

function credential(value) {
  if (typeof value === 'number') return String(value);
  if (typeof value !== 'string' || value === '' || PLACEHOLDER.test(value)) return null;
  return value;
}

/**
 * The widget a YAML `widget:` block makes, keys in the clear, with `needsKey` when a key it needs
 * is a placeholder or missing; null for a type this program does not know.
 */
export function widgetFromBlock(block) {
  if (block === null || typeof block !== 'object' || Array.isArray(block)) return null;
  const type = typeof block.type === 'string' ? block.type.toLowerCase() : '';
  if (type === 'customapi') {
    const widget = { type: 'customapi' };
    for (const field of CUSTOM_FIELDS) if (block[field] !== undefined) widget[field] = block[field];
    if (!Array.isArray(widget.mappings)) return null;
    let needsKey = false;
    if (widget.headers && typeof widget.headers === 'object') {
      const headers = {};
      for (const [name, value] of Object.entries(widget.headers)) {
        const text = credential(value);
        if (text === null) needsKey = true;
        else headers[name] = text;
      }
      widget.headers = headers;
    }
    if (typeof widget.url === 'string' && PLACEHOLDER.test(widget.url)) return null;
    return { widget, needsKey };
  }
  const preset = PRESET_TYPES[type];
  if (preset === undefined) return null;
  const widget = { type: preset };
  const key = credential(block.key);
  const user = credential(block.username);
  const password = credential(block.password);
  if (preset === 'proxmox') {
    // Its token id and secret, as the other dashboard names them.
    if (user !== null) widget.user = user;
    if (password !== null) widget.key = password;
    return { widget, needsKey: user === null || password === null };
  }
  if (user !== null) widget.user = user;
  if (password !== null) widget.password = password;
  if (key !== null) widget.key = key;
  const needsKey = preset === 'transmission' ? false : key === null && password === null;
  return { widget, needsKey };
}

/**
 * The address a widget's requests go to: a generic block's own `url`, else the tile's. A key is
 * stored for that address's origin and never sent anywhere else.
 */
export function widgetAddress(widget, target) {
  return widget?.type === 'customapi' && typeof widget.url === 'string' && widget.url !== '' ? widget.url : target;
}

/**
 * Moves the clear keys of the imported tiles' widgets into the keyring (each replaced by its
 * reference); resolves with the names of the tiles that still need a key.
 */
export async function secureImportedWidgets(items, send = invoke) {
  const needing = [];
  for (const item of items) {
    const widget = item?.widget;
    if (widget === null || typeof widget !== 'object') continue;
    const url = widgetAddress(widget, item.target);
    const keep = async (value) => ({
      secret: (await send('store_widget_secret', { value, label: item.title, url })).secret,
    });
    for (const name of ['key', 'password']) {
      if (typeof widget[name] === 'string') widget[name] = await keep(widget[name]);
    }
    if (widget.headers && typeof widget.headers === 'object') {
      for (const [name, value] of Object.entries(widget.headers)) {
        if (typeof value === 'string' && SECRET_HEADER.test(name)) widget.headers[name] = await keep(value);
      }
    }
    if (item.widgetNeedsKey) needing.push(item.title);
    delete item.widgetNeedsKey;
  }
  return needing;
}

/** The notice that names the imported tiles whose widget needs a key. */
export function needKeyNotice(names) {
  if (names.length === 0) return null;
  return tn(
    "Widget senza chiave: {names}. Inseriscila nell'editor di questo pulsante.",
    "Widget senza chiave: {names}. Inseriscila nell'editor di questi pulsanti.",
    names.length,
    { names: names.join(', ') },
  );
}

/** How many keys the widgets of `items` refer to: an export carries their references, never the keys. */
export function keysLeftOut(items) {
  const ids = new Set();
  const walk = (value) => {
    if (value === null || typeof value !== 'object') return;
    if (!Array.isArray(value) && typeof value.secret === 'string' && Object.keys(value).length === 1) {
      ids.add(value.secret);
      return;
    }
    for (const inner of Object.values(value)) walk(inner);
  };
  for (const item of items) if (item?.widget) walk(item.widget);
  return ids.size;
}
