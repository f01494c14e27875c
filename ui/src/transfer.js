// "Esporta…" and "Importa…": the whole dashboard out to one file, and tiles in from an export, a
// browser's bookmarks or another dashboard's YAML configuration. The file is read and written by
// the native side; what it holds is worked out here (import-formats.js). An import is one change:
// it adds the new tiles or replaces the dashboard, as the user chooses, and one undo takes it back.
import { invoke, openFileDialog, saveFileDialog } from './bridge.js';
import { newItemId, textOf } from './dashboard.js';
import { change } from './edits.js';
import { escapeHtml } from './format.js';
import { t, th, tn, translatable } from './i18n.js';
import { FORMAT_NAMES, ImportError, exportText, parseImport, webAddress } from './import-formats.js';
import { keysLeftOut, needKeyNotice, secureImportedWidgets } from './widget-import.js';
import { setMenuEntry } from './menu.js';
import { openModal } from './modal.js';
import { isSection, sectionTitle, sectionsOf, tileCount } from './sections.js';
import { requestImportedIcons } from './site-icons.js';
import { errorText, showNotice } from './notice.js';

// The file dialogs' filters, their names translated when a dialog opens.
const IMPORT_FILTER = Object.freeze({
  name: translatable('Dashboard, segnalibri o YAML'),
  extensions: ['json', 'html', 'htm', 'yaml', 'yml'],
});
const EXPORT_FILTER = Object.freeze({ name: translatable('Dashboard (JSON)'), extensions: ['json'] });

function translatedFilter(filter) {
  return { ...filter, name: t(filter.name) };
}

let catalogue = [];

/** The service catalogue whose icons imported tiles take when their names match. */
export function useImportCatalogue(services) {
  catalogue = Array.isArray(services) ? services : [];
}

function fileName(path) {
  return path.replace(/\/+$/, '').split('/').pop();
}

const tiles = (count) => tn('{n} pulsante', '{n} pulsanti', count);

export function exportFileName(now = new Date()) {
  const day = [now.getFullYear(), now.getMonth() + 1, now.getDate()].map((n) => String(n).padStart(2, '0'));
  return `quenzar-dashboard-${day.join('-')}.json`;
}

export async function exportDashboard(store) {
  try {
    const path = await saveFileDialog({ defaultPath: exportFileName(), filters: [translatedFilter(EXPORT_FILTER)] });
    if (path === null) return false;
    await invoke('write_export_file', { path, text: exportText(store.state) });
    const keys = keysLeftOut(store.state.items);
    const file = fileName(path);
    showNotice(
      keys === 0
        ? t('Dashboard esportata in {file}', { file })
        : tn(
            'Dashboard esportata in {file} ({n} chiave dei widget non inclusa)',
            'Dashboard esportata in {file} ({n} chiavi dei widget non incluse)',
            keys,
            { file },
          ),
    );
    return true;
  } catch (error) {
    showNotice(t('Esportazione non riuscita: {error}', { error: errorText(error) }));
    return false;
  }
}

// What a tile is for the purpose of "already there": its web address in its usual spelling, or
// its target as written.
function targetKey(item) {
  const target = textOf(item?.target).trim();
  return webAddress(target) ?? target;
}

// Sections of the same name, case and spacing aside, are one.
const sectionKey = (section) => sectionTitle(section).replace(/\s+/g, ' ').toLocaleLowerCase();

/**
 * The change an import makes: { action, added, sections, present }, counting the tiles and the
 * sections it brings and the tiles left out as already there. 'replace' makes the imported items
 * the dashboard, with the export's background when the file is an export and the current one
 * otherwise. 'add' brings the tiles whose targets are not tiles yet (nor earlier in the file), with
 * ids of their own: the tiles of no section after the dashboard's own such tiles, those of a
 * section the dashboard has after that section's tiles, and the new sections after the others.
 * A section that would bring no tile is not made.
 */
