// The user's preferences, kept by the native side in the configuration folder (not in the
// dashboard, so a dashboard synced between computers leaves each computer's look alone).
// Each feature names its own keys and defaults; a stored value of another type than its default
// counts as absent, so a hand-edited file cannot break the page.
import { invoke } from './bridge.js';

export function createSettings({ save = (settings) => invoke('save_settings', { settings }) } = {}) {
  let values = {};
  const listeners = new Set();
  // Saves run one after another so an older write never lands after a newer one.
  let saving = Promise.resolve();

  return {
    load(stored) {
      values = stored !== null && typeof stored === 'object' && !Array.isArray(stored) ? { ...stored } : {};
    },
    get(key, fallback) {
      const value = values[key];
      return value !== undefined && typeof value === typeof fallback ? value : fallback;
    },
    /** Changes one setting, tells the listeners at once and saves; resolves when saved. */
    set(key, value) {
      if (values[key] === value) return saving;
      values = { ...values, [key]: value };
      for (const listener of listeners) listener(key, value);
      const snapshot = values;
      saving = saving.catch(() => {}).then(() => save(snapshot));
      return saving;
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/** The stored settings, or none (defaults everywhere) when they cannot be read; `warn` hears why. */
export async function loadSettings(settings, warn = () => {}) {
  try {
    settings.load(await invoke('load_settings', {}));
  } catch (error) {
    settings.load({});
    warn(error);
  }
  return settings;
}
