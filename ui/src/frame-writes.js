// Runs DOM writes one per animation frame. Without a compositor the engine repaints, for each
// frame, the one rectangle that bounds everything changed in it: writes to both side panels in
// one frame repaint the whole width between them, tiles and picture included. Spread over frames,
// each repaint stays inside the box that changed.
//
// A hidden page gets no frames; there the rest is written at once, so coming back never waits on
// writes held over from before.
function nextFrameOrHidden() {
  return new Promise((resolve) => {
    const done = () => {
      cancelAnimationFrame(frame);
      document.removeEventListener('visibilitychange', done);
      resolve();
    };
    const frame = requestAnimationFrame(done);
    document.addEventListener('visibilitychange', done);
  });
}

export async function writeInFrames(writes) {
  for (const write of writes) {
    if (!document.hidden && typeof requestAnimationFrame === 'function') await nextFrameOrHidden();
    write();
  }
}
