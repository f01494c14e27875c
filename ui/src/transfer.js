// "Esporta…" and "Importa…": the whole dashboard out to one file, and tiles in from an export, a
// browser's bookmarks or another dashboard's YAML configuration. The file is read and written by
// the native side; what it holds is worked out here (import-formats.js). An import is one change:
// it adds the new tiles or replaces the dashboard, as the user chooses, and one undo takes it back.
import { invoke, openFileDialog, saveFileDialog } from './bridge.js';
import { newItemId, textOf } from './dashboard.js';
import { change } from './edits.js';
import { escapeHtml } from './format.js';
import { FORMAT_NAMES, ImportError, exportText, parseImport, webAddress } from './import-formats.js';
import { setMenuEntry } from './menu.js';
import { openModal } from './modal.js';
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
    showNotice(`Dashboard esportata in ${fileName(path)}`);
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

/**
 * The change an import makes. 'add' appends the imported tiles whose targets are not tiles yet
 * (nor earlier in the file), with ids of their own; 'replace' makes them the dashboard, with the
 * export's background when the file is an export and the current one otherwise.
 */
export function importPlan(state, imported, mode) {
  if (mode === 'replace') {
    const background = imported.format === 'export' ? imported.background : state.background;
    return {
      action: { type: 'replace', dashboard: { items: imported.items, background } },
      added: imported.items.length,
      present: 0,
    };
  }
  const seen = new Set(state.items.map(targetKey));
  const records = [];
  for (const item of imported.items) {
    const key = targetKey(item);
    if (key === '' || seen.has(key)) continue;
    seen.add(key);
    records.push({ ...item, id: newItemId() });
  }
  return {
    action: { type: 'add-many', records },
    added: records.length,
    present: imported.items.length - records.length,
  };
}

function choiceMarkup(imported, addPlan) {
  const { added, present } = addPlan;
  const addNote = present > 0 ? `${tiles(added)} nuovi, ${tiles(present)} già presenti` : `${tiles(added)} nuovi`;
  return (
    '<div class="import-choices">' +
    `<button class="import-choice" id="import-add" type="button"${added === 0 ? ' disabled' : ''}>` +
    `<strong>Aggiungi</strong><span>${escapeHtml(addNote)}</span></button>` +
    '<button class="import-choice" id="import-replace" type="button">' +
    `<strong>Sostituisci</strong><span>${escapeHtml(`La dashboard avrà solo ${imported.items.length === 1 ? 'il pulsante importato' : `i ${imported.items.length} pulsanti importati`}`)}</span></button>` +
    '</div>'
  );
}

/**
 * Asks whether to add or replace; resolves 'add', 'replace' or null (closed). `addPlan` is what
 * adding would do (importPlan).
 */
export function chooseImportMode(imported, addPlan, name) {
  return new Promise((resolve) => {
    let chosen = null;
    const skipped = imported.skipped > 0 ? `; ${imported.skipped} senza indirizzo web ignorati` : '';
    const dialog = openModal({
      id: 'import-dialog',
      className: 'import-modal',
      kicker: FORMAT_NAMES[imported.format].toUpperCase(),
      title: 'Importa',
      subtitle: `${tiles(imported.items.length)} in ${name}${skipped}.`,
      body: choiceMarkup(imported, addPlan),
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

/** Reads the file the user chooses, and adds or replaces as the user then chooses. */
export async function importDashboard(store) {
  let path;
  let imported;
  try {
    path = await openFileDialog({ multiple: false, filters: [IMPORT_FILTER] });
    if (path === null) return false;
    const text = await invoke('read_import_file', { path });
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
  const mode = await chooseImportMode(imported, addPlan, fileName(path));
  if (mode === null) return false;
  const plan = mode === 'add' && store.state === asked ? addPlan : importPlan(store.state, imported, mode);
  if (plan.added === 0 && mode === 'add') {
    showNotice('Nessun pulsante nuovo: sono già tutti nella dashboard');
    return false;
  }
  const message = mode === 'add' ? `Importati ${tiles(plan.added)}` : `Dashboard sostituita: ${tiles(plan.added)}`;
  return requestImportedIcons(store, await change(store, plan.action, message, { undoable: true }), plan.action);
}

/** The menu's "Importa…" and "Esporta…". */
export function mountTransferMenu(store) {
  setMenuEntry({ id: 'import', label: 'Importa…', onSelect: () => importDashboard(store) });
  setMenuEntry({ id: 'export', label: 'Esporta…', onSelect: () => exportDashboard(store) });
}
