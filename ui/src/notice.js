import { state } from './state.js';

export const NOTICE_DURATION = 2400;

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

// The toast lives directly in the body, outside #app, so renders never touch it.
export function showNotice(text) {
  let toast = document.body.querySelector(':scope > .toast');
  if (!toast) {
    toast = document.createElement('div');
    toast.className = 'toast';
    toast.setAttribute('role', 'status');
    document.body.append(toast);
  }
  toast.textContent = text;
  toast.classList.add('visible');
  clearTimeout(state.noticeTimer);
  state.noticeTimer = setTimeout(() => {
    toast.classList.remove('visible');
    state.noticeTimer = null;
  }, NOTICE_DURATION);
}
