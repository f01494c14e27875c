// The only module that talks to the native side.
import { t } from './i18n.js';

export function invoke(command, args = {}) {
  const bridge = globalThis.window?.quenzar;
  if (!bridge || typeof bridge.invoke !== 'function') {
    return Promise.reject(t('Collegamento con il programma non disponibile'));
  }
  try {
    return Promise.resolve(bridge.invoke(command, args));
  } catch (error) {
    return Promise.reject(error);
  }
}

// Resolves with the chosen path, or null when the user chose nothing.
export async function openFileDialog(options) {
  const path = await invoke('plugin:dialog|open', { options: Object.freeze({ ...options }) });
  return typeof path === 'string' ? path : null;
}

// Resolves with the path the user chose to save to, or null when the user chose nothing.
export async function saveFileDialog(options) {
  const path = await invoke('plugin:dialog|save', { options: Object.freeze({ ...options }) });
  return typeof path === 'string' ? path : null;
}

export function openLink(url) {
  return invoke('plugin:opener|open_url', { url });
}

export function openDocument(path) {
  return invoke('plugin:opener|open_path', { path });
}
