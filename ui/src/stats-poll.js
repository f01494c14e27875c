// Samples the system statistics while the page is shown. A sample is asked for only once the
// previous one has been written, nothing runs while the page is hidden (minimised window, other
// workspace, covered or locked screen), and coming back takes a fresh sample at once instead of
// showing figures that are minutes old.
let active = null;

export function stopStatsPolling() {
  if (active === null) return;
  clearTimeout(active.timer);
  document.removeEventListener('visibilitychange', active.onVisibility);
  active = null;
}

// The caller has just drawn a sample (the render does), so the first one is due after `interval`.
// Starting again replaces the running poll.
export function startStatsPolling(sample, interval) {
  stopStatsPolling();
  const poll = { timer: null, sampling: false, onVisibility: null };

  const schedule = (delay = interval) => {
    clearTimeout(poll.timer);
    poll.timer = document.hidden ? null : setTimeout(run, delay);
  };
  const run = async () => {
    poll.timer = null;
    if (active !== poll || document.hidden) return;
    // Samples stay `interval` apart however long one takes to be written (a few frames).
    const started = performance.now();
    poll.sampling = true;
    try {
      await sample();
    } catch (error) {
      // The next sample may well succeed; one failure must not end the polling.
      console.error('Monitor di sistema:', error);
    } finally {
      poll.sampling = false;
    }
    if (active === poll) schedule(Math.max(0, interval - (performance.now() - started)));
  };
  poll.onVisibility = () => {
    if (active !== poll) return;
    if (document.hidden) {
      clearTimeout(poll.timer);
      poll.timer = null;
    } else if (!poll.sampling) {
      // A sample still on its way schedules the next one itself when it lands.
      run();
    }
  };

  active = poll;
  document.addEventListener('visibilitychange', poll.onVisibility);
  schedule();
  return stopStatsPolling;
}
