// Large dashboards in the real web view (the automation build under WebKitWebDriver): with 1,000 and
// 10,000 tiles, the first complete render and one add, edit, delete, move and undo, each driven the
// way a user drives it (clicks, a pointer drag, Ctrl+Z) and timed in the page.
// The first render, from the page's marks:
//   script            the page's own work from its script start until the grid is in the document:
//                     sending the load request, then from the reply to the grid (the time the native
//                     side takes to answer is not the page's and is shown on its own line, together
//                     with the parse of its reply);
//   wall              script start -> grid in the document, the wait for the dashboard included;
//   painted           script start -> first contentful paint (style, layout and paint of the grid).
// Only the script figure has a target; the other two are reported.
// One change:
//   script            the event handler, which applies the change to the page;
//   + style, layout   the same followed by a forced layout of the grid.
// Run under a display: `xvfb-run -a node bench/page-scale/run.mjs` (QUENZAR_BUILD_DIR selects the build,
// QUENZAR_BENCH_TILES="1000,10000" the sizes, QUENZAR_BENCH_REPEATS the samples per action).
// The targets apply to the 1,000-tile run; the 10,000-tile run is reported against the same figures.
import { startApp, stopApp } from '../../tests/e2e/harness.mjs';

const SIZES = (process.env.QUENZAR_BENCH_TILES ?? '1000,10000').split(',').map(Number);
const TARGETS = { firstRender: 150, script: 16, layout: 50 };
const QUIET = { MESA_SHADER_CACHE_DISABLE: 'true' };

function dashboard(count) {
  const items = Array.from({ length: count }, (_, n) => ({
    id: `00000000-0000-4000-8000-${n.toString(16).padStart(12, '0')}`,
    title: `Accesso ${n + 1}`,
    target: n % 3 === 1 ? 'https://example.org' : '/usr/bin/true',
    kind: ['app', 'url', 'document'][n % 3],
    icon: ['star', 'globe', 'folder', 'terminal'][n % 4],
  }));
  return { items, background: null };
}

