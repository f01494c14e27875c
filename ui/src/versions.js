// "Versioni precedenti…": the versions of dashboard.json the native side kept before a run of
// saves replaced one, newest first, each with what changed from the one before it; a preview of
// one's tiles, and the restore of one. A restore is a change like any other: shown at once, saved
// (so the version it replaces is kept in turn) and taken back by undo.
import { invoke } from './bridge.js';
import { textOf } from './dashboard.js';
import { change } from './edits.js';
import { escapeHtml, formatDate, formatTime } from './format.js';
import { t, th, tn } from './i18n.js';
import { tileIconMarkup } from './icons.js';
import { setMenuEntry } from './menu.js';
import { openModal } from './modal.js';
import { errorText, showNotice } from './notice.js';
import { sectionsOf, sectionTitle } from './sections.js';
import { changeSummary } from './versions-summary.js';

/** The date and time a version was replaced, in the user's time zone. */
export function versionWhen(iso) {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return { date: '—', time: '' };
  return {
    date: formatDate(date, { day: 'numeric', month: 'long', year: 'numeric' }),
    time: formatTime(date, { hour: '2-digit', minute: '2-digit', second: '2-digit' }),
  };
}

function tilesText(version) {
  if (typeof version.tiles !== 'number') {
    return t('Non leggibile: {error}', { error: version.error ?? t('errore sconosciuto') });
  }
  return tn('{n} pulsante', '{n} pulsanti', version.tiles);
}

// What a row says it changed: from the next row (the version before it); the oldest has none.
function changesText(versions, index) {
  if (typeof versions[index].tiles !== 'number') return '';
  if (index === versions.length - 1) return t('La più vecchia conservata');
  return changeSummary(versions[index + 1], versions[index]) ?? '';
}

export function versionsMarkup(versions) {
  if (versions.length === 0) {
    return `<p class="versions-empty">${th('Nessuna versione precedente: ne viene conservata una prima di ogni serie di modifiche.')}</p>`;
  }
  const rows = versions.map((version, index) => {
    const when = versionWhen(version.time);
    const readable = typeof version.tiles === 'number';
    const disabled = readable ? '' : ' disabled';
    const name = escapeHtml(version.name);
    return (
      '<li class="version-row">' +
      '<span class="version-text">' +
      `<span class="version-when"><strong>${escapeHtml(when.date)}</strong> ${escapeHtml(when.time)}</span>` +
      `<span class="version-changes">${escapeHtml(changesText(versions, index))}</span>` +
      '</span>' +
      `<span class="version-tiles">${escapeHtml(tilesText(version))}</span>` +
      `<button class="version-preview-open" type="button" data-version="${name}"${disabled}>${th('Anteprima')}</button>` +
      `<button class="version-restore" type="button" data-version="${name}"${disabled}>${th('Ripristina')}</button>` +
      '</li>'
    );
  });
  return `<ol class="versions-list">${rows.join('')}</ol>`;
}

/** A version's grid, read-only: its sections in order, each tile with its icon and title. */
export function previewMarkup(dashboard) {
  const items = Array.isArray(dashboard?.items)
    ? dashboard.items.filter((item) => item && typeof item === 'object')
    : [];
  const groups = sectionsOf(items);
  if (items.length === 0) {
    return `<p class="versions-empty">${th('Nessun pulsante in questa versione.')}</p>`;
  }
  return groups
    .map((group) => {
      const heading = group.section
        ? `<h4 class="version-preview-section">${escapeHtml(sectionTitle(group.section))}</h4>`
        : '';
      const tiles = group.tiles.map((item) => {
        const title = escapeHtml(textOf(item.title));
        return (
          `<li class="version-preview-tile" title="${title}">` +
          `<span class="version-preview-icon" aria-hidden="true">${tileIconMarkup(item)}</span>` +
          `<span class="version-preview-title">${title}</span></li>`
        );
      });
      return `${heading}<ul class="version-preview-grid">${tiles.join('')}</ul>`;
    })
    .join('');
}

async function readVersion(name) {
  try {
    return await invoke('read_dashboard_version', { name });
  } catch (error) {
    showNotice(t('Impossibile leggere la versione: {error}', { error: errorText(error) }));
    return null;
  }
}

async function restoreVersion(store, name, dialog) {
  const data = await readVersion(name);
  if (data === null) return false;
  dialog.close();
  return change(store, { type: 'replace', dashboard: data }, t('Versione precedente ripristinata'), {
    undoable: true,
  });
}

/** Lists the kept versions in a dialog; resolves once it is shown (or has failed to load). */
export async function openVersions(store) {
  let versions;
  try {
    versions = await invoke('list_dashboard_versions', {});
  } catch (error) {
    showNotice(t('Impossibile elencare le versioni precedenti: {error}', { error: errorText(error) }));
    return null;
  }
  const list = Array.isArray(versions) ? versions : [];
  const dialog = openModal({
    id: 'versions-dialog',
    className: 'versions-modal',
    kicker: t('CRONOLOGIA'),
    title: t('Versioni precedenti'),
    subtitle: t('Le versioni della dashboard conservate prima di ogni serie di modifiche, dalla più recente.'),
    body: `<div class="versions-pane">${versionsMarkup(list)}</div><div class="version-preview" hidden></div>`,
  });
  const pane = dialog.element.querySelector('.versions-pane');
  const preview = dialog.element.querySelector('.version-preview');
  const showList = () => {
    preview.hidden = true;
    preview.replaceChildren();
    pane.hidden = false;
  };
  const showPreview = async (name) => {
    const data = await readVersion(name);
    if (data === null || !dialog.element.isConnected) return;
    const version = list.find((entry) => entry.name === name);
    const when = versionWhen(version?.time);
    preview.innerHTML =
      '<div class="version-preview-head">' +
      `<span class="version-when"><strong>${escapeHtml(when.date)}</strong> ${escapeHtml(when.time)}</span>` +
      `<button class="version-preview-back" type="button">${th('Torna all’elenco')}</button>` +
      `<button class="version-restore" type="button" data-version="${escapeHtml(name)}">${th('Ripristina')}</button>` +
      '</div>' +
      `<div class="version-preview-body" aria-label="${th('Anteprima')}">${previewMarkup(data)}</div>`;
    pane.hidden = true;
    preview.hidden = false;
    preview.querySelector('.version-preview-back').focus();
  };
  dialog.element.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    const restore = target?.closest('.version-restore');
    if (restore && !restore.disabled) restoreVersion(store, restore.dataset.version, dialog);
    const open = target?.closest('.version-preview-open');
    if (open && !open.disabled) showPreview(open.dataset.version);
    if (target?.closest('.version-preview-back')) showList();
  });
  return dialog;
}

/** The menu's "Versioni precedenti…". */
export function mountVersionsMenu(store) {
  setMenuEntry({ id: 'versions', label: t('Versioni precedenti…'), onSelect: () => openVersions(store) });
}
