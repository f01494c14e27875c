// The launcher's answers to sums and conversions ("2+3*4", "10 km in miglia"): the native side
// calculates (libqalculate, loaded on a thread of its own at the first question) and answers null
// for anything that does not read as a sum. Queries without a digit are names and are not asked.
import { invoke } from './bridge.js';

let asked = 0;

/** Whether `query` may be a sum or a conversion worth asking about. */
export function mayBeSum(query) {
  return /\d/.test(query);
}

/**
 * The answer to `query` as the launcher shows it ("14", "6,2137119 mi"), or null. A question asked
 * after this one makes this one resolve null, so an answer never outlives its query.
 */
export async function answerFor(query) {
  asked += 1;
  const ticket = asked;
  if (!mayBeSum(query)) return null;
  const answer = await invoke('calculate', { query }).catch(() => null);
  return ticket === asked && typeof answer === 'string' && answer !== '' ? answer : null;
}

/** Puts `text` on the clipboard (within the key press or click that asked); true when it did. */
export function copyText(text) {
  const holder = document.createElement('textarea');
  holder.value = text;
  holder.setAttribute('readonly', '');
  holder.style.position = 'fixed';
  holder.style.opacity = '0';
  document.body.append(holder);
  const focused = document.activeElement;
  holder.focus();
  holder.select();
  let copied;
  try {
    copied = document.execCommand('copy');
  } catch {
    copied = false;
  }
  holder.remove();
  if (focused instanceof HTMLElement) focused.focus();
  return copied;
}
