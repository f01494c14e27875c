export const NOTICE_DURATION = 2400;
// A notice with a button stays long enough to reach the button.
export const ACTION_NOTICE_DURATION = 6000;

let hideTimer = null;

// What a rejected call is shown as: the native commands reject with their message string.
export function errorText(error) {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === 'object' && typeof error.message === 'string') return error.message;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

function hide(toast) {
  clearTimeout(hideTimer);
  hideTimer = null;
  toast.classList.remove('visible');
}

/**
 * Shows one notice at a time in a toast that lives directly in the body, outside #app. With
 * `action` ({ label, run }) the toast carries a button that runs it and closes the notice. A
 * `lasting` notice (a progress) stays until replaced or closed with closeNotice.
 */
export function showNotice(text, action = null, { lasting = false } = {}) {
  let toast = document.body.querySelector(':scope > .toast');
  if (!toast) {
    toast = document.createElement('div');
    toast.className = 'toast';
    toast.setAttribute('role', 'status');
    document.body.append(toast);
    // In the top layer, where the open dialogs are drawn: raised above them as they open.
    if (typeof toast.showPopover === 'function') {
      toast.popover = 'manual';
      toast.showPopover();
    }
  }
  const message = document.createElement('span');
  message.className = 'toast-text';
  message.textContent = text;
  toast.replaceChildren(message);
  if (action) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'toast-action';
    button.textContent = action.label;
    button.addEventListener('click', () => {
      hide(toast);
      action.run();
    });
    toast.append(button);
  }
  toast.classList.add('visible');
  const duration = action ? ACTION_NOTICE_DURATION : NOTICE_DURATION;
  clearTimeout(hideTimer);
  hideTimer = lasting ? null : setTimeout(() => hide(toast), duration);
  // A notice with a button stays while the pointer is on it, and its time starts again on leaving.
  toast.onpointerenter = action ? () => clearTimeout(hideTimer) : null;
  toast.onpointerleave =
    action && !lasting
      ? () => {
          clearTimeout(hideTimer);
          hideTimer = setTimeout(() => hide(toast), duration);
        }
      : null;
}

/** Closes the notice when it still says `text` (a later one stays). */
export function closeNotice(text) {
  const toast = document.body.querySelector(':scope > .toast.visible');
  if (toast !== null && toast.querySelector('.toast-text')?.textContent === text) hide(toast);
}

/** Brings the notice above a dialog opened after it (both are in the top layer). */
export function raiseNotice() {
  const toast = document.body.querySelector(':scope > .toast');
  if (toast === null || typeof toast.showPopover !== 'function') return;
  if (toast.matches(':popover-open')) toast.hidePopover();
  toast.showPopover();
}

// The message on screen, or null when no notice is shown.
export function noticeText() {
  const toast = document.body.querySelector(':scope > .toast.visible');
  return toast ? (toast.querySelector('.toast-text')?.textContent ?? null) : null;
}
