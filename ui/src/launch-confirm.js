// Application tiles the user did not make himself. A tile whose target came from an import, or from a
// dropped desktop entry or program that is not one of the installed applications, carries
// `untrusted: true`: its name and icon may say one thing while its target runs another. Its first
// start asks first, showing exactly what will run; "Avvia" clears the mark (an ordinary, saved
// change), "Annulla" or closing the dialog starts nothing. Tiles without the mark start at once.
import { indexOfId, textOf } from './dashboard.js';
import { change } from './edits.js';
import { escapeHtml } from './format.js';
import { t, th, translatable } from './i18n.js';
import { openModal } from './modal.js';

export const LAUNCH = translatable('Avvia');
export const CANCEL = translatable('Annulla');

/** Whether a click on the tile of `record` starts a program (anything but a web link or a document). */
export function startsProgram(record) {
  return record?.kind !== 'url' && record?.kind !== 'document' && record?.kind !== 'machine';
}

/** Whether `record` needs the user's word before its first start. */
export function needsConfirmation(record) {
  return record?.untrusted === true && startsProgram(record);
}

/** `record` once the user has agreed to start it: the same record without the mark. */
export function trustedRecord(record) {
  const trusted = { ...record };
  delete trusted.untrusted;
  return trusted;
}

export function confirmationTitle(record) {
  return t('Avviare «{name}»?', { name: textOf(record.title) });
}

function confirmationMarkup(record) {
  return (
    '<p class="launch-note">' +
    th(
      'Questo pulsante non è stato creato da te: viene da un file importato o trascinato nella finestra. Avvialo solo se ti fidi di ciò che esegue.',
    ) +
    '</p>' +
    `<div class="launch-label">${th('VERRÀ ESEGUITO')}</div>` +
    `<pre class="launch-target">${escapeHtml(textOf(record.target))}</pre>` +
    '<div class="launch-actions">' +
    `<button class="launch-cancel" id="launch-cancel" type="button" data-autofocus>${th(CANCEL)}</button>` +
    `<button class="launch-start" id="launch-start" type="button">${th(LAUNCH)}</button>` +
    '</div>'
  );
}

/** Asks whether to start `record`; resolves true for "Avvia", false however else it closes. */
export function askToStart(record) {
  return new Promise((resolve) => {
    let agreed = false;
    const dialog = openModal({
      id: 'launch-dialog',
      className: 'launch-modal',
      kicker: t('AVVIO DI UN PROGRAMMA'),
      title: confirmationTitle(record),
      body: confirmationMarkup(record),
      onClose: () => resolve(agreed),
    });
    dialog.element.addEventListener('click', (event) => {
      const button = event.target instanceof Element ? event.target.closest('button') : null;
      if (button?.id === 'launch-start') agreed = true;
      if (button?.id === 'launch-start' || button?.id === 'launch-cancel') dialog.close();
    });
  });
}

/**
 * Whether the tile of `record` may start now: at once for a tile without the mark; otherwise after
 * "Avvia", once the mark is cleared (the saved file then records the user's word). A tile whose
 * target or kind changed while the question was open (a reload from disk) does not start: the user
 * agreed to something else.
 */
export async function mayStart(store, record) {
  if (!needsConfirmation(record)) return true;
  if (!(await askToStart(record))) return false;
  const { items } = store.state;
  const current = items[indexOfId(items, record.id)];
  if (!current || current.target !== record.target || current.kind !== record.kind) return false;
  if (needsConfirmation(current)) await change(store, { type: 'edit', record: trustedRecord(current) }, null);
  return true;
}
