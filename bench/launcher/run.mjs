// Type to launch and the catalogue search, one keystroke at a time.
//   1. In the real web view (the automation build under WebKitWebDriver), with 1,000 tiles and 300
//      installed applications (desktop entries listed by the program itself):
//        launcher keystroke   the launcher field's input handler: the search over tiles and
//                             applications and the marks and places of the results in the grid;
//        catalogue keystroke  the editor's catalogue search field, queries with typos and misses
//                             (each a full scan of 692 entries with typo tolerance).
//      The page's clock counts whole milliseconds, so each sample times a whole batch of keystrokes
//      and divides; the figure is the median of the samples. The same keystrokes followed by a forced
//      layout are shown for context.
//        calculation keystroke  one keystroke whose query is a sum: the page's script plus the native
//                             answer (the calculate round trip, libqalculate warm), against the
//                             script of a plain tile query keystroke in the same session; the time
//                             until the answer shows, rendering of the narrowed grid included, is
//                             shown for context;
//   2. The matching alone in Node, against fuse.js (the kept fuzzy-search library) over the same data
//      and keystrokes, as the baseline the own matcher was chosen against.
// Run under a display: `xvfb-run -a node bench/launcher/run.mjs` (QUENZAR_BUILD_DIR selects the build,
// QUENZAR_BENCH_REPEATS the samples). QUENZAR_BENCH_STRICT=1 makes a missed target end with status 1.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';

import Fuse from 'fuse.js';

import { startApp, stopApp } from '../../tests/e2e/harness.mjs';
import { launcherResults } from '../../ui/src/launcher-search.js';
import { searchServices } from '../../ui/src/picker.js';
import { CATALOGUE_QUERIES, LAUNCHER_QUERIES, applications, keystrokes, tiles } from './data.mjs';

const TARGETS = { launcher: 4, catalogue: 2, calculation: 4 };
// Samples of the calculation keystroke, each a batch of keystrokes awaited one by one.
const CALCULATION_REPEATS = 30;
const CALCULATION_BATCH = 10;
const REPEATS = Number(process.env.QUENZAR_BENCH_REPEATS ?? 9);
const TILES = tiles(1000);
const APPLICATIONS = applications(300);
const SERVICES = JSON.parse(
  readFileSync(new URL('../../ui/public/service-icons/services.json', import.meta.url), 'utf8'),
).services;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

function row(name, value, target, { verdict = true, unit = 'ms' } = {}) {
  const ratio = value / target;
  const mark = verdict ? (ratio <= 1 ? 'ok' : 'OVER') : '';
  console.log(
    `  ${name.padEnd(50)} ${value.toFixed(3).padStart(8)} ${unit}  target ${String(target).padStart(2)} ${unit}  ratio ${ratio.toFixed(3)}  ${mark}`,
  );
  return ratio <= 1;
}

// Times `run(query)` over every keystroke, `REPEATS` samples of a few rounds each: ms per keystroke.
function timeKeystrokes(queries, run) {
  for (const query of queries) run(query); // warm-up
  const samples = [];
  for (let s = 0; s < REPEATS; s += 1) {
    const start = performance.now();
    for (let r = 0; r < 5; r += 1) for (const query of queries) run(query);
    samples.push((performance.now() - start) / (5 * queries.length));
  }
  return median(samples);
}

function matcherFigures() {
  const launcherKeys = keystrokes(LAUNCHER_QUERIES);
  const catalogueKeys = keystrokes(CATALOGUE_QUERIES);
  const services = SERVICES;
  const own = {
    launcher: timeKeystrokes(launcherKeys, (q) => launcherResults(q, TILES, APPLICATIONS)),
    catalogue: timeKeystrokes(catalogueKeys, (q) => searchServices(q, services)),
  };
  const options = { ignoreLocation: true, threshold: 0.4, ignoreDiacritics: true };
  const tileFuse = new Fuse(TILES, { ...options, keys: [{ name: 'title', weight: 2 }, 'target'] });
  const appFuse = new Fuse(APPLICATIONS, { ...options, keys: [{ name: 'name', weight: 2 }, 'id'] });
  const serviceFuse = new Fuse(services, { ...options, keys: [{ name: 'name', weight: 2 }, 'slug', 'tags'] });
  const fuse = {
    launcher: timeKeystrokes(launcherKeys, (q) => [tileFuse.search(q), appFuse.search(q)]),
    catalogue: timeKeystrokes(catalogueKeys, (q) => serviceFuse.search(q, { limit: 60 })),
  };
  return { own, fuse, keystrokes: { launcher: launcherKeys.length, catalogue: catalogueKeys.length } };
}

