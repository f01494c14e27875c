// The page's time to show one "Cronologia…" dialog, in the real program, for a machine tile with
// 30 days of history (bench/machines/history_fixture.cpp writes it where the program reads it):
// from the click on the menu entry to the dialog laid out (read_history's round trip, the markup
// and the layout), and to the next frame. Medians of several openings, after two unmeasured ones.
// Usage: node bench/machines/history.mjs   (QUENZAR_BUILD_DIR selects the build, default build/)
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { APP_ID, startApp, stopApp } from '../../tests/e2e/harness.mjs';
import { median } from '../host/tree-cpu.mjs';

const REPEATS = Number(process.env.QUENZAR_HISTORY_REPEATS ?? 15);
const TARGET_MS = 50;
const build = process.env.QUENZAR_BUILD_DIR ?? 'build';

const app = await startApp({
  setup: (sandbox) => {
    // The program's state folder under the sandbox's home (XDG_STATE_HOME is left unset).
    const state = join(sandbox.root, '.local', 'state', APP_ID);
    mkdirSync(state, { recursive: true });
    execFileSync(join(build, 'bench/machines/machines_history_fixture'), [join(state, 'history.bin'), 'nas']);
    sandbox.writeDashboard({
      background: null,
      items: [
        // Nothing answers on port 9: the tile is read, down, and offers its history.
        {
          id: 'nas',
          title: 'NAS',
          kind: 'machine',
          source: 'node_exporter',
          target: 'http://127.0.0.1:9/metrics',
          icon: 'server',
        },
      ],
    });
  },
});
try {
  await app.setWindowRect({ width: 1400, height: 900 });
  await app.waitFor(`return document.querySelector('.tile[data-id="nas"]')?.dataset.status === 'down';`, {
    timeout: 20000,
    message: 'the machine read once',
  });
  await app.command('POST', '/timeouts', { script: 600000 });
  const answer = await app.executePromise(`
    const REPEATS = ${REPEATS};
    const tile = document.querySelector('.tile[data-id="nas"]');
    const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
    const pause = () => new Promise((done) => setTimeout(done, 100));
    const laidOut = [];
    const drawn = [];
    let points = 0;
    for (let r = -2; r < REPEATS; r += 1) {
      const box = tile.getBoundingClientRect();
      tile.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.left + 10, clientY: box.top + 10 }));
      const entry = document.querySelector('#context [data-action="history"]');
      if (!entry || entry.hidden) throw new Error('no "Cronologia…" in the menu');
      await pause();
      const start = performance.now();
      const shown = new Promise((done) => {
        const look = () => {
          const dialog = document.getElementById('history-backdrop');
          if (dialog && !dialog.hidden && dialog.querySelector('.history-chart')) {
            // The layout is forced here: what the next frame paints is known.
            dialog.querySelector('.history-dialog').getBoundingClientRect();
            done(performance.now());
            return true;
          }
          return false;
        };
        const observer = new MutationObserver(() => {
          if (look()) observer.disconnect();
        });
        observer.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['hidden'] });
      });
      entry.click();
      const at = await shown;
      await frame();
      const painted = performance.now();
      if (r >= 0) {
        laidOut.push(at - start);
        drawn.push(painted - start);
      }
      points = document.querySelectorAll('#history-backdrop polyline').length;
      document.getElementById('history-close').click();
      await pause();
    }
    // The native answer alone, for comparison: read_history's round trip.
    const trips = [];
    for (let r = 0; r < REPEATS; r += 1) {
      const start = performance.now();
      await window.quenzar.invoke('read_history', { id: 'nas' });
      trips.push(performance.now() - start);
    }
    return { laidOut, drawn, trips, points, outages: document.querySelectorAll('#history-backdrop .history-outages li').length };
  `);
  if (!answer.ok) throw new Error(`the page could not time the dialog: ${JSON.stringify(answer.value)}`);
  const figures = answer.value;
  const list = (values) => values.map((v) => v.toFixed(1)).join(', ');
  const laid = median(figures.laidOut);
  console.log(`"Cronologia…" of a machine with 30 days of history (median of ${REPEATS} openings)`);
  console.log(`  ${figures.points} lines, ${figures.outages} outages listed`);
  console.log(`  click to dialog laid out    ${laid.toFixed(1)} ms   [${list(figures.laidOut)}]`);
  console.log(`  click to the next frame     ${median(figures.drawn).toFixed(1)} ms   [${list(figures.drawn)}]`);
  console.log(`  of which read_history alone ${median(figures.trips).toFixed(1)} ms   [${list(figures.trips)}]`);
  console.log(`  target <= ${TARGET_MS} ms: ${laid <= TARGET_MS ? 'met' : 'MISSED'}`);
  if (figures.outages === 0) throw new Error('the history of 30 days did not reach the dialog');
} finally {
  await stopApp(app);
}
