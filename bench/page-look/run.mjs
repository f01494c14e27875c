// The look with a large dashboard in the real web view (the automation build under WebKitWebDriver):
// with 1,000 tiles, switching the tile density and the theme (with comfortable and with compact
// tiles) through the settings dialog, timed from the click on the choice to the end of the next frame
// (style, layout and paint of the whole grid);
// folding a section of 200 tiles with a click on its heading, timed as the script of the click
// (and, reported, to the next frame); and moving 200 chosen tiles to the other section with the
// tile menu's "Sposta in sezione", timed from the click on the section to the end of the next frame. Each figure is the median of repeated samples, alternating
// between two values. The baseline is an empty frame timed the same way in the same page: what a
// frame costs when nothing changed.
// Run under a display: `xvfb-run -a node bench/page-look/run.mjs` (QUENZAR_BUILD_DIR selects the
// build, QUENZAR_BENCH_REPEATS the samples per figure).
import { startApp, stopApp } from '../../tests/e2e/harness.mjs';
import { gridTile } from '../page/grid-tiles.mjs';

const TILES = 1000;
const FOLDED = 200;
const REPEATS = Number(process.env.QUENZAR_BENCH_REPEATS ?? 9);
const TARGETS = { switchFrame: 50, foldScript: 16, moveFrame: 50 };

function dashboard() {
  const tiles = Array.from({ length: TILES }, (_, n) => gridTile(n));
  return {
    items: [
      { id: 'section-a', kind: 'section', title: 'Media' },
      ...tiles.slice(0, FOLDED),
      { id: 'section-b', kind: 'section', title: 'Lavoro' },
      ...tiles.slice(FOLDED),
    ],
    background: null,
  };
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const PAGE = String.raw`
  const pause = (ms) => new Promise((done) => setTimeout(done, ms));
  // The end of the frame that follows: a task queued from the frame's animation callback runs once
  // the frame has been drawn.
  const nextFrame = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
  async function frame(act) {
    await nextFrame();
    await pause(50);
    const start = performance.now();
    act();
    const script = performance.now() - start;
    await nextFrame();
    return { script, frame: performance.now() - start };
  }
  window.__look = {
    empty: () => frame(() => {}),
    choose: (key, value) => frame(() => document.querySelector('input[name="setting-' + key + '"][value="' + value + '"]').click()),
    fold: () => frame(() => document.querySelector('.grid-section[data-id="section-a"]').click()),
    // Chooses the first 200 tiles with Ctrl+clicks (untimed), opens the menu of one of them and
    // times the click on the section they go to.
    move: async (section) => {
      const tiles = [...document.querySelectorAll('.grid .tile[data-id]')].filter((tile) => tile.id !== 'add-tile');
      const chosen = tiles.slice(0, 200);
      for (const tile of chosen) tile.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, ctrlKey: true }));
      const shown = chosen.find((tile) => tile.getBoundingClientRect().height > 0) ?? chosen[0];
      shown.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 200, clientY: 200 }));
      document.querySelector('#context [data-action="move"]').click();
      const result = await frame(() => document.querySelector('#context [data-action="move-to"][data-section="' + section + '"]').click());
      document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      return result;
    },
  };
`;

async function samples(app, call, choices) {
  const out = [];
  for (let i = 0; i < REPEATS; i += 1) {
    const result = await app.executePromise(`return ${call}(...args[0]);`, choices[i % choices.length]);
    if (!result.ok) throw new Error(JSON.stringify(result.value));
    out.push(result.value);
    // Let the save of the change finish before the next sample.
    await new Promise((done) => setTimeout(done, 150));
  }
  return out;
}

function row(name, value, target, baseline, script = null) {
  const verdict = target === null ? '' : value <= target ? 'ok' : 'OVER';
  const against =
    target === null ? '' : `target ${String(target).padStart(3)} ms  ratio ${(value / target).toFixed(3)}`;
  const base = baseline === null ? '' : `  x${(value / baseline).toFixed(2)} empty frame`;
  const inScript = script === null ? '' : `  (script ${script.toFixed(1)} ms)`;
  console.log(`  ${name.padEnd(38)} ${value.toFixed(1).padStart(7)} ms  ${against}${base}${inScript}  ${verdict}`);
  return target === null || value <= target;
}

const app = await startApp({
  env: { MESA_SHADER_CACHE_DISABLE: 'true' },
  setup: (sandbox) => sandbox.writeDashboard(dashboard()),
});
let pass = true;
try {
  await app.setWindowRect({ width: 1920, height: 1080 });
  await app.waitFor(`return document.querySelectorAll('.grid .tile[data-id]').length === ${TILES};`, {
    timeout: 60000,
    message: 'the grid',
  });
  await app.execute(`${PAGE}; return true;`);
  const empty = median((await samples(app, 'window.__look.empty', [[]])).map((s) => s.frame));
  const density = await samples(app, 'window.__look.choose', [
    ['density', 'compact'],
    ['density', 'comfortable'],
  ]);
  // The theme in both tile densities: the compact one shows about five times as many tiles.
  const themeIn = async (density) => {
    await app.executePromise('return window.__look.choose(...args[0]);', ['density', density]);
    return samples(app, 'window.__look.choose', [
      ['theme', 'light'],
      ['theme', 'dark'],
    ]);
  };
  const themeCompact = await themeIn('compact');
  const theme = await themeIn('comfortable');
  const fold = await samples(app, 'window.__look.fold', [[]]);
  // Unfolded again, the first 200 tiles go to the end of "Lavoro" and back to "Media".
  await app.execute(
    `const heading = document.querySelector('.grid-section[data-id="section-a"]');
     if (heading.classList.contains('folded')) heading.click();
     return true;`,
  );
  const move = await samples(app, 'window.__look.move', [['section-b'], ['section-a']]);
  console.log(`${TILES} tiles, 1920 x 1080 (median of ${REPEATS} samples; the page's clock counts whole ms)`);
  row('empty frame (baseline)', empty, null, null);
  const switches = [
    ['density switch: click to next frame', density],
    ['theme switch: click to next frame', theme],
    ['theme switch, compact tiles', themeCompact],
  ];
  for (const [name, taken] of switches) {
    const frame = median(taken.map((s) => s.frame));
    const script = median(taken.map((s) => s.script));
    pass = row(name, frame, TARGETS.switchFrame, empty, script) && pass;
  }
  pass = row(`fold ${FOLDED} tiles: script`, median(fold.map((s) => s.script)), TARGETS.foldScript, null) && pass;
  row(`fold ${FOLDED} tiles: to next frame`, median(fold.map((s) => s.frame)), null, empty);
  pass =
    row(
      `move ${FOLDED} chosen tiles to a section`,
      median(move.map((s) => s.frame)),
      TARGETS.moveFrame,
      empty,
      median(move.map((s) => s.script)),
    ) && pass;
} finally {
  await stopApp(app);
}
if (!pass) process.exitCode = 1;
