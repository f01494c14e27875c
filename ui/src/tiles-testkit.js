// Shared by the tile, editor, picker and drag tests: the real page rendered into happy-dom over a
// scripted native side. Not part of the page build.
import { render } from './render.js';
import { state } from './state.js';

/**
 * Installs window.quenzar with handlers by command name. A handler's return value resolves the call;
 * a handler that throws rejects it with the thrown value, as the native side rejects with its message.
 * Commands without a handler resolve with null; resource samples never arrive.
 */
export function installBridge(handlers = {}) {
  const calls = [];
  window.quenzar = {
    invoke(command, args) {
      calls.push({ command, args });
      if (command === 'get_system_stats') return new Promise(() => {});
      const handler = handlers[command];
      if (!handler) return Promise.resolve(null);
      try {
        return Promise.resolve(handler(args));
      } catch (error) {
        return Promise.reject(error);
      }
    },
  };
  return calls;
}

export function item(id, fields = {}) {
  return { id, title: `Tile ${id}`, target: `/opt/${id}`, kind: 'app', icon: 'star', ...fields };
}

export function mountPage(items = [], catalogue = []) {
  document.body.innerHTML = '<div id="app"></div>';
  document.body.className = '';
  state.dashboard = { items, background: null };
  state.catalogue = catalogue;
  render();
}

export function noticeText() {
  const toast = document.querySelector('.toast.visible');
  return toast ? toast.textContent : null;
}

export function tile(id) {
  return document.querySelector(`.tile[data-id="${id}"]`);
}

// Lets every pending promise callback run (bridge replies, the save after a change).
export function settle() {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

export function savedItems(calls) {
  const saves = calls.filter((call) => call.command === 'save_dashboard');
  return saves.length ? saves[saves.length - 1].args.items : null;
}