// In the page: `REPEATS` samples of every keystroke, each typed as an input event on the real field.
const PAGE_TIMING = String.raw`
  const median = (values) => { const s = [...values].sort((a, b) => a - b); const m = s.length >> 1; return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2; };
  window.__timeKeystrokes = (fieldId, queries, repeats, layoutOf) => {
    const field = document.getElementById(fieldId);
    const type = (query) => { field.value = query; field.dispatchEvent(new Event('input', { bubbles: true })); };
    for (const query of queries) type(query);
    const samples = [];
    const withLayout = [];
    let worst = 0;
    for (let s = 0; s < repeats; s += 1) {
      let start = performance.now();
      for (let r = 0; r < 3; r += 1) for (const query of queries) type(query);
      samples.push((performance.now() - start) / (3 * queries.length));
      start = performance.now();
      for (const query of queries) { type(query); void document.querySelector(layoutOf).offsetHeight; }
      withLayout.push((performance.now() - start) / queries.length);
    }
    for (const query of queries) { const t = performance.now(); type(query); worst = Math.max(worst, performance.now() - t); }
    return { script: median(samples), layout: median(withLayout), worst };
  };`;

// In the page: a keystroke whose query is a sum, timed from the input event to the answer shown,
// its script alone and, as the baseline, a keystroke of a plain tile query. Each sum is new, so no
// answer comes from an earlier one.
const CALCULATION_TIMING = String.raw`
  const median = (values) => { const s = [...values].sort((a, b) => a - b); const m = s.length >> 1; return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2; };
  const field = document.getElementById('launcher');
  const answer = document.getElementById('launcher-answer');
  const type = (query) => { field.value = query; field.dispatchEvent(new Event('input', { bubbles: true })); };
  const shown = () => new Promise((resolve) => {
    if (!answer.hidden) { resolve(); return; }
    const watch = new MutationObserver(() => { if (!answer.hidden) { watch.disconnect(); resolve(); } });
    watch.observe(answer, { attributes: true, childList: true });
  });
  const settled = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0))));
  let n = 0;
  const sum = () => { n += 1; return (n + 11) + '*7+' + (n % 9 + 1); };
  window.__timeCalculation = async (plain, repeats, batch) => {
    type(sum());
    await shown();
    const total = [];
    const script = [];
    const native = [];
    const baseline = [];
    for (let s = 0; s < repeats; s += 1) {
      let scripts = 0;
      let start = performance.now();
      for (let k = 0; k < batch; k += 1) {
        const t = performance.now();
        type(sum());
        scripts += performance.now() - t;
        await shown();
      }
      total.push((performance.now() - start) / batch);
      script.push(scripts / batch);
      // The native answer on a page at rest: the frames the keystrokes left to draw come first.
      await settled();
      start = performance.now();
      for (let k = 0; k < batch; k += 1) await window.quenzar.invoke('calculate', { query: sum() });
      native.push((performance.now() - start) / batch);
      start = performance.now();
      for (let k = 0; k < batch; k += 1) type(plain[k % plain.length]);
      baseline.push((performance.now() - start) / batch);
    }
    return { total: median(total), script: median(script), native: median(native), baseline: median(baseline) };
  };`;

