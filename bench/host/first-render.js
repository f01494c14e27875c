// Reports the moment the dashboard is first completely rendered (the workspace exists and two
// frames have been painted since), as an absolute time in milliseconds.
(function waitForRender() {
  if (document.querySelector('.dashboard-workspace')) {
    requestAnimationFrame(() =>
      requestAnimationFrame(() => console.log(`BENCH first-render ${performance.timeOrigin + performance.now()}`)),
    );
  } else {
    requestAnimationFrame(waitForRender);
  }
})();
