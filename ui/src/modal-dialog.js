// The page's dialogs are <dialog> elements shown modal: the engine keeps the focus inside the open
// one, makes the page behind it inert and draws it above everything. Each dialog element keeps its
// `hidden` attribute in step, which is what the rest of the page reads to know whether it is open.
import { raiseNotice } from './notice.js';

const followed = new WeakSet();

// Escape is the page's own key for closing its dialogs (they put the focus back and finish what
// they were doing): the engine's own closing on Escape would close one behind the page's back.
function keepOpenOnCancel(dialog) {
  if (followed.has(dialog)) return;
  followed.add(dialog);
  dialog.addEventListener('cancel', (event) => event.preventDefault());
}

/** Shows `dialog` (a <dialog> in the page) modal. */
export function showDialog(dialog) {
  dialog.hidden = false;
  keepOpenOnCancel(dialog);
  if (!dialog.open && dialog.isConnected && typeof dialog.showModal === 'function') dialog.showModal();
  // A notice on screen stays readable above the dialog.
  raiseNotice();
}

/** Closes `dialog`. */
export function hideDialog(dialog) {
  dialog.hidden = true;
  if (dialog.open) dialog.close();
}