export function importPlan(state, imported, mode) {
  if (mode === 'replace') {
    const background = imported.format === 'export' ? imported.background : state.background;
    const added = tileCount(imported.items);
    return {
      action: { type: 'replace', dashboard: { items: imported.items, background } },
      added,
      sections: imported.items.length - added,
      present: 0,
    };
  }
  const seen = new Set();
  const ids = new Set();
  const sections = [];
  for (const item of state.items) {
    ids.add(item.id);
    if (isSection(item)) sections.push(item);
    else seen.add(targetKey(item));
  }
  // An existing section's tiles go before the section after it (null: at the end).
  const anchors = new Map();
  sections.forEach((section, i) => {
    const key = sectionKey(section);
    if (!anchors.has(key)) anchors.set(key, sections[i + 1]?.id ?? null);
  });
  const topAnchor = sections.length > 0 ? sections[0].id : null;
  const places = new Map(); // anchor -> records (null: at the end, before the new sections)
  const fresh = new Map(); // key -> { record, tiles } of the sections the dashboard lacks
  const ownId = (record) => {
    const id = ids.has(record.id) ? newItemId() : record.id;
    ids.add(id);
    return id === record.id ? record : { ...record, id };
  };
  // Links and services come with their web addresses already in their usual spelling.
  const keyOf = imported.format === 'export' ? targetKey : (tile) => tile.target;
  let added = 0;
  let present = 0;
  for (const group of sectionsOf(imported.items)) {
    const records = [];
    for (const tile of group.tiles) {
      const key = keyOf(tile);
      if (key === '') continue;
      if (seen.has(key)) {
        present += 1;
        continue;
      }
      seen.add(key);
      records.push(ownId(tile));
    }
    if (records.length === 0) continue;
    added += records.length;
    const key = group.section === null ? null : sectionKey(group.section);
    if (key === null || anchors.has(key)) {
      const anchor = key === null ? topAnchor : anchors.get(key);
      if (!places.has(anchor)) places.set(anchor, []);
      for (const record of records) places.get(anchor).push(record);
    } else if (fresh.has(key)) {
      for (const record of records) fresh.get(key).tiles.push(record);
    } else {
      fresh.set(key, { record: ownId(group.section), tiles: records });
    }
  }
  const end = places.get(null) ?? [];
  places.delete(null);
  for (const section of fresh.values()) {
    end.push(section.record);
    for (const record of section.tiles) end.push(record);
  }
  const action = {
    type: 'insert-many',
    places: [...places, [null, end]].map(([before, records]) => ({ before, records })),
  };
  return { action, added, sections: fresh.size, present };
}

const sectionsText = (count) => tn('{n} sezione', '{n} sezioni', count);
const newTiles = (count) => tn('{n} pulsante nuovo', '{n} pulsanti nuovi', count);
const newSections = (count) => tn('{n} sezione nuova', '{n} sezioni nuove', count);
const presentTiles = (count) => tn('{n} pulsante già presente', '{n} pulsanti già presenti', count);
// Tiles, and the sections when there are any: "3 pulsanti e 1 sezione".
const tilesAndSections = (tileText, sectionCount, sectionText = sectionsText) =>
  sectionCount > 0 ? t('{tiles} e {sections}', { tiles: tileText, sections: sectionText(sectionCount) }) : tileText;

// Characters that do not show, or that turn the text around them (bidirectional controls): in a
// command they are written as their code, so that what is shown is what runs.
const HIDDEN_CHARACTERS = /[\p{Cc}\p{Cf}\p{Zl}\p{Zp}]/gu;

function visibleMarkup(text) {
  return escapeHtml(text).replace(
    HIDDEN_CHARACTERS,
    (c) => `<span class="import-hidden">U+${c.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')}</span>`,
  );
}

// Every application tile the file brings, with the whole command it starts: an import may carry
// any command line under a friendly name and icon.
function applicationsMarkup(imported, state) {
  const applications = imported.items.filter((item) => item.kind === 'app');
  if (applications.length === 0) return '';
  const there = new Set(state.items.map(targetKey));
  const rows = applications.map(
    (item) =>
      '<li class="import-app">' +
      `<span class="import-app-name">${visibleMarkup(textOf(item.title))}` +
      `${there.has(targetKey(item)) ? ` <em>${th('(già presente)')}</em>` : ''}</span>` +
      `<code class="import-app-command">${visibleMarkup(textOf(item.target))}</code></li>`,
  );
  const head = tn(
    '{n} applicazione avvia questi comandi; ognuna chiede conferma al primo avvio:',
    '{n} applicazioni avviano questi comandi; ognuna chiede conferma al primo avvio:',
    applications.length,
  );
  return (
    '<div class="import-apps">' +
    `<p class="import-apps-head">${escapeHtml(head)}</p>` +
    `<ul class="import-app-list">${rows.join('')}</ul></div>`
  );
}

function choiceMarkup(imported, addPlan, state) {
  const { added, present, sections } = addPlan;
  const adding = tilesAndSections(newTiles(added), sections, newSections);
  const addNote = present > 0 ? t('{added}, {present}', { added: adding, present: presentTiles(present) }) : adding;
  const count = tileCount(imported.items);
  const inSections = imported.items.length - count;
  const replaceNote =
    inSections > 0
      ? tn(
          'La dashboard avrà solo il pulsante importato, in {sections}',
          'La dashboard avrà solo i {n} pulsanti importati, in {sections}',
          count,
          { sections: sectionsText(inSections) },
        )
      : tn('La dashboard avrà solo il pulsante importato', 'La dashboard avrà solo i {n} pulsanti importati', count);
  return (
    applicationsMarkup(imported, state) +
    '<div class="import-choices">' +
    `<button class="import-choice" id="import-add" type="button"${added === 0 ? ' disabled' : ''}>` +
    `<strong>${th('Aggiungi')}</strong><span>${escapeHtml(addNote)}</span></button>` +
    '<button class="import-choice" id="import-replace" type="button">' +
    `<strong>${th('Sostituisci')}</strong><span>${escapeHtml(replaceNote)}</span></button>` +
    '</div>'
  );
}

