// The picture behind the page: chosen through the file dialog, or back to the default one.
import { updatePanelBackdrop } from './backdrop.js';
import { invoke, openFileDialog } from './bridge.js';
import { change } from './edits.js';
import { t, translatable } from './i18n.js';
import { errorText, showNotice } from './notice.js';

const IMAGE_FILTER = Object.freeze({ name: translatable('Immagini'), extensions: ['png', 'jpg', 'jpeg', 'webp'] });

// A custom picture is darkened like the default one so that the panels stay legible.
export function customBackgroundImage(dataUrl) {
  const quoted = String(dataUrl).replace(/["\\\n\r\f]/g, (c) => `\\${c.charCodeAt(0).toString(16)} `);
  return `linear-gradient(180deg, rgba(10,13,17,.46), rgba(10,13,17,.76)), url("${quoted}")`;
}

// The page's picture layer (base.css) shows --page-picture, or the theme's own picture without it.
export const PAGE_PICTURE = '--page-picture';

export function applyBackground(background) {
  const { style } = document.body;
  const custom = typeof background === 'string' && background !== '';
  if (custom) {
    style.setProperty(PAGE_PICTURE, customBackgroundImage(background));
  } else {
    style.removeProperty(PAGE_PICTURE);
  }
  // Any picture may be bright: the page's texts then need a darker veil and lighter colours.
  document.body.classList.toggle('custom-background', custom);
  updatePanelBackdrop(custom ? background : null);
}

export async function chooseBackground(store) {
  let dataUrl;
  try {
    const filter = { ...IMAGE_FILTER, name: t(IMAGE_FILTER.name) };
    const path = await openFileDialog({ multiple: false, filters: [filter] });
    if (path === null) return false;
    dataUrl = await invoke('read_local_image', { path });
  } catch (error) {
    showNotice(t('Impossibile caricare lo sfondo: {error}', { error: errorText(error) }));
    return false;
  }
  if (typeof dataUrl !== 'string') return false;
  return change(store, { type: 'set-background', background: dataUrl }, t('Sfondo aggiornato'));
}

export function resetBackground(store) {
  return change(store, { type: 'reset-background' }, t('Sfondo predefinito ripristinato'), { undoable: true });
}
