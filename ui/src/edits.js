// Every change the user makes goes through here: the store applies and saves it, then one notice
// says how it went. Changes that can be taken back carry "Annulla" in their notice; changes a
// reload from disk set aside carry "Riapplica".
import { t, tp, translatable } from './i18n.js';
import { errorText, showNotice } from './notice.js';
import { CHANGED_ON_DISK, DELETED_OUTSIDE } from './store.js';

export const REAPPLY_LABEL = translatable('Riapplica');

/** The notice button that applies again the changes a reload set aside, while any wait. */
export function reapplyOffer(store) {
  if (store.waiting === 0) return null;
  const shown = store.state;
  return {
    label: t(REAPPLY_LABEL),
    run() {
      if (store.state === shown) reapply(store);
    },
  };
}

// A save refused because the file changed underneath has made the store reload the file.
function saveFailure(store, outcome) {
  if (!outcome.refused) {
    showNotice(t('Salvataggio non riuscito: {error}', { error: errorText(outcome.error) }));
  } else if (outcome.reloadError === undefined) {
    showNotice(t(CHANGED_ON_DISK), reapplyOffer(store));
  } else if (outcome.reloadError === DELETED_OUTSIDE) {
    showNotice(t(DELETED_OUTSIDE), reapplyOffer(store));
  } else {
    showNotice(
      t('La dashboard è cambiata su disco e non si può rileggere: {error}', { error: errorText(outcome.reloadError) }),
      reapplyOffer(store),
    );
  }
}

/**
 * Sends `action` to the store and shows `message` once it is saved (none when it is null). With
 * `undoable`, the notice offers to take back this very change (as long as nothing came after it).
 * Resolves true when saved, null when the file had changed underneath and the change waits in the
 * redo list, false when it failed.
 */
export async function change(store, action, message, { undoable = false } = {}) {
  const pending = store.dispatch(action);
  const after = store.lastStep;
  const outcome = await pending;
  if (!outcome.ok) {
    // A change dropped because an earlier one failed has been reported with that one.
    if (outcome.error !== null) saveFailure(store, outcome);
    return outcome.setAside ? null : false;
  }
  const offer =
    undoable && outcome.changed
      ? {
          label: tp('undo', 'Annulla'),
          run() {
            if (store.lastStep === after) undo(store);
          },
        }
      : null;
  if (message !== null) showNotice(message, offer);
  return true;
}

export async function undo(store) {
  if (!store.canUndo) return false;
  const outcome = await store.undo();
  if (outcome.ok) showNotice(t('Modifica annullata'));
  else if (outcome.error !== null) saveFailure(store, outcome);
  return outcome.ok;
}

export async function redo(store) {
  if (!store.canRedo) return false;
  const outcome = await store.redo();
  if (outcome.ok) showNotice(t('Modifica ripristinata'));
  else if (outcome.error !== null) saveFailure(store, outcome);
  return outcome.ok;
}

async function reapply(store) {
  const outcome = await store.reapply();
  if (outcome.ok) showNotice(t('Modifica ripristinata'));
  else if (outcome.error !== null) saveFailure(store, outcome);
  return outcome.ok;
}

// A text field keeps its own undo: the shortcuts act on the dashboard only outside one.
function inTextField(element) {
  if (!(element instanceof Element)) return false;
  if (element.isContentEditable) return true;
  if (element.localName === 'textarea') return true;
  if (element.localName !== 'input') return false;
  return !['button', 'checkbox', 'radio', 'range', 'color', 'file', 'submit', 'reset', 'image'].includes(element.type);
}

/** Ctrl+Z undoes; Ctrl+Shift+Z and Ctrl+Y redo. Returns true when the key was one of them. */
export function onHistoryKey(store, event) {
  if (!(event.ctrlKey || event.metaKey) || event.altKey) return false;
  const key = event.key.toLowerCase();
  const isUndo = key === 'z' && !event.shiftKey;
  const isRedo = (key === 'z' && event.shiftKey) || (key === 'y' && !event.shiftKey);
  if (!isUndo && !isRedo) return false;
  if (inTextField(document.activeElement)) return false;
  event.preventDefault();
  if (isUndo) undo(store);
  else redo(store);
  return true;
}
