// The one owner of the dashboard. Views read the state and send actions; the store applies each
// action at once (the page answers without waiting for the disk), saves the result, keeps the undo
// history and tells its subscribers. Saves run one after another in order; a save that fails puts
// the dashboard and the history back as they were before that change, and drops the changes queued
// behind it, so that the page never shows what the file does not hold.
//
// Another program may change the file too. A reload (asked for when the file changed, or forced by
// a save the native side refused because of such a change) shows the file as it is now and is one
// step of the history: undo goes back to what the page showed before it. Changes the page had made
// but not saved over the replaced version are not lost: they wait in the redo list (one step, on
// top after a reload) through any number of later reloads and changes, until redo or reapply
// applies them again over the dashboard as it is then.
import { invoke } from './bridge.js';
import { EMPTY_DASHBOARD, applyAction, dashboardFrom } from './dashboard.js';
import { translatable } from './i18n.js';

export const HISTORY_LIMIT = 50;
// The native side's refusal of a save over a change the page has not seen.
export const CHANGED_ON_DISK = translatable('La dashboard è cambiata su disco ed è stata ricaricata');
// The native side's answer to a load after another program deleted the file: the page keeps what
// it shows, and the next save keeps the file's last content among the earlier versions.
export const DELETED_OUTSIDE = translatable('La dashboard è stata eliminata da un altro programma');
// The native side's answer to a load of a file that does not parse yet and changed moments ago.
export const BEING_WRITTEN = translatable('La dashboard è in scrittura da parte di un altro programma');
// A file being written is read again this often, for this long, before its error is taken as the
// answer (by then the native side has judged it, and kept it aside if it stayed broken).
export const WRITING_RETRY_MS = 250;
export const WRITING_PATIENCE_MS = 5000;

function saveThroughBridge(dashboard) {
  return invoke('save_dashboard', { items: dashboard.items, background: dashboard.background });
}

function loadThroughBridge() {
  return invoke('load_dashboard', {});
}

function wait(ms) {
  return new Promise((done) => setTimeout(done, ms));
}

/** Loads the dashboard; a file another program is still writing is asked for again a few times. */
export async function readDashboard(load = loadThroughBridge, pause = wait) {
  for (let waited = 0; ; waited += WRITING_RETRY_MS) {
    try {
      return await load();
    } catch (error) {
      if (error !== BEING_WRITTEN || waited >= WRITING_PATIENCE_MS) throw error;
    }
    await pause(WRITING_RETRY_MS);
  }
}

// A redo step that applies actions again to whatever the dashboard is then.
function isReapply(entry) {
  return Array.isArray(entry.reapply);
}

// The actions waiting in the redo list, oldest first.
function waitingIn(steps) {
  return steps.filter(isReapply).flatMap((step) => step.reapply);
}

// `steps` with `actions` among the waiting ones: one waiting step, on top when it is new. An
// action already waiting (a refused redo brings its own back) is not added twice.
function withWaiting(steps, actions) {
  const at = steps.findIndex(isReapply);
  const present = at < 0 ? [] : steps[at].reapply;
  const added = actions.filter((action) => !present.includes(action));
  if (added.length === 0) return steps;
  const step = { reapply: [...present, ...added] };
  return at < 0 ? [...steps, step] : steps.map((other, index) => (index === at ? step : other));
}

function sameDashboard(a, b) {
  if (a === b) return true;
  if (a.background !== b.background || a.items.length !== b.items.length) return false;
  return JSON.stringify(a.items) === JSON.stringify(b.items);
}

