// The desktop's colour-scheme preference ("dark" or "light"), as the native side reads it from the
// platform (the desktop's appearance setting, or the toolkit's theme). It arrives with the start
// and then as a `quenzar:color-scheme-changed` event on `window` whenever the desktop changes it.
import { invoke } from './bridge.js';

export const SCHEME_EVENT = 'quenzar:color-scheme-changed';

function schemeOf(value) {
  return value === 'light' || value === 'dark' ? value : null;
}

// Without an answer from the native side the web view's own media query stands in.
function mediaScheme() {
  const query = globalThis.matchMedia?.('(prefers-color-scheme: light)');
  return query?.matches ? 'light' : 'dark';
}

/** The scheme now, kept up to date; `load()` asks the native side once before the first render. */
export function createColorScheme() {
  let current = mediaScheme();
  const listeners = new Set();
  const set = (value) => {
    const scheme = schemeOf(value);
    if (scheme === null || scheme === current) return;
    current = scheme;
    for (const listener of listeners) listener(current);
  };
  window.addEventListener(SCHEME_EVENT, (event) => set(event.detail?.scheme));
  return {
    get current() {
      return current;
    },
    async load() {
      try {
        set(await invoke('get_color_scheme', {}));
      } catch {
        // The media query's answer stays.
      }
      return current;
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
