// Tile-page benchmarks in the real web view (the automation build under WebKitWebDriver):
//   1. one keystroke of the catalogue search (the search field's input handler: filterServices),
//   2. one drop-position update during a drag over 200 tiles (the tile's pointermove handler),
//   3. every pointer-move handler of a real WebDriver drag over 200 tiles.
// Run under a display: `xvfb-run -a node bench/page-tiles/run.mjs` (QUENZAR_BUILD_DIR selects the build).
// Prints the figures, their ratio to the target and a closing verdict; QUENZAR_BENCH_STRICT=1 makes a
// missed target end the run with status 1.
import { setTimeout as sleep } from 'node:timers/promises';

import { startApp, stopApp } from '../../tests/e2e/harness.mjs';

const TILES = 200;
const TARGETS = { keystroke: 2, dropUpdate: 1, moveHandler: 8 };

function dashboard() {
  const items = Array.from({ length: TILES }, (_, i) => {
    const hex = i.toString(16).padStart(12, '0');
    return {
      id: `00000000-0000-4000-8000-${hex}`,
      title: `Riquadro ${i + 1}`,
      target: `/opt/app-${i}`,
      kind: ['app', 'url', 'document'][i % 3],
      icon: ['star', 'globe', 'folder', 'code'][i % 4],
    };
  });
  return { items, background: null };
}

// Rows marked `note` are context (coarse-clock single samples, layout included, the baseline): they
// show their ratio but no verdict and do not count towards the result.
function row(name, value, unit, target, note = false) {
  const ratio = value / target;
  const verdict = note ? '' : ratio < 1 ? 'ok' : 'OVER';
  console.log(
    `${name.padEnd(52)} ${value.toFixed(3).padStart(9)} ${unit}  target < ${target} ${unit}  ratio ${ratio.toFixed(3)}  ${verdict}`,
  );
  return ratio < 1;
}

// Keystrokes are input events on the real search field, whose handler is filterServices. The page's
// clock has a 1 ms resolution, so means time whole batches and divide.
async function keystrokeFigures(app) {
  return app.execute(`
    document.getElementById('add-tile').click();
    const field = document.getElementById('service-search');
    const catalogueSize = Number(document.querySelector('label[for="service-search"] span').textContent);
    // The prefixes a user types, one keystroke each, then the same backwards (deleting).
    const words = ['home assistant', 'plex', 'nextcloud', 'e', 'zzz'];
    const queries = [];
    for (const word of words) {
      for (let i = 1; i <= word.length; i += 1) queries.push(word.slice(0, i));
      for (let i = word.length - 1; i >= 0; i -= 1) queries.push(word.slice(0, i));
    }
    const type = (query) => {
      field.value = query;
      field.dispatchEvent(new Event('input', { bubbles: true }));
    };
    for (const query of queries) type(query); // warm-up
    const rounds = 20;
    let start = performance.now();
    for (let r = 0; r < rounds; r += 1) for (const query of queries) type(query);
    const meanHandler = (performance.now() - start) / (rounds * queries.length);
    // The same keystrokes including the layout of the new choices.
    start = performance.now();
    for (let r = 0; r < rounds; r += 1) {
      for (const query of queries) {
        type(query);
        void document.getElementById('service-picker').offsetHeight;
      }
    }
    const meanWithLayout = (performance.now() - start) / (rounds * queries.length);
    // Worst single keystroke (coarse clock).
    let worst = 0;
    for (const query of queries) {
      const t = performance.now();
      type(query);
      worst = Math.max(worst, performance.now() - t);
    }
    document.getElementById('modal-close').click();
    return { catalogueSize, keystrokes: rounds * queries.length, meanHandler, meanWithLayout, worst };`);
}

// Pointer moves dispatched on a dragged tile: each runs the tile's pointermove handler, which is one
// updateDropTarget over the other 199 tiles.
async function dropUpdateFigures(app) {
  return app.execute(`
    const tiles = [...document.querySelectorAll('.tile[data-id]')];
    const first = tiles[0];
    const grid = document.querySelector('.grid').getBoundingClientRect();
    const start = first.getBoundingClientRect();
    const fire = (type, x, y) => first.dispatchEvent(new PointerEvent(type, {
      bubbles: true, cancelable: true, pointerId: 41, pointerType: 'mouse', isPrimary: true, button: 0, buttons: type === 'pointerup' ? 0 : 1, clientX: x, clientY: y,
    }));
    fire('pointerdown', start.left + 20, start.top + 20);
    fire('pointermove', start.left + 40, start.top + 20);
    if (!document.body.classList.contains('reordering')) return { error: 'the synthetic press did not become a drag' };
    // Points over the grid and beyond its sides, over the whole window height.
    const points = [];
    for (let y = 5; y < innerHeight; y += 37) {
      for (let x = grid.left - 60; x < grid.right + 60; x += 41) points.push([x, y]);
    }
    const rounds = 10;
    let t = performance.now();
    for (let r = 0; r < rounds; r += 1) for (const [x, y] of points) fire('pointermove', x, y);
    const mean = (performance.now() - t) / (rounds * points.length);
    let worst = 0;
    for (const [x, y] of points) {
      t = performance.now();
      fire('pointermove', x, y);
      worst = Math.max(worst, performance.now() - t);
    }
    fire('pointercancel', 0, 0);
    return { tiles: tiles.length, updates: rounds * points.length, mean, worst };`);
}

