// What the user does to a section from its heading: fold or unfold it, delete it. Renaming goes
// through the editor.
import { indexOfId } from './dashboard.js';
import { change } from './edits.js';
import { t } from './i18n.js';
import { isFolded, isSection, withFolded } from './sections.js';

function sectionById(store, id) {
  const index = indexOfId(store.state.items, id);
  const record = index >= 0 ? store.state.items[index] : null;
  return isSection(record) ? record : null;
}

/** Folds an open section or opens a folded one; the state is saved with the dashboard. */
export function toggleSection(store, id) {
  const record = sectionById(store, id);
  if (record === null) return Promise.resolve(false);
  // Folding is too frequent for a notice: only a failure is told.
  return change(store, { type: 'edit', record: withFolded(record, !isFolded(record)) }, null);
}

/** Deletes the heading alone: its tiles stay, in the section above. */
export function deleteSection(store, id) {
  if (sectionById(store, id) === null) return Promise.resolve(false);
  return change(store, { type: 'delete', id }, t('Sezione eliminata'), { undoable: true });
}
