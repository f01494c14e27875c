// The one owner of the dashboard. Views read the state and send actions; the store applies each
// action at once (the page answers without waiting for the disk), saves the result, keeps the undo
// history and tells its subscribers. Saves run one after another in order; a save that fails puts
// the dashboard and the history back as they were before that change, and drops the changes queued
// behind it, so that the page never shows what the file does not hold.
import { invoke } from './bridge.js';
import { EMPTY_DASHBOARD, applyAction, dashboardFrom } from './dashboard.js';

export const HISTORY_LIMIT = 50;

function saveThroughBridge(dashboard) {
  return invoke('save_dashboard', { items: dashboard.items, background: dashboard.background });
}

export function createStore({ save = saveThroughBridge, limit = HISTORY_LIMIT } = {}) {
  let state = EMPTY_DASHBOARD;
  let past = [];
  let future = [];
  // Raised when a failed save rolls back: the saves queued behind it are not sent.
  let epoch = 0;
  let queue = Promise.resolve();
  const subscribers = new Set();

  function notify(previous, cause) {
    for (const subscriber of subscribers) subscriber(state, previous, cause);
  }

  function restore(snapshot, cause) {
    const previous = state;
    ({ state, past, future } = snapshot);
    if (previous !== state) notify(previous, cause);
  }

  // Shows `next` with the history it brings, then saves it. Resolves { ok, error? } once saved.
  function commit(next, history, cause) {
    const before = { state, past, future };
    const previous = state;
    state = next;
    past = history.past;
    future = history.future;
    if (previous !== state) notify(previous, cause);
    const mine = epoch;
    const outcome = queue.then(async () => {
      if (mine !== epoch) return { ok: false, error: null };
      try {
        await save(next);
        return { ok: true };
      } catch (error) {
        epoch += 1;
        restore(before, 'rollback');
        return { ok: false, error };
      }
    });
    queue = outcome;
    return outcome;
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
     * Applies an action and saves. Resolves { ok, changed, error? }: `changed` is false for an
     * action that leaves the dashboard as it is (it is still saved, but makes no undo step).
     */
    async dispatch(action) {
      const next = applyAction(state, action);
      const changed = next !== state;
      const history = changed ? { past: [...past, state].slice(-limit), future: [] } : { past, future };
      const outcome = await commit(next, history, action.type);
      return { ...outcome, changed };
    },

    // Both resolve { ok, changed, error? }; with nothing to undo or redo nothing is saved.
    async undo() {
      if (past.length === 0) return { ok: true, changed: false };
      const history = { past: past.slice(0, -1), future: [...future, state] };
      const outcome = await commit(past[past.length - 1], history, 'undo');
      return { ...outcome, changed: true };
    },
    async redo() {
      if (future.length === 0) return { ok: true, changed: false };
      const history = { past: [...past, state].slice(-limit), future: future.slice(0, -1) };
      const outcome = await commit(future[future.length - 1], history, 'redo');
      return { ...outcome, changed: true };
    },
  };
}
