// dashboard.json changed by another program (a sync engine, an editor, a second computer): the
// window tells the page with an event, and the page shows the file as it is now.
import { reapplyOffer } from './edits.js';
import { t, translatable } from './i18n.js';
import { errorText, showNotice } from './notice.js';
import { DELETED_OUTSIDE } from './store.js';

export const CHANGED_EVENT = 'quenzar:dashboard-changed';
export const RELOADED_TEXT = translatable('Dashboard aggiornata da un altro programma');

/**
 * Reloads the dashboard and says so; a file that cannot be read, or that was deleted, leaves the
 * page as it is. While changes wait to be applied again, the notice offers "Riapplica".
 */
export async function reloadFromOutside(store) {
  const outcome = await store.reload();
  if (!outcome.ok) {
    const text =
      outcome.error === DELETED_OUTSIDE
        ? t(DELETED_OUTSIDE)
        : t('La dashboard cambiata da un altro programma non si può leggere: {error}', {
            error: errorText(outcome.error),
          });
    showNotice(text, reapplyOffer(store));
  } else if (outcome.changed) {
    showNotice(t(RELOADED_TEXT), reapplyOffer(store));
  }
  return outcome;
}

/** Follows the window's change events from now on; returns the function that stops following. */
export function followOutsideChanges(store, target = window) {
  const listener = () => {
    reloadFromOutside(store);
  };
  target.addEventListener(CHANGED_EVENT, listener);
  return () => target.removeEventListener(CHANGED_EVENT, listener);
}