// Times every pointermove dispatch between a capturing listener on the window (first) and a
// bubbling one (last): the tile handlers run in between.
async function timedMoves(app, { press }) {
  await app.execute(`
    window.__moveDurations = [];
    if (!window.__moveTimer) {
      window.__moveTimer = true;
      let started = 0;
      addEventListener('pointermove', () => { started = performance.now(); }, true);
      addEventListener('pointermove', () => { window.__moveDurations.push(performance.now() - started); });
    }`);
  const box = await app.execute(`const tiles = document.querySelectorAll('.tile[data-id]');
    const r = tiles[0].getBoundingClientRect();
    const g = document.querySelector('.grid').getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2), left: g.left, right: g.right, height: innerHeight };`);
  const steps = [{ type: 'pointerMove', origin: 'viewport', x: box.x, y: box.y, duration: 0 }];
  if (press) steps.push({ type: 'pointerDown', button: 0 });
  // A zig-zag over the grid and the panels beside it, 300 moves.
  for (let i = 0; i < 300; i += 1) {
    const x = Math.round(Math.max(1, box.left - 80) + ((i * 37) % Math.round(box.right - box.left + 160)));
    const y = Math.round(5 + ((i * 23) % (box.height - 10)));
    steps.push({ type: 'pointerMove', origin: 'viewport', x, y, duration: 0 });
  }
  await app.actions([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: steps }]);
  const during = await app.execute(
    `return { dragging: document.body.classList.contains('reordering'), durations: window.__moveDurations };`,
  );
  if (press) {
    await app.actions([
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [{ type: 'pointerUp', button: 0 }],
      },
    ]);
  }
  const sorted = [...during.durations].sort((a, b) => a - b);
  const pick = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? NaN;
  const slowest = during.durations
    .map((d, i) => [i, d])
    .sort((a, b) => b[1] - a[1])
    .slice(0, 5);
  return {
    dragging: during.dragging,
    moves: sorted.length,
    median: pick(0.5),
    p95: pick(0.95),
    worst: sorted.at(-1) ?? NaN,
    slowest,
  };
}

const app = await startApp({
  env: { MESA_SHADER_CACHE_DISABLE: 'true' },
  setup: (sandbox) => sandbox.writeDashboard(dashboard()),
});
let pass = true;
try {
  await app.waitFor(`return document.querySelectorAll('.tile[data-id]').length === ${TILES};`, { timeout: 10000 });
  // Steady state: the staggered entrance of 200 tiles lasts about 9 s.
  await app.waitFor(`return document.getAnimations().length === 0;`, { timeout: 30000, interval: 250 });
  await sleep(200);

  const keystroke = await keystrokeFigures(app);
  console.log(`catalogue: ${keystroke.catalogueSize} entries, ${keystroke.keystrokes} keystrokes`);
  pass = row('filterServices, one keystroke (mean)', keystroke.meanHandler, 'ms', TARGETS.keystroke) && pass;
  row('  the same with the layout of the choices (mean)', keystroke.meanWithLayout, 'ms', TARGETS.keystroke, true);
  row('  worst single keystroke (coarse clock)', keystroke.worst, 'ms', TARGETS.keystroke, true);
  if (keystroke.catalogueSize < 692) console.log('  note: the catalogue is not the full one');

  const drop = await dropUpdateFigures(app);
  if (drop.error) throw new Error(drop.error);
  console.log(`drag over ${drop.tiles} tiles: ${drop.updates} drop-position updates`);
  pass = row('updateDropTarget, one pointer move (mean)', drop.mean, 'ms', TARGETS.dropUpdate) && pass;
  row('  worst single update (coarse clock)', drop.worst, 'ms', TARGETS.dropUpdate, true);

  // Baseline: the same moves without a press, so the handlers return at once; its worst case shows
  // what the machine alone adds (scheduling, collection) to a single event.
  const idle = await timedMoves(app, { press: false });
  const real = await timedMoves(app, { press: true });
  if (!real.dragging) throw new Error('the WebDriver press did not become a drag');
  console.log(
    `real WebDriver drag over ${TILES} tiles: ${real.moves} pointer moves (baseline without a press: ${idle.moves})`,
  );
  row('pointermove handler, median', real.median, 'ms', TARGETS.moveHandler, true);
  row('pointermove handler, 95th percentile', real.p95, 'ms', TARGETS.moveHandler, true);
  pass = row('pointermove handler, worst', real.worst, 'ms', TARGETS.moveHandler) && pass;
  row('  baseline, worst (no drag)', idle.worst, 'ms', TARGETS.moveHandler, true);
  if (process.env.BENCH_DEBUG)
    console.log('slowest [move, ms]: drag', JSON.stringify(real.slowest), 'baseline', JSON.stringify(idle.slowest));
} finally {
  await stopApp(app);
}
console.log(pass ? 'all targets met' : 'a target was missed (see OVER above)');
if (!pass && process.env.QUENZAR_BENCH_STRICT === '1') process.exitCode = 1;