async function pageFigures() {
  const app = await startApp({
    env: { MESA_SHADER_CACHE_DISABLE: 'true' },
    setup(sandbox) {
      sandbox.writeDashboard({ items: TILES, background: null });
      for (const entry of APPLICATIONS) {
        writeFileSync(
          join(sandbox.data, 'applications', entry.id),
          `[Desktop Entry]\nType=Application\nName=${entry.name}\nExec=true\n`,
        );
      }
    },
  });
  try {
    await app.setWindowRect({ width: 1400, height: 900 });
    await app.command('POST', '/timeouts', { script: 600000 });
    await app.waitFor(`return document.querySelectorAll('.grid .tile[data-id]').length === ${TILES.length};`, {
      timeout: 60000,
    });
    await app.waitFor(`return document.getAnimations().length === 0;`, { timeout: 30000, interval: 250 });
    await app.execute(PAGE_TIMING);
    // The launcher opens as a user opens it, and its list of applications arrives.
    await app.execute(`document.activeElement?.blur();
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, bubbles: true, cancelable: true }));`);
    const listed = await app.waitFor(
      `const field = document.getElementById('launcher');
       field.value = 'firefox';
       field.dispatchEvent(new Event('input', { bubbles: true }));
       return document.querySelectorAll('.launcher-app').length;`,
      { timeout: 30000, interval: 200, message: 'the installed applications in the launcher' },
    );
    const launcher = await app.execute(
      `return window.__timeKeystrokes('launcher', arguments[0], arguments[1], '.grid');`,
      keystrokes(LAUNCHER_QUERIES),
      REPEATS,
    );
    await app.execute(CALCULATION_TIMING);
    // The first sum loads libqalculate: the figures are those of a warm calculator.
    const calculation = await app.executePromise(
      'return window.__timeCalculation(args[0], args[1], args[2]);',
      ['terminale', 'terminal', 'posta', 'post'],
      CALCULATION_REPEATS,
      CALCULATION_BATCH,
    );
    if (!calculation.ok) throw new Error(`the calculation keystrokes: ${JSON.stringify(calculation.value)}`);
    await app.execute(`document.getElementById('launcher').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      document.getElementById('add-tile').click();`);
    await app.waitFor(`return Number(document.querySelector('label[for="service-search"] span').textContent) > 0;`, {
      timeout: 10000,
      message: 'the catalogue',
    });
    const catalogue = await app.execute(
      `return window.__timeKeystrokes('service-search', arguments[0], arguments[1], '#service-picker');`,
      keystrokes(CATALOGUE_QUERIES),
      REPEATS,
    );
    return { listed, launcher, catalogue, calculation: calculation.value };
  } finally {
    await stopApp(app);
  }
}

let pass = true;
const page = await pageFigures();
console.log(
  `in the web view: ${TILES.length} tiles, ${APPLICATIONS.length} installed applications (${page.listed} shown for "firefox"); ` +
    `median of ${REPEATS} samples, each a batch of keystrokes`,
);
pass = row('launcher keystroke: script', page.launcher.script, TARGETS.launcher) && pass;
row('  the same with the layout of the grid', page.launcher.layout, TARGETS.launcher, { verdict: false });
row('  worst single keystroke (coarse clock)', page.launcher.worst, TARGETS.launcher, { verdict: false });
const calc = page.calculation;
console.log(
  `  calculation keystroke: median of ${CALCULATION_REPEATS} samples of ${CALCULATION_BATCH} keystrokes, each awaited`,
);
const calculationKeystroke = calc.script + calc.native;
pass = row('calculation keystroke: script + native answer', calculationKeystroke, TARGETS.calculation) && pass;
row('  the page script', calc.script, TARGETS.calculation, { verdict: false });
row('  the native answer (calculate round trip)', calc.native, TARGETS.calculation, { verdict: false });
row('  until the answer shows (with the rendering)', calc.total, TARGETS.calculation, { verdict: false });
row('  baseline: plain tile query keystroke, script', calc.baseline, TARGETS.calculation, { verdict: false });
console.log(
  `  ${'ratio calculation keystroke / plain keystroke'.padEnd(50)} ${(calculationKeystroke / calc.baseline).toFixed(3)}`,
);
pass = row('catalogue keystroke with typo tolerance: script', page.catalogue.script, TARGETS.catalogue) && pass;
row('  the same with the layout of the choices', page.catalogue.layout, TARGETS.catalogue, { verdict: false });
row('  worst single keystroke (coarse clock)', page.catalogue.worst, TARGETS.catalogue, { verdict: false });

const matcher = matcherFigures();
console.log(
  `matching alone in Node, own code against fuse.js over the same data (${matcher.keystrokes.launcher} and ` +
    `${matcher.keystrokes.catalogue} keystrokes; median of ${REPEATS} samples)`,
);
for (const kind of ['launcher', 'catalogue']) {
  const own = matcher.own[kind];
  const fuse = matcher.fuse[kind];
  console.log(
    `  ${`${kind}: own ${own.toFixed(3)} ms, fuse.js ${fuse.toFixed(3)} ms`.padEnd(60)} ratio own/fuse.js ${(own / fuse).toFixed(3)}`,
  );
}
console.log(pass ? 'all targets met' : 'a target was missed (see OVER above)');
if (!pass && process.env.QUENZAR_BENCH_STRICT === '1') process.exitCode = 1;