export function createStore({
  save = saveThroughBridge,
  load = loadThroughBridge,
  pause = wait,
  limit = HISTORY_LIMIT,
} = {}) {
  let state = EMPTY_DASHBOARD;
  let past = [];
  let future = [];
  // Raised when a failed save rolls back or a reload replaces the dashboard: the saves queued
  // behind it are not sent.
  let epoch = 0;
  let queue = Promise.resolve();
  // The changes shown but not saved yet, oldest first, each with the actions that made it.
  let unsaved = [];
  const subscribers = new Set();

  function notify(previous, cause) {
    for (const subscriber of subscribers) subscriber(state, previous, cause);
  }

  function restore(snapshot, cause) {
    const previous = state;
    ({ state, past, future } = snapshot);
    if (previous !== state) notify(previous, cause);
  }

  // Everything queued from now on waits for `work`; a fault in it does not stop the queue.
  function enqueue(work) {
    const outcome = queue.then(work);
    queue = outcome.catch(() => {});
    return outcome;
  }

  // Drops the unsaved changes; with `setAside` their actions are returned, to be offered again.
  function dropUnsaved(setAside) {
    epoch += 1;
    const actions = unsaved.flatMap((entry) => entry.actions);
    for (const entry of unsaved) entry.setAside = setAside;
    unsaved = [];
    return setAside ? actions : [];
  }

  // Shows `next`, read from the file, as a step of the history. The redo list keeps only what
  // waits, `reapply` added to it.
  function showReloaded(next, reapply) {
    const previous = state;
    past = [...past, state].slice(-limit);
    future = withWaiting(future.filter(isReapply), reapply);
    state = next;
    notify(previous, 'reload');
  }

  async function readFile() {
    try {
      return { ok: true, dashboard: dashboardFrom(await readDashboard(load, pause)) };
    } catch (error) {
      return { ok: false, error };
    }
  }

  // Shows `next` with the history it brings, then saves it. Resolves { ok, error?, refused?,
  // setAside? } once saved: `refused` when the file had changed underneath (the store has reloaded
  // it, or says in `reloadError` why it could not); `setAside` when the change was not saved but
  // waits in the redo list.
  function commit(next, history, cause, actions) {
    const before = { state, past, future };
    const previous = state;
    state = next;
    past = history.past;
    future = history.future;
    if (previous !== state) notify(previous, cause);
    const mine = epoch;
    const entry = { actions, setAside: false };
    unsaved.push(entry);
    return enqueue(async () => {
      if (mine !== epoch) return { ok: false, error: null, setAside: entry.setAside };
      try {
        await save(next);
        unsaved = unsaved.filter((candidate) => candidate !== entry);
        return { ok: true };
      } catch (error) {
        const refused = error === CHANGED_ON_DISK;
        const dropped = dropUnsaved(refused);
        if (!refused) {
          restore(before, 'rollback');
          return { ok: false, error, setAside: false };
        }
        const read = await readFile();
        if (read.ok) {
          showReloaded(read.dashboard, dropped);
          return { ok: false, error, refused: true, setAside: true };
        }
        restore({ ...before, future: withWaiting(before.future, dropped) }, 'rollback');
        return { ok: false, error, refused: true, setAside: true, reloadError: read.error };
      }
    });
  }

  return {
    get state() {
      return state;
    },
    get canUndo() {
      return past.length > 0;
    },
    get canRedo() {
      return future.length > 0;
    },
    // Stays the same object until the next undo step is made or taken (a change made with
    // `step: false` keeps it): what an "Annulla" offer checks before it acts.
    get lastStep() {
      return past;
    },
    // How many changes wait to be applied again.
    get waiting() {
      return waitingIn(future).length;
    },

    subscribe(subscriber) {
      subscribers.add(subscriber);
      return () => subscribers.delete(subscriber);
    },

    // The dashboard as loaded: shown, not saved, with no history.
    load(data) {
      const previous = state;
      state = dashboardFrom(data);
      past = [];
      future = [];
      notify(previous, 'load');
    },

    /**
     * Reads the file again after another program changed it, once the saves queued before have
     * run. Resolves { ok, changed, reapply?, error? }: `changed` is false when the file holds what
     * the page shows; `reapply` counts the actions now waiting in the redo list (those set aside
     * now and any set aside before). A file that cannot be read leaves everything as it is.
     */
    reload() {
      return enqueue(async () => {
        const read = await readFile();
        if (!read.ok) return { ok: false, changed: false, error: read.error };
        if (sameDashboard(read.dashboard, state))
          return { ok: true, changed: false, reapply: waitingIn(future).length };
        showReloaded(read.dashboard, dropUnsaved(true));
        return { ok: true, changed: true, reapply: waitingIn(future).length };
      });
    },

    /**
     * Applies an action and saves. Resolves { ok, changed, error?, refused? }: `changed` is false
     * for an action that leaves the dashboard as it is (it is still saved, but makes no undo step).
     * With `step: false` the change joins the step before it (an icon that arrives for a tile just
     * added): undo takes both back at once, and what could be redone stays.
     */
    async dispatch(action, { step = true } = {}) {
      const next = applyAction(state, action);
      const changed = next !== state;
      // A new change drops what could be redone, but not the changes that wait.
      const history =
        changed && step ? { past: [...past, state].slice(-limit), future: future.filter(isReapply) } : { past, future };
      const outcome = await commit(next, history, action.type, changed ? [action] : []);
      return { ...outcome, changed };
    },

    // Both resolve { ok, changed, error?, refused? }; with nothing to undo or redo nothing is saved.
    async undo() {
      if (past.length === 0) return { ok: true, changed: false };
      const history = { past: past.slice(0, -1), future: [...future, state] };
      const outcome = await commit(past[past.length - 1], history, 'undo', []);
      return { ...outcome, changed: true };
    },
    async redo() {
      if (future.length === 0) return { ok: true, changed: false };
      const step = future[future.length - 1];
      const history = { past: [...past, state].slice(-limit), future: future.slice(0, -1) };
      const outcome = isReapply(step)
        ? await commit(step.reapply.reduce(applyAction, state), history, 'redo', step.reapply)
        : await commit(step, history, 'redo', []);
      return { ...outcome, changed: true };
    },
    // Applies the waiting changes over the dashboard as it is now, as one change, wherever they
    // are in the redo list. Resolves as redo does; with nothing waiting nothing is saved.
    async reapply() {
      const actions = waitingIn(future);
      if (actions.length === 0) return { ok: true, changed: false };
      const history = { past: [...past, state].slice(-limit), future: [] };
      const outcome = await commit(actions.reduce(applyAction, state), history, 'redo', actions);
      return { ...outcome, changed: true };
    },
  };
}
