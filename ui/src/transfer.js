// "Esporta…" and "Importa…": the whole dashboard out to one file, and tiles in from an export, a
// browser's bookmarks or another dashboard's YAML configuration. The file is read and written by
// the native side; what it holds is worked out here (import-formats.js). An import is one change:
// it adds the new tiles or replaces the dashboard, as the user chooses, and one undo takes it back.
import { invoke, openFileDialog, saveFileDialog } from './bridge.js';
import { newItemId, textOf } from './dashboard.js';
import { change } from './edits.js';
import { escapeHtml } from './format.js';
import { FORMAT_NAMES, ImportError, exportText, parseImport, webAddress } from './import-formats.js';
import { keysLeftOut, needKeyNotice, secureImportedWidgets } from './widget-import.js';
import { setMenuEntry } from './menu.js';
import { openModal } from './modal.js';
import { isSection, sectionTitle, sectionsOf, tileCount } from './sections.js';
import { requestImportedIcons } from './site-icons.js';
import { errorText, showNotice } from './notice.js';

const IMPORT_FILTER = Object.freeze({
  name: 'Dashboard, segnalibri o YAML',
  extensions: ['json', 'html', 'htm', 'yaml', 'yml'],
});
const EXPORT_FILTER = Object.freeze({ name: 'Dashboard (JSON)', extensions: ['json'] });

let catalogue = [];

/** The service catalogue whose icons imported tiles take when their names match. */
export function useImportCatalogue(services) {
  catalogue = Array.isArray(services) ? services : [];
}

function fileName(path) {
  return path.replace(/\/+$/, '').split('/').pop();
}

const tiles = (count) => (count === 1 ? '1 pulsante' : `${count} pulsanti`);

export function exportFileName(now = new Date()) {
  const day = [now.getFullYear(), now.getMonth() + 1, now.getDate()].map((n) => String(n).padStart(2, '0'));
  return `quenzar-dashboard-${day.join('-')}.json`;
}

export async function exportDashboard(store) {
  try {
    const path = await saveFileDialog({ defaultPath: exportFileName(), filters: [EXPORT_FILTER] });
    if (path === null) return false;
    await invoke('write_export_file', { path, text: exportText(store.state) });
    const keys = keysLeftOut(store.state.items);
    const left =
      keys === 0 ? '' : keys === 1 ? ' (1 chiave dei widget non inclusa)' : ` (${keys} chiavi dei widget non incluse)`;
    showNotice(`Dashboard esportata in ${fileName(path)}${left}`);
    return true;
  } catch (error) {
    showNotice(`Esportazione non riuscita: ${errorText(error)}`);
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

const sectionsText = (count) => (count === 1 ? '1 sezione' : `${count} sezioni`);
const newTiles = (count) => (count === 1 ? '1 pulsante nuovo' : `${count} pulsanti nuovi`);
const newSections = (count) => (count === 1 ? '1 sezione nuova' : `${count} sezioni nuove`);
const presentTiles = (count) => (count === 1 ? '1 pulsante già presente' : `${count} pulsanti già presenti`);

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
      `${there.has(targetKey(item)) ? ' <em>(già presente)</em>' : ''}</span>` +
      `<code class="import-app-command">${visibleMarkup(textOf(item.target))}</code></li>`,
  );
  const count = applications.length === 1 ? '1 applicazione avvia' : `${applications.length} applicazioni avviano`;
  return (
    '<div class="import-apps">' +
    `<p class="import-apps-head">${count} questi comandi; ognuna chiede conferma al primo avvio:</p>` +
    `<ul class="import-app-list">${rows.join('')}</ul></div>`
  );
}

function choiceMarkup(imported, addPlan, state) {
  const { added, present, sections } = addPlan;
  let addNote = newTiles(added);
  if (sections > 0) addNote += ` e ${newSections(sections)}`;
  if (present > 0) addNote += `, ${presentTiles(present)}`;
  const count = tileCount(imported.items);
  const inSections = imported.items.length - count;
  const replaceNote =
    `La dashboard avrà solo ${count === 1 ? 'il pulsante importato' : `i ${count} pulsanti importati`}` +
    (inSections > 0 ? `, in ${sectionsText(inSections)}` : '');
  return (
    applicationsMarkup(imported, state) +
    '<div class="import-choices">' +
    `<button class="import-choice" id="import-add" type="button"${added === 0 ? ' disabled' : ''}>` +
    `<strong>Aggiungi</strong><span>${escapeHtml(addNote)}</span></button>` +
    '<button class="import-choice" id="import-replace" type="button">' +
    `<strong>Sostituisci</strong><span>${escapeHtml(replaceNote)}</span></button>` +
    '</div>'
  );
}

/** What the file holds, for the choice's subtitle: "12 pulsanti e 3 sezioni in file.html; …". */
export function importSummary(imported, name) {
  const count = tileCount(imported.items);
  const inSections = imported.items.length - count;
  const what = inSections > 0 ? `${tiles(count)} e ${sectionsText(inSections)}` : tiles(count);
  const without = imported.format === 'export' ? 'senza destinazione' : 'senza indirizzo web';
  const skipped =
    imported.skipped > 0 ? `; ${imported.skipped} ${without} ${imported.skipped === 1 ? 'ignorato' : 'ignorati'}` : '';
  return `${what} in ${name}${skipped}.`;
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
      kicker: FORMAT_NAMES[imported.format].toUpperCase(),
      title: 'Importa',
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
    path = await openFileDialog({ multiple: false, filters: [IMPORT_FILTER] });
    if (path === null) return false;
    const text = await invoke('read_import_file', { path });
    if (textOf(text).length > longFile) await showProgress(`Lettura di ${fileName(path)}…`);
    imported = parseImport(text, { catalogue });
  } catch (error) {
    const why = error instanceof ImportError ? error.message : errorText(error);
    showNotice(`Importazione non riuscita: ${why}`);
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
    showNotice(`Importazione non riuscita: ${errorText(error)}`);
    return false;
  }
  const bringing = mode === 'add' ? addPlan.added : tileCount(imported.items);
  if (bringing > manyTiles) await showProgress(`Importazione di ${tiles(bringing)} in corso…`);
  const plan = mode === 'add' && store.state === asked ? addPlan : importPlan(store.state, imported, mode);
  if (plan.added === 0 && mode === 'add') {
    showNotice('Nessun pulsante nuovo: sono già tutti nella dashboard');
    return false;
  }
  const what = plan.sections > 0 ? `${tiles(plan.added)} e ${sectionsText(plan.sections)}` : tiles(plan.added);
  const keys = needKeyNotice(needingKey);
  const message = `${mode === 'add' ? `Importati ${what}` : `Dashboard sostituita: ${what}`}${keys ? `. ${keys}` : ''}`;
  return requestImportedIcons(store, await change(store, plan.action, message, { undoable: true }), plan.action);
}

/** The menu's "Importa…" and "Esporta…". */
export function mountTransferMenu(store) {
  setMenuEntry({ id: 'import', label: 'Importa…', onSelect: () => importDashboard(store) });
  setMenuEntry({ id: 'export', label: 'Esporta…', onSelect: () => exportDashboard(store) });
}