/** What the file holds, for the choice's subtitle: "12 pulsanti e 3 sezioni in file.html; …". */
export function importSummary(imported, name) {
  const count = tileCount(imported.items);
  const what = tilesAndSections(tiles(count), imported.items.length - count);
  const places = { what, file: name };
  if (!(imported.skipped > 0)) return t('{what} in {file}.', places);
  return imported.format === 'export'
    ? tn(
        '{what} in {file}; {n} senza destinazione ignorato.',
        '{what} in {file}; {n} senza destinazione ignorati.',
        imported.skipped,
        places,
      )
    : tn(
        '{what} in {file}; {n} senza indirizzo web ignorato.',
        '{what} in {file}; {n} senza indirizzo web ignorati.',
        imported.skipped,
        places,
      );
}

/**
 * Asks whether to add or replace; resolves 'add', 'replace' or null (closed). `addPlan` is what
 * adding would do (importPlan) to `state`.
 */
export function chooseImportMode(imported, addPlan, name, state) {
  return new Promise((resolve) => {
    let chosen = null;
    const dialog = openModal({
      id: 'import-dialog',
      className: 'import-modal',
      kicker: t(FORMAT_NAMES[imported.format]).toUpperCase(),
      title: t('Importa'),
      subtitle: importSummary(imported, name),
      body: choiceMarkup(imported, addPlan, state),
      onClose: () => resolve(chosen),
    });
    dialog.element.addEventListener('click', (event) => {
      const button = event.target instanceof Element ? event.target.closest('.import-choice') : null;
      if (!button || button.disabled) return;
      chosen = button.id === 'import-add' ? 'add' : 'replace';
      dialog.close();
    });
  });
}

// Beyond these a step takes more than a moment (a second or more): a notice says what is under way,
// drawn before the step starts. About 5,000 bookmarks in characters, and in tiles.
const LONG_FILE = 1 << 20;
const MANY_TILES = 5000;

function showProgress(text) {
  showNotice(text);
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}

/**
 * Reads the file the user chooses, and adds or replaces as the user then chooses. `longFile` and
 * `manyTiles` are the sizes beyond which a notice says what is under way.
 */
export async function importDashboard(store, { longFile = LONG_FILE, manyTiles = MANY_TILES } = {}) {
  let path;
  let imported;
  try {
    path = await openFileDialog({ multiple: false, filters: [translatedFilter(IMPORT_FILTER)] });
    if (path === null) return false;
    const text = await invoke('read_import_file', { path });
    if (textOf(text).length > longFile) await showProgress(t('Lettura di {file}…', { file: fileName(path) }));
    imported = parseImport(text, { catalogue });
  } catch (error) {
    const why = error instanceof ImportError ? error.message : errorText(error);
    showNotice(t('Importazione non riuscita: {error}', { error: why }));
    return false;
  }
  // Worked out once for the choice and kept for the change, unless the dashboard changed meanwhile:
  // with thousands of links, each plan makes as many new records.
  const asked = store.state;
  const addPlan = importPlan(asked, imported, 'add');
  const mode = await chooseImportMode(imported, addPlan, fileName(path), asked);
  if (mode === null) return false;
  // The widgets' keys go to the keyring before any tile holding them is saved.
  let needingKey;
  try {
    needingKey = await secureImportedWidgets(imported.items);
  } catch (error) {
    showNotice(t('Importazione non riuscita: {error}', { error: errorText(error) }));
    return false;
  }
  const bringing = mode === 'add' ? addPlan.added : tileCount(imported.items);
  if (bringing > manyTiles) {
    await showProgress(
      tn('Importazione di {n} pulsante in corso…', 'Importazione di {n} pulsanti in corso…', bringing),
    );
  }
  const plan = mode === 'add' && store.state === asked ? addPlan : importPlan(store.state, imported, mode);
  if (plan.added === 0 && mode === 'add') {
    showNotice(t('Nessun pulsante nuovo: sono già tutti nella dashboard'));
    return false;
  }
  const what = tilesAndSections(tiles(plan.added), plan.sections);
  const keys = needKeyNotice(needingKey);
  const done = mode === 'add' ? t('Importati {what}', { what }) : t('Dashboard sostituita: {what}', { what });
  const message = keys ? t('{message}. {keys}', { message: done, keys }) : done;
  return requestImportedIcons(store, await change(store, plan.action, message, { undoable: true }), plan.action);
}

/** The menu's "Importa…" and "Esporta…". */
export function mountTransferMenu(store) {
  setMenuEntry({ id: 'import', label: translatable('Importa…'), onSelect: () => importDashboard(store) });
  setMenuEntry({ id: 'export', label: translatable('Esporta…'), onSelect: () => exportDashboard(store) });
}
