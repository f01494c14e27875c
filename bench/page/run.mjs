// Page benchmarks in the real web view (needs a display; bench/run-all uses xvfb-run):
//  1. the product, 24 tiles: from the script's start to the first complete render;
//  2. the product, 200 tiles: one change of one tile (script, then style and layout), against
//     re-inserting the whole page's markup without the page's code;
//  3. one refreshStats with the sample already there, in WebKitGTK's MiniBrowser, against
//     awaiting the same answer and writing the same texts, already formatted.
// Usage: node bench/page/run.mjs   (QUENZAR_BUILD_DIR selects the build, default build/)
import { startApp, stopApp } from '../../tests/e2e/harness.mjs';
import { openBenchPage } from './mini-browser.mjs';

const STARTS = Number(process.env.QUENZAR_BENCH_RUNS ?? 5);
const FRAME_MS = 16;
// The web process may still be filling the shader cache when the sandbox is removed.
const QUIET = { MESA_SHADER_CACHE_DISABLE: 'true' };

function item(n) {
  return {
    id: `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`,
    title: `Accesso ${n + 1}`,
    target: n % 3 === 1 ? 'https://example.org' : '/usr/bin/true',
    kind: ['app', 'url', 'document'][n % 3],
    icon: ['star', 'globe', 'folder', 'terminal'][n % 4],
  };
}

const dashboard = (count) => ({ items: Array.from({ length: count }, (_, n) => item(n)), background: null });

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const ms = (value) => `${value.toFixed(value < 1 ? 3 : 2)} ms`;

async function firstRender() {
  const spans = [];
  const sinceNavigation = [];
  for (let run = 0; run < STARTS; run += 1) {
    const app = await startApp({ env: QUIET, setup: (sandbox) => sandbox.writeDashboard(dashboard(24)) });
    try {
      const marks = await app.waitFor(
        `const [start] = performance.getEntriesByName('quenzar:script-start');
         const [done] = performance.getEntriesByName('quenzar:first-render');
         return start && done ? { start: start.startTime, done: done.startTime } : null;`,
        { timeout: 10000, message: 'the first render' },
      );
      spans.push(marks.done - marks.start);
      sinceNavigation.push(marks.done);
    } finally {
      await stopApp(app);
    }
  }
  console.log(`first complete render, 24 tiles (median of ${STARTS} starts)`);
  console.log(`  script start -> rendered      ${ms(median(spans))}   [${spans.map((v) => v.toFixed(1)).join(', ')}]`);
  console.log(`  navigation start -> rendered  ${ms(median(sinceNavigation))}`);
}

async function renderTime() {
  const app = await startApp({ env: QUIET, setup: (sandbox) => sandbox.writeDashboard(dashboard(200)) });
  try {
    await app.setWindowRect({ width: 1400, height: 900 });
    await app.waitFor(`return performance.getEntriesByName('quenzar:first-render').length > 0;`, { timeout: 10000 });
    await app.command('POST', '/timeouts', { script: 600000 });
    // Each Ctrl+Z or Ctrl+Y applies one change (a tile taken out or put back) synchronously inside
    // the key handler. The clock of the web view counts whole milliseconds, so changes are timed in
    // batches.
    const result = await app.executePromise(`
      const BATCHES = 6, PER_BATCH = 4;
      const pause = () => new Promise((done) => setTimeout(done, 60));
      const tile = document.querySelector('.grid > .tile[data-id]');
      tile.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 20, clientY: 20 }));
      document.querySelector('#context [data-action="delete"]').click();
      await pause();
      let undo = true;
      const render = () => {
        document.dispatchEvent(new KeyboardEvent('keydown', { key: undo ? 'z' : 'y', ctrlKey: true, bubbles: true }));
        undo = !undo;
      };
      const layout = () => document.querySelector('.grid > .tile:last-child').getBoundingClientRect();
      const batch = async (step) => {
        const times = [];
        for (let b = 0; b < BATCHES; b += 1) {
          const start = performance.now();
          for (let i = 0; i < PER_BATCH; i += 1) step();
          times.push((performance.now() - start) / PER_BATCH);
          await pause();
        }
        return times;
      };
      for (let i = 0; i < 5; i += 1) { render(); layout(); await pause(); }
      const script = await batch(render);
      const withLayout = await batch(() => { render(); layout(); });
      const tiles = document.querySelectorAll('.grid .tile[data-id]').length;
      // The same markup inserted without the page's code (this drops the handlers, so it runs last).
      const app = document.getElementById('app');
      const markup = app.innerHTML;
      const bare = await batch(() => { app.innerHTML = markup; });
      const bareLayout = await batch(() => { app.innerHTML = markup; layout(); });
      return { script, layout: withLayout, bare, bareLayout, tiles };`);
    if (!result.ok) throw new Error(JSON.stringify(result.value));
    const { script, layout, bare, bareLayout, tiles } = result.value;
    const [s, l, b, bl] = [script, layout, bare, bareLayout].map(median);
    console.log(`one change (undo or redo of a delete), ${tiles} tiles (median of ${script.length} batches of 4)`);
    console.log(`  change                        ${ms(s)}   (${(s / FRAME_MS).toFixed(2)} of a ${FRAME_MS} ms frame)`);
    console.log(`  change + style and layout     ${ms(l)}   (${(l / FRAME_MS).toFixed(2)} of a frame)`);
    console.log(`  baseline: same markup, innerHTML only   ${ms(b)}; with layout ${ms(bl)}`);
    console.log(`  ratio change / baseline       ${(s / b).toFixed(2)} (script), ${(l / bl).toFixed(2)} (with layout)`);
  } finally {
    await stopApp(app);
  }
}

async function refreshTime() {
  const { session, close } = await openBenchPage('index.html');
  try {
    const result = await session.executePromise('return window.runRefreshBench();');
    if (!result.ok) throw new Error(JSON.stringify(result.value));
    const refresh = median(result.value.refresh);
    const baseline = median(result.value.baseline);
    console.log(`refreshStats, sample already there (median of ${result.value.refresh.length} batches of 200)`);
    console.log(`  refreshStats()                ${ms(refresh)}   (${refresh.toFixed(3)} of the 1 ms target)`);
    console.log(`  baseline: await the answer and write the same texts, preformatted   ${ms(baseline)}`);
    console.log(`  ratio refreshStats / baseline ${(refresh / baseline).toFixed(2)}`);
  } finally {
    await close();
  }
}

if (!process.env.DISPLAY && !process.env.WAYLAND_DISPLAY) {
  console.error('no display: run under xvfb-run (bench/run-all does)');
  process.exit(1);
}
await firstRender();
await renderTime();
await refreshTime();
