// "Versioni precedenti…": the versions of dashboard.json the native side kept before each save
// replaced one, newest first, and the restore of one. A restore is a change like any other: shown
// at once, saved (so the version it replaces is kept in turn) and taken back by undo.
import { invoke } from './bridge.js';
import { change } from './edits.js';
import { escapeHtml } from './format.js';
import { setMenuEntry } from './menu.js';
import { openModal } from './modal.js';
import { errorText, showNotice } from './notice.js';

const LOCALE = 'it-IT';

/** The date and time a version was replaced, in the user's time zone. */
export function versionWhen(iso) {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return { date: '—', time: '' };
  return {
    date: date.toLocaleDateString(LOCALE, { day: 'numeric', month: 'long', year: 'numeric' }),
    time: date.toLocaleTimeString(LOCALE, { hour: '2-digit', minute: '2-digit', second: '2-digit' }),
  };
}

function tilesText(version) {
  if (typeof version.tiles !== 'number') return `Non leggibile: ${version.error ?? 'errore sconosciuto'}`;
  return version.tiles === 1 ? '1 pulsante' : `${version.tiles} pulsanti`;
}

export function versionsMarkup(versions) {
  if (versions.length === 0) {
    return '<p class="versions-empty">Nessuna versione precedente: ne viene conservata una a ogni modifica.</p>';
  }
  const rows = versions.map((version) => {
    const when = versionWhen(version.time);
    const readable = typeof version.tiles === 'number';
    return (
      '<li class="version-row">' +
      `<span class="version-when"><strong>${escapeHtml(when.date)}</strong> ${escapeHtml(when.time)}</span>` +
      `<span class="version-tiles">${escapeHtml(tilesText(version))}</span>` +
      `<button class="version-restore" type="button" data-version="${escapeHtml(version.name)}"${readable ? '' : ' disabled'}>Ripristina</button>` +
      '</li>'
    );
  });
  return `<ol class="versions-list">${rows.join('')}</ol>`;
}

async function restoreVersion(store, name, dialog) {
  let data;
  try {
    data = await invoke('read_dashboard_version', { name });
  } catch (error) {
    showNotice(`Impossibile leggere la versione: ${errorText(error)}`);
    return false;
  }
  dialog.close();
  return change(store, { type: 'replace', dashboard: data }, 'Versione precedente ripristinata', { undoable: true });
}

/** Lists the kept versions in a dialog; resolves once it is shown (or has failed to load). */
export async function openVersions(store) {
  let versions;
  try {
    versions = await invoke('list_dashboard_versions', {});
  } catch (error) {
    showNotice(`Impossibile elencare le versioni precedenti: ${errorText(error)}`);
    return null;
  }
  const list = Array.isArray(versions) ? versions : [];
  const dialog = openModal({
    id: 'versions-dialog',
    className: 'versions-modal',
    kicker: 'CRONOLOGIA',
    title: 'Versioni precedenti',
    subtitle: 'Le versioni della dashboard conservate prima di ogni modifica, dalla più recente.',
    body: versionsMarkup(list),
  });
  dialog.element.addEventListener('click', (event) => {
    const button = event.target instanceof Element ? event.target.closest('.version-restore') : null;
    if (button && !button.disabled) restoreVersion(store, button.dataset.version, dialog);
  });
  return dialog;
}

/** The menu's "Versioni precedenti…". */
export function mountVersionsMenu(store) {
  setMenuEntry({ id: 'versions', label: 'Versioni precedenti…', onSelect: () => openVersions(store) });
}