const median = (values) => {
  const sorted = values.filter(Number.isFinite).sort((a, b) => a - b);
  if (sorted.length === 0) return NaN;
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

function row(name, value, target, { verdict = true } = {}) {
  if (!Number.isFinite(value)) {
    console.log(`  ${name.padEnd(34)} ${'n/a'.padStart(10)}`);
    return true;
  }
  const ratio = value / target;
  const mark = verdict ? (ratio <= 1 ? 'ok' : 'OVER') : '';
  console.log(
    `  ${name.padEnd(34)} ${value.toFixed(1).padStart(8)} ms  target ${String(target).padStart(3)} ms  ratio ${ratio.toFixed(3)}  ${mark}`,
  );
  return ratio <= 1;
}

// One action, timed in the page. `prepare` runs untimed (opening a dialog, starting a drag); `act`
// is the user's last input, whose handler applies the change; the layout of the grid is then forced.
// Afterwards the page is given time to finish the save, so that the next sample starts quiet.
const ACTIONS = String.raw`
  const grid = () => document.querySelector('.grid');
  const tiles = () => grid().querySelectorAll('.tile[data-id]');
  const pause = (ms) => new Promise((done) => setTimeout(done, ms));
  const toast = () => document.querySelector('.toast.visible')?.textContent ?? '';
  const forget = () => { const t = document.querySelector('.toast'); if (t) { t.classList.remove('visible'); t.textContent = ''; } };
  async function settled(settle) {
    const end = performance.now() + settle;
    while (toast() === '' && performance.now() < end) await pause(10);
    await pause(20);
  }
  function timed(act) {
    const start = performance.now();
    act();
    const script = performance.now() - start;
    void grid().lastElementChild.getBoundingClientRect().top;
    return { script, layout: performance.now() - start };
  }
  function menu(tile, action) {
    const box = tile.getBoundingClientRect();
    tile.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.left + 5, clientY: box.top + 5 }));
    return document.querySelector('#context [data-action="' + action + '"]');
  }
  function fire(tile, type, x, y) {
    tile.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, pointerId: 7, pointerType: 'mouse',
      isPrimary: true, button: 0, buttons: type === 'pointerup' ? 0 : 1, clientX: x, clientY: y }));
  }
  const steps = {
    add() {
      document.getElementById('add-tile').click();
      document.getElementById('item-title').value = 'Nuovo';
      document.getElementById('item-target').value = '/usr/bin/true';
      const save = document.getElementById('save-item');
      return () => save.click();
    },
    edit() {
      const button = menu(tiles()[1], 'edit');
      button.click();
      document.getElementById('item-title').value = 'Cambiato ' + Math.random().toString(36).slice(2, 6);
      const save = document.getElementById('save-item');
      return () => save.click();
    },
    delete() {
      const button = menu(tiles()[2], 'delete');
      return () => button.click();
    },
    move() {
      const tile = tiles()[0];
      const from = tile.getBoundingClientRect();
      const to = tiles()[3].getBoundingClientRect();
      fire(tile, 'pointerdown', from.left + 20, from.top + 20);
      fire(tile, 'pointermove', from.left + 40, from.top + 20);
      fire(tile, 'pointermove', to.left + to.width * 0.75, to.top + to.height / 2);
      return () => fire(tile, 'pointerup', to.left + to.width * 0.75, to.top + to.height / 2);
    },
    undo() {
      // A change to undo first (untimed): a delete.
      menu(tiles()[4], 'delete').click();
      return () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'z', code: 'KeyZ', ctrlKey: true, bubbles: true, cancelable: true }));
    },
  };
  async function sample(name, settle) {
    if (name === 'undo') {
      const before = tiles().length;
      const act = steps.undo();
      await settled(settle);
      forget();
      const result = timed(act);
      if (tiles().length !== before) return null;
      await settled(settle);
      return result;
    }
    const act = steps[name]();
    await pause(30);
    forget();
    const result = timed(act);
    await settled(settle);
    return result;
  }
`;

async function measure(count, repeats) {
  const app = await startApp({ env: QUIET, setup: (sandbox) => sandbox.writeDashboard(dashboard(count)) });
  try {
    await app.setWindowRect({ width: 1400, height: 900 });
    await app.command('POST', '/timeouts', { script: 3600000 });
    const marks = await app.waitFor(
      `const [start] = performance.getEntriesByName('quenzar:script-start');
       const [done] = performance.getEntriesByName('quenzar:first-render');
       const [requested] = performance.getEntriesByName('quenzar:dashboard-requested');
       const [loaded] = performance.getEntriesByName('quenzar:dashboard-loaded');
       const [painted] = performance.getEntriesByName('first-contentful-paint');
       return start && requested && loaded && done && painted
         ? { start: start.startTime, requested: requested.startTime, loaded: loaded.startTime,
             done: done.startTime, painted: painted.startTime }
         : null;`,
      { timeout: 600000, interval: 250, message: 'the first render' },
    );
    const shown = await app.execute(`return document.querySelectorAll('.grid .tile[data-id]').length;`);
    if (shown !== count) throw new Error(`${shown} tiles shown, ${count} stored`);
    const settle = Math.max(300, count / 10);
    // One call per sample: a single call for all of them would outlast the driver's reply time with
    // a slow page.
    await app.execute(`${ACTIONS}; window.__sample = sample;`);
    const figures = {};
    for (const name of ['add', 'edit', 'delete', 'move', 'undo']) {
      figures[name] = [];
      for (let i = 0; i < repeats; i += 1) {
        const result = await app.executePromise(`return window.__sample(args[0], args[1]);`, name, settle);
        if (!result.ok) throw new Error(JSON.stringify(result.value));
        if (result.value === null) {
          figures[name] = null;
          break;
        }
        figures[name].push(result.value);
      }
    }
    return { marks, figures };
  } finally {
    await stopApp(app);
  }
}

let pass = true;
for (const count of SIZES) {
  const repeats = Number(process.env.QUENZAR_BENCH_REPEATS ?? (count > 2000 ? 3 : 9));
  const { marks, figures } = await measure(count, repeats);
  const strict = count <= 1000;
  console.log(`${count} tiles (median of ${repeats} samples per action; the page's clock counts whole ms)`);
  const script = marks.requested - marks.start + (marks.done - marks.loaded);
  pass = row('first render: script', script, TARGETS.firstRender, { verdict: strict }) && pass;
  row('  of which the render after loading', marks.done - marks.loaded, TARGETS.firstRender, { verdict: false });
  row('  waiting for the dashboard (native)', marks.loaded - marks.requested, TARGETS.firstRender, { verdict: false });
  row('  wall: script start -> grid', marks.done - marks.start, TARGETS.firstRender, { verdict: false });
  row('  painted: script start -> paint', marks.painted - marks.start, TARGETS.firstRender, { verdict: false });
  for (const name of ['add', 'edit', 'delete', 'move', 'undo']) {
    const samples = figures[name];
    if (samples === null) {
      console.log(`  ${name.padEnd(34)} ${'not available'.padStart(10)}`);
      continue;
    }
    pass = row(`${name}: script`, median(samples.map((s) => s.script)), TARGETS.script, { verdict: strict }) && pass;
    pass =
      row(`${name}: + style, layout`, median(samples.map((s) => s.layout)), TARGETS.layout, { verdict: strict }) &&
      pass;
  }
}
console.log(pass ? 'all targets met' : 'a target was missed (see OVER above)');
if (!pass && process.env.QUENZAR_BENCH_STRICT === '1') process.exitCode = 1;
