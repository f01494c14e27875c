// The page's language in the real web view (the automation build under WebKitWebDriver):
//  1. start to first complete render with the English table against Italian (24 tiles): the
//     script's start to the page's first render, alternating LANGUAGE=en and LANGUAGE=it starts;
//     the aim is at most 1.02 times the Italian;
//  2. with 1,000 tiles, a change of "Lingua" in the settings dialog, timed from the click on the
//     choice to the end of the next frame after the page has drawn its views again (the aim is
//     100 ms), alternating English and Italian; the baseline is an empty frame timed the same way.
// Each figure is the median of repeated samples.
// Run under a display: `xvfb-run -a node bench/page-language/run.mjs` (QUENZAR_BUILD_DIR selects the
// build, QUENZAR_BENCH_RUNS the starts per language, QUENZAR_BENCH_REPEATS the switches).
import { startApp, stopApp } from '../../tests/e2e/harness.mjs';
import { gridTile } from '../page/grid-tiles.mjs';

const STARTS = Number(process.env.QUENZAR_BENCH_RUNS ?? 7);
const REPEATS = Number(process.env.QUENZAR_BENCH_REPEATS ?? 9);
const TILES = 1000;
const TARGETS = { startRatio: 1.02, switchFrame: 100 };
// The web process may still be filling the shader cache when the sandbox is removed.
const QUIET = { MESA_SHADER_CACHE_DISABLE: 'true' };

const dashboard = (count) => ({ items: Array.from({ length: count }, (_, n) => gridTile(n)), background: null });

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

async function firstRender(language) {
  const app = await startApp({
    env: { ...QUIET, LANGUAGE: language },
    setup: (sandbox) => sandbox.writeDashboard(dashboard(24)),
  });
  try {
    return await app.waitFor(
      `const [start] = performance.getEntriesByName('quenzar:script-start');
       const [done] = performance.getEntriesByName('quenzar:first-render');
       return start && done && document.documentElement.lang === ${JSON.stringify(language)}
         ? done.startTime - start.startTime : null;`,
      { timeout: 10000, message: `the first render in ${language}` },
    );
  } finally {
    await stopApp(app);
  }
}

const PAGE = String.raw`
  const pause = (ms) => new Promise((done) => setTimeout(done, ms));
  // The end of the frame that follows: a task queued from the frame's animation callback runs once
  // the frame has been drawn.
  const nextFrame = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
  // The page sets <html lang> and draws its views again in the same task.
  const redrawn = () =>
    new Promise((done) => {
      const watch = new MutationObserver(() => {
        watch.disconnect();
        done();
      });
      watch.observe(document.documentElement, { attributes: true, attributeFilter: ['lang'] });
    });
  async function timed(act, wait) {
    await nextFrame();
    await pause(50);
    const start = performance.now();
    const waited = wait();
    act();
    await waited;
    await nextFrame();
    return performance.now() - start;
  }
  window.__language = {
    empty: () => timed(() => {}, () => Promise.resolve()),
    choose: (code) =>
      timed(() => document.querySelector('input[name="setting-language"][value="' + code + '"]').click(), redrawn),
  };
`;

async function switches() {
  const app = await startApp({ env: QUIET, setup: (sandbox) => sandbox.writeDashboard(dashboard(TILES)) });
  try {
    await app.setWindowRect({ width: 1920, height: 1080 });
    await app.waitFor(`return document.querySelectorAll('.grid .tile[data-id]').length === ${TILES};`, {
      timeout: 60000,
      message: 'the grid',
    });
    await app.execute(`${PAGE};
      document.dispatchEvent(new KeyboardEvent('keydown', { key: ',', ctrlKey: true, bubbles: true }));
      return true;`);
    await app.waitFor(`return !document.getElementById('settings-backdrop').hidden;`, { message: 'the settings' });
    const sample = async (call, args) => {
      const result = await app.executePromise(`return ${call}(...args[0]);`, args);
      if (!result.ok) throw new Error(JSON.stringify(result.value));
      // Let the save of the choice finish before the next sample.
      await new Promise((done) => setTimeout(done, 150));
      return result.value;
    };
    const empty = [];
    for (let i = 0; i < REPEATS; i += 1) empty.push(await sample('window.__language.empty', []));
    // The English table's first load is not a switch's cost: it is loaded once before timing.
    await sample('window.__language.choose', ['en']);
    await sample('window.__language.choose', ['it']);
    const taken = [];
    for (let i = 0; i < REPEATS; i += 1) taken.push(await sample('window.__language.choose', [i % 2 ? 'it' : 'en']));
    const tiles = await app.execute(`return document.querySelectorAll('.grid .tile[data-id]').length;`);
    if (tiles !== TILES) throw new Error(`${tiles} tiles after the switches`);
    return { empty: median(empty), switched: median(taken) };
  } finally {
    await stopApp(app);
  }
}

if (!process.env.DISPLAY && !process.env.WAYLAND_DISPLAY) {
  console.error('no display: run under xvfb-run (bench/run-all does)');
  process.exit(1);
}
const spans = { en: [], it: [] };
for (let run = 0; run < STARTS; run += 1) {
  for (const language of run % 2 ? ['it', 'en'] : ['en', 'it']) spans[language].push(await firstRender(language));
}
const [en, it] = [median(spans.en), median(spans.it)];
const ratio = en / it;
let pass = ratio <= TARGETS.startRatio;
console.log(`first complete render, 24 tiles, script start -> rendered (median of ${STARTS} starts each)`);
console.log(
  `  Italian                    ${it.toFixed(1).padStart(7)} ms   [${spans.it.map((v) => v.toFixed(1)).join(', ')}]`,
);
console.log(
  `  English table              ${en.toFixed(1).padStart(7)} ms   [${spans.en.map((v) => v.toFixed(1)).join(', ')}]`,
);
console.log(
  `  ratio English / Italian    ${ratio.toFixed(3).padStart(7)}      target ${TARGETS.startRatio}  ${pass ? 'ok' : 'OVER'}`,
);
const { empty, switched } = await switches();
const switchOk = switched <= TARGETS.switchFrame;
pass = pass && switchOk;
console.log(
  `${TILES} tiles, 1920 x 1080, "Lingua" switch (median of ${REPEATS} samples; the page's clock counts whole ms)`,
);
console.log(`  empty frame (baseline)     ${empty.toFixed(1).padStart(7)} ms`);
console.log(
  `  click to next frame        ${switched.toFixed(1).padStart(7)} ms   target ${TARGETS.switchFrame} ms  ratio ${(switched / TARGETS.switchFrame).toFixed(3)}  x${(switched / empty).toFixed(2)} empty frame  ${switchOk ? 'ok' : 'OVER'}`,
);
if (!pass) process.exitCode = 1;
