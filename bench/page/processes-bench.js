// One update of the open "Processi" dialog in WebKitGTK with the listing already there, so only the
// page's own work is timed: the rows' markup and, when it changed, writing it into the dialog. The
// listings are the program's own over a fixture /proc, handed in by bench/page/processes.mjs.
import '../../ui/src/styles/index.css';
import { openProcessesDialog } from '../../ui/src/processes-dialog.js';

let listings = [];
let applications = [];
let next = 0;

window.quenzar = {
  invoke(command) {
    if (command === 'list_processes') return Promise.resolve(listings[next++ % listings.length]);
    if (command === 'list_applications') return Promise.resolve(applications);
    return Promise.resolve(null);
  },
};

// Mean milliseconds per update over batches: the clock of the web view counts whole
// milliseconds, too coarse for a single update. Consecutive listings differ, so every update
// rewrites the rows, as one does when the figures move.
window.runProcessesBench = async ({ given, apps, batches = 15, perBatch = 40 }) => {
  listings = given;
  applications = apps;
  const dialog = openProcessesDialog('cpu');
  await dialog.refresh();
  // The installed applications arrive once, after the first listing.
  await new Promise((done) => setTimeout(done, 50));
  for (let i = 0; i < perBatch; i += 1) await dialog.refresh(); // warm-up: compiled on the way
  const updates = [];
  for (let b = 0; b < batches; b += 1) {
    const start = performance.now();
    for (let i = 0; i < perBatch; i += 1) await dialog.refresh();
    updates.push((performance.now() - start) / perBatch);
    await new Promise((done) => requestAnimationFrame(done));
  }
  const rows = dialog.element.querySelectorAll('.process-row').length;
  const named = [...dialog.element.querySelectorAll('.process-row strong')].map((name) => name.textContent);
  dialog.close();
  return { updates, rows, named };
};
window.benchReady = true;
