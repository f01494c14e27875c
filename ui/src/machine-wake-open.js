// "Accendi e apri": a click on a tile that can be woken and whose check says down offers to send the
// magic packet, wait for the check to answer (asking for it more often meanwhile) and then open the
// tile as the click would have.
import { invoke } from './bridge.js';
import { textOf } from './dashboard.js';
import { MACHINE_EVENT, isMachine, machineResult } from './machine-tile.js';
import { wakeArguments, wakeOf } from './machine-wake.js';
import { t, translatable } from './i18n.js';
import { closeNotice, errorText, showNotice } from './notice.js';
import { STATUS_EVENT, tileCheckStatus } from './service-status.js';

export const WAKE_AND_OPEN = translatable('Accendi e apri');
export const WAKE_POLL_MS = 3000;
export const WAKE_LIMIT_MS = 120000;

/** What the tile's check last said: 'up', 'slow', 'down', ... or null when nothing yet. */
export function tileStatus(record) {
  if (isMachine(record)) return machineResult(record.id)?.status ?? null;
  return tileCheckStatus(record);
}

function answers(record) {
  const status = tileStatus(record);
  return status === 'up' || status === 'slow';
}

/** Whether a click on `record` offers "Accendi e apri" instead of opening it. */
export function offersWake(record) {
  return wakeOf(record) !== null && tileStatus(record) === 'down';
}

/**
 * Waits until `isUp()` holds, calling `ask()` at once and every `every` ms; `poke()` looks again at
 * once (a result just arrived). `result` settles with 'up', 'timeout' (after `limit` ms) or
 * 'cancelled'.
 */
export function waitUntilUp({ isUp, ask, every = WAKE_POLL_MS, limit = WAKE_LIMIT_MS }) {
  let settle;
  let over = false;
  const result = new Promise((resolve) => {
    settle = resolve;
  });
  const end = (outcome) => {
    if (over) return;
    over = true;
    clearInterval(ticker);
    clearTimeout(deadline);
    settle(outcome);
  };
  const poke = () => {
    if (!over && isUp()) end('up');
  };
  const started = Date.now();
  const ticker = setInterval(() => {
    poke();
    // None at the limit itself: its answer would come too late.
    if (!over && Date.now() - started < limit) ask();
  }, every);
  const deadline = setTimeout(() => {
    poke();
    end('timeout');
  }, limit);
  ask();
  return { result, poke, cancel: () => end('cancelled') };
}

// The wait under way: one machine is switched on at a time.
let active = null;

/**
 * Sends the packet for `record`, shows "Accensione di <name>…" with "Annulla", and once its check
 * answers runs `open(record)`. Resolves with 'up', 'timeout', 'cancelled' or 'failed'.
 */
export async function wakeAndOpen(record, { open, send = invoke, isUp = () => answers(record) } = {}) {
  const wake = wakeOf(record);
  if (wake === null) return 'failed';
  active?.cancel();
  const name = textOf(record.title);
  try {
    await send('wake_machine', wakeArguments(wake));
  } catch (error) {
    showNotice(t('Impossibile inviare il pacchetto di accensione: {error}', { error: errorText(error) }));
    return 'failed';
  }
  // The tile's check (a machine's read) is asked for at once rather than at its next round.
  const ask = () => {
    send('check_status_now', { ids: [record.id] }).catch(() => {});
  };
  const waiting = waitUntilUp({ isUp, ask });
  active = waiting;
  const progress = t('Accensione di {name}…', { name });
  showNotice(progress, { label: t('Annulla'), run: () => waiting.cancel() }, { lasting: true });
  // Results are looked at as they arrive, after the tiles have taken them.
  const events = [STATUS_EVENT, MACHINE_EVENT];
  for (const type of events) window.addEventListener(type, waiting.poke);
  const outcome = await waiting.result;
  for (const type of events) window.removeEventListener(type, waiting.poke);
  if (active === waiting) active = null;
  if (outcome === 'timeout') showNotice(t('{name} non risponde dopo 2 minuti', { name }));
  else closeNotice(progress);
  if (outcome === 'up') await open(record);
  return outcome;
}

/** The offer a click on a sleeping tile makes: "<name> non risponde" with "Accendi e apri". */
export function offerWakeAndOpen(record, open, send = invoke) {
  showNotice(t('{name} non risponde', { name: textOf(record.title) }), {
    label: t(WAKE_AND_OPEN),
    run: () => {
      wakeAndOpen(record, { open, send });
    },
  });
}
