// A dialog made when it is opened and removed when it closes, in the page's dialog style (the
// versions, the choice after an import). Escape, the close button and a press on the backdrop
// close it; the keys pressed inside it are its own, not the page's shortcuts.
import { escapeHtml } from './format.js';
import { th } from './i18n.js';
import { hideDialog, showDialog } from './modal-dialog.js';

/**
 * Opens a dialog with `id` (one at a time per id: an older one closes). `kicker`, `title` and
 * `subtitle` are texts already in the user's language; `body` is markup. Returns
 * { element, close }; `onClose` runs once, however it closes.
 */
export function openModal({ id, kicker, title, subtitle = '', body, className = '', onClose = () => {} }) {
  document.getElementById(id)?.dispatchEvent(new Event('quenzar:close-modal'));
  const returnFocus = document.activeElement;
  const backdrop = document.createElement('dialog');
  backdrop.className = 'modal-backdrop';
  backdrop.id = id;
  backdrop.setAttribute('aria-labelledby', `${id}-title`);
  backdrop.innerHTML =
    `<section class="modal ${escapeHtml(className)}" tabindex="-1">` +
    `<button class="modal-close" type="button" aria-label="${th('Chiudi')}">×</button>` +
    `<div class="modal-kicker">${escapeHtml(kicker)}</div>` +
    `<h3 id="${id}-title">${escapeHtml(title)}</h3>` +
    (subtitle ? `<p class="modal-sub">${escapeHtml(subtitle)}</p>` : '') +
    `${body}</section>`;

  let open = true;
  function close() {
    if (!open) return;
    open = false;
    hideDialog(backdrop);
    backdrop.remove();
    if (returnFocus instanceof HTMLElement && returnFocus.isConnected) returnFocus.focus();
    onClose();
  }
  // Only a press that began on the backdrop closes it.
  let pressedOnBackdrop = false;
  backdrop.addEventListener('pointerdown', (event) => (pressedOnBackdrop = event.target === backdrop));
  backdrop.addEventListener('click', (event) => {
    if (event.target === backdrop && pressedOnBackdrop) close();
    else if (event.target instanceof Element && event.target.closest('.modal-close')) close();
  });
  backdrop.addEventListener('keydown', (event) => {
    event.stopPropagation();
    if (event.key === 'Escape') {
      event.preventDefault();
      close();
    }
  });
  backdrop.addEventListener('quenzar:close-modal', close);
  document.body.append(backdrop);
  showDialog(backdrop);
  const first = backdrop.querySelector('.modal [data-autofocus], .modal button:not(.modal-close)');
  (first ?? backdrop.querySelector('.modal')).focus();
  return { element: backdrop, close };
}
