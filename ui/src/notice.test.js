import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { errorText, noticeText, showNotice } from './notice.js';

const toasts = () => document.body.querySelectorAll(':scope > .toast');

beforeEach(() => {
  vi.useFakeTimers();
  document.body.innerHTML = '<div id="app"></div>';
});

afterEach(() => {
  vi.useRealTimers();
});

test('the first notice creates the toast in the body, outside the page root', () => {
  showNotice('Sfondo aggiornato');
  expect(toasts()).toHaveLength(1);
  const [toast] = toasts();
  expect(toast.textContent).toBe('Sfondo aggiornato');
  expect(toast.classList.contains('visible')).toBe(true);
  expect(document.getElementById('app').contains(toast)).toBe(false);
});

test('the text is shown as text, never as markup', () => {
  showNotice('Impossibile aprire: <img src=x onerror=alert(1)>');
  expect(toasts()[0].querySelector('img')).toBeNull();
  expect(toasts()[0].textContent).toBe('Impossibile aprire: <img src=x onerror=alert(1)>');
});

test('a second notice replaces the first at once and shows for its own 2400 ms', () => {
  showNotice('Pulsante aggiunto');
  vi.advanceTimersByTime(1000);
  showNotice('Posizione salvata');
  const [toast] = toasts();
  expect(toasts()).toHaveLength(1);
  expect(toast.textContent).toBe('Posizione salvata');
  vi.advanceTimersByTime(2399);
  expect(toast.classList.contains('visible')).toBe(true);
  vi.advanceTimersByTime(1);
  expect(toast.classList.contains('visible')).toBe(false);
});

test('a notice with an action carries its button, which runs it once and closes the notice', () => {
  let runs = 0;
  showNotice('Pulsante eliminato', { label: 'Annulla', run: () => (runs += 1) });
  const button = toasts()[0].querySelector('button.toast-action');
  expect([noticeText(), button.textContent, button.type]).toEqual(['Pulsante eliminato', 'Annulla', 'button']);
  button.click();
  expect(runs).toBe(1);
  expect(noticeText()).toBeNull();
  // The next notice without an action has no button.
  showNotice('Posizione salvata');
  expect(toasts()[0].querySelector('button')).toBeNull();
});

test('a notice with an action stays longer, for the button to be reached', () => {
  showNotice('Pulsante eliminato', { label: 'Annulla', run() {} });
  vi.advanceTimersByTime(2400);
  expect(noticeText()).toBe('Pulsante eliminato');
  vi.advanceTimersByTime(3600);
  expect(noticeText()).toBeNull();
});

test('the toast survives a rebuild of the page root', () => {
  showNotice('Pulsante eliminato');
  document.getElementById('app').innerHTML = '<main class="shell"></main>';
  showNotice('Pulsante aggiornato');
  expect(toasts()).toHaveLength(1);
});

test.each([
  ['Permission denied (os error 13)', 'Permission denied (os error 13)'],
  [new Error('rete assente'), 'rete assente'],
  [{ message: 'dal servizio' }, 'dal servizio'],
  [{ code: 3 }, '{"code":3}'],
  [null, 'null'],
  [undefined, 'undefined'],
])('errorText(%s) reads %s', (error, text) => {
  expect(errorText(error)).toBe(text);
});

test('a notice with an action stays while the pointer is on it', () => {
  showNotice('Pulsante eliminato', { label: 'Annulla', run() {} });
  const [toast] = toasts();
  toast.dispatchEvent(new PointerEvent('pointerenter'));
  vi.advanceTimersByTime(60000);
  expect(noticeText()).toBe('Pulsante eliminato');
  toast.dispatchEvent(new PointerEvent('pointerleave'));
  vi.advanceTimersByTime(5999);
  expect(noticeText()).toBe('Pulsante eliminato');
  vi.advanceTimersByTime(1);
  expect(noticeText()).toBeNull();
});
