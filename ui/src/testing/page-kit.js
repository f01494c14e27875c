// The real page mounted into happy-dom over the fake bridge, for the tests of the page's views.
// Not part of the page build.
import { noticeText } from '../notice.js';
import { mountPage as mount } from '../page.js';
import { createStore } from '../store.js';
import { installFakeBridge, settle } from './fake-bridge.js';

export { noticeText, settle };

// What the page asks of the native side in ordinary use, answered as by a quiet desktop: saves
// and openings succeed, the dialog chooses nothing, samples never arrive.
const QUIET_SIDE = {
  save_dashboard: () => null,
  get_system_stats: () => new Promise(() => {}),
  launch_application: () => null,
  'plugin:opener|open_url': () => null,
  'plugin:opener|open_path': () => null,
  'plugin:dialog|open': () => null,
};

let current = null;

/** Installs the fake bridge with `handlers` over the quiet defaults; returns its list of calls. */
export function installBridge(handlers = {}) {
  return installFakeBridge({ ...QUIET_SIDE, ...handlers }).calls;
}

export function item(id, fields = {}) {
  return { id, title: `Tile ${id}`, target: `/opt/${id}`, kind: 'app', icon: 'star', ...fields };
}

/** Mounts the page over a store loaded with `items`; returns the store. */
export function mountPage(items = [], catalogue = [], background = null) {
  document.body.innerHTML = '<div id="app"></div>';
  document.body.className = '';
  document.body.removeAttribute('style');
  if (!window.quenzar) installBridge();
  current = createStore();
  current.load({ items, background });
  mount(document.getElementById('app'), current, catalogue);
  return current;
}

export function currentStore() {
  return current;
}

export function tile(id) {
  return document.querySelector(`.tile[data-id="${id}"]`);
}

export function shownIds() {
  return [...document.querySelectorAll('.grid > .tile[data-id]')].map((element) => element.dataset.id);
}

export function savedItems(calls) {
  const saves = calls.filter((call) => call.command === 'save_dashboard');
  return saves.length ? saves[saves.length - 1].args.items : null;
}
