// Import of a browser's bookmarks file in the real web view (the automation build under
// WebKitWebDriver), from the menu entry to the rendered grid, into an empty dashboard, for three
// files: 5,000 links outside any folder, 5,000 links in 200 folders (200 sections) and 100,000
// links in 1,000 folders. Each run is timed in the page in two parts, without the time the user
// takes to choose:
//   read and parse   "Importa…" chosen -> the add-or-replace choice on screen (the dialog's answer,
//                    the native read of the file, the DOMParser and the tiles made from it);
//   to the grid      "Aggiungi" pressed -> every tile in the grid, laid out, and the next frame.
// The target (1 s per 5,000 links) applies to their sum. Between runs one undo empties the
// dashboard again. Run under a display: `xvfb-run -a node bench/import/run.mjs` (QUENZAR_BUILD_DIR
// selects the build; QUENZAR_BENCH_REPEATS the runs of the 5,000-link files; QUENZAR_BENCH_LINKS
// and QUENZAR_BENCH_FOLDERS one file of that many links and folders instead of the three).
import { mkdirSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { startApp, stopApp } from '../../tests/e2e/harness.mjs';

const REPEATS = Number(process.env.QUENZAR_BENCH_REPEATS ?? 7);
const FILES = process.env.QUENZAR_BENCH_LINKS
  ? [
      {
        links: Number(process.env.QUENZAR_BENCH_LINKS),
        folders: Number(process.env.QUENZAR_BENCH_FOLDERS ?? 0),
        repeats: REPEATS,
      },
    ]
  : [
      { links: 5000, folders: 0, repeats: REPEATS },
      { links: 5000, folders: 200, repeats: REPEATS },
      { links: 100000, folders: 1000, repeats: 2 },
    ];
// 1 s per 5,000 links.
const targetOf = (links) => (links / 5000) * 1000;

// The links shared evenly among the folders (none: all in the top list), as a browser writes them.
function bookmarksFile(count, folders) {
  const lines = [
    '<!DOCTYPE NETSCAPE-Bookmark-file-1>',
    '<META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=UTF-8">',
  ];
  lines.push('<TITLE>Bookmarks</TITLE>', '<H1>Bookmarks</H1>', '<DL><p>');
  const perFolder = folders > 0 ? Math.ceil(count / folders) : count;
  const link = (n, indent) =>
    `${indent}<DT><A HREF="https://sito-${n}.example.invalid/pagina?n=${n}" ADD_DATE="${1700000000 + n}">Segnalibro numero ${n + 1}</A>`;
  for (let n = 0; n < count; n += 1) {
    if (folders === 0) {
      lines.push(link(n, '  '));
      continue;
    }
    if (n % perFolder === 0)
      lines.push(`  <DT><H3 ADD_DATE="1700000000">Cartella ${n / perFolder + 1}</H3>`, '  <DL><p>');
    lines.push(link(n, '    '));
    if (n % perFolder === perFolder - 1 || n === count - 1) lines.push('  </DL><p>');
  }
  lines.push('</DL>');
  return lines.join('\n');
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const RUN = String.raw`
  const [count] = args;
  const pause = (ms) => new Promise((done) => setTimeout(done, ms));
  const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
  const shown = () => document.querySelectorAll('.grid .tile[data-id]').length;
  async function until(check) {
    while (!check()) await pause(1);
  }
  if (shown() !== 0) throw new Error(shown() + ' tiles before the import');
  document.getElementById('menu-button').click();
  const entry = document.querySelector('#main-menu [data-entry="import"]');
  const chosen = performance.now();
  entry.click();
  await until(() => document.getElementById('import-add') !== null);
  const asked = performance.now();
  await pause(50);
  // The tiles are in the document when the grid's mutation is reported (a microtask, before any
  // rendering); then style and layout are forced, and the next frame is waited for.
  let inDocument = null;
  const observer = new MutationObserver(() => {
    if (inDocument === null && shown() === count) inDocument = performance.now();
  });
  observer.observe(document.querySelector('.grid'), { childList: true });
  const pressed = performance.now();
  document.getElementById('import-add').click();
  await until(() => inDocument !== null);
  observer.disconnect();
  const waited = performance.now();
  void document.querySelector('.grid').lastElementChild.getBoundingClientRect().top;
  const laidOut = performance.now();
  await frame();
  const drawn = performance.now();
  // Back to an empty dashboard for the next run, once the import's save is done.
  await until(() => document.querySelector('.toast.visible .toast-text')?.textContent?.startsWith('Importati'));
  document.dispatchEvent(new KeyboardEvent('keydown', { key: 'z', ctrlKey: true, bubbles: true, cancelable: true }));
  await until(() => shown() === 0 && document.querySelector('.toast.visible .toast-text')?.textContent === 'Modifica annullata');
  return { parse: asked - chosen, grid: drawn - pressed, script: inDocument - pressed, rendering: laidOut - inDocument, frame: drawn - laidOut, waited: waited - inDocument };
`;

// The baseline, in the same session: the same number of tiles written into dashboard.json by
// another program, from the page hearing of it to the grid drawn (the page's own reload and render).
const BASELINE = String.raw`
  const [count] = args;
  const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
  const shown = () => document.querySelectorAll('.grid .tile[data-id]').length;
  return new Promise((resolve) => {
    let heard = null;
    let inDocument = null;
    window.addEventListener('quenzar:dashboard-changed', () => (heard = performance.now()), { once: true });
    const observer = new MutationObserver(async () => {
      if (inDocument !== null || shown() !== count) return;
      inDocument = performance.now();
      observer.disconnect();
      void document.querySelector('.grid').lastElementChild.getBoundingClientRect().top;
      await frame();
      resolve({ script: inDocument - heard, grid: performance.now() - heard });
    });
    observer.observe(document.querySelector('.grid'), { childList: true });
    window.__baselineReady = true;
  });
`;

function dashboardOf(count) {
  const items = Array.from({ length: count }, (_, n) => ({
    id: `00000000-0000-4000-8000-${n.toString(16).padStart(12, '0')}`,
    title: `Segnalibro numero ${n + 1}`,
    target: `https://sito-${n}.example.invalid/pagina?n=${n}`,
    kind: 'url',
    icon: 'globe',
  }));
  return { items, background: null };
}

const app = await startApp({
  env: { MESA_SHADER_CACHE_DISABLE: 'true' },
  setup(sandbox) {
    sandbox.writeDashboard({ items: [], background: null });
    // No service checks: the links name no real host, and a check of each would be timed too.
    mkdirSync(join(sandbox.config, 'it.quenzardashboard.app'), { recursive: true });
    writeFileSync(join(sandbox.config, 'it.quenzardashboard.app', 'settings.json'), '{"statusChecks": false}');
  },
});
let pass = true;
try {
  await app.setWindowRect({ width: 1400, height: 900 });
  await app.command('POST', '/timeouts', { script: 600000 });
  for (const { links, folders, repeats } of FILES) {
    const name = `bookmarks-${links}-${folders}.html`;
    writeFileSync(join(app.sandbox.files, name), bookmarksFile(links, folders));
    app.sandbox.setDialogAnswers(Array.from({ length: repeats + 1 }, () => join(app.sandbox.files, name)));
    const runs = [];
    for (let i = 0; i <= repeats; i += 1) {
      const result = await app.executePromise(RUN, links);
      if (!result.ok) throw new Error(JSON.stringify(result.value));
      // The first run warms the page's code paths and WebKit's caches; it is reported, not counted.
      if (i === 0) console.log(`  first run (not counted): ${(result.value.parse + result.value.grid).toFixed(0)} ms`);
      else runs.push(result.value);
    }
    const baseline = [];
    for (let i = 0; i < Math.min(3, repeats); i += 1) {
      await app.execute('window.__baselineReady = false;');
      const pending = app.executePromise(BASELINE, links);
      await app.waitFor('return window.__baselineReady;');
      const file = app.sandbox.dashboardFile;
      writeFileSync(`${file}.other`, JSON.stringify(dashboardOf(links)));
      renameSync(`${file}.other`, file);
      const result = await pending;
      if (!result.ok) throw new Error(JSON.stringify(result.value));
      baseline.push(result.value.grid);
      writeFileSync(`${file}.other`, JSON.stringify({ items: [], background: null }));
      renameSync(`${file}.other`, file);
      await app.waitFor("return document.querySelectorAll('.grid .tile[data-id]').length === 0;", {
        timeout: 120000,
      });
    }
    const parse = median(runs.map((r) => r.parse));
    const grid = median(runs.map((r) => r.grid));
    const total = median(runs.map((r) => r.parse + r.grid));
    const where = folders > 0 ? `in ${folders} folders` : 'outside any folder';
    console.log(
      `${links}-link bookmarks file, ${where}, into an empty dashboard (median of ${repeats} runs; page clock)`,
    );
    console.log(`  read and parse (menu -> choice)      ${parse.toFixed(1).padStart(8)} ms`);
    console.log(`  to the grid (choice -> drawn)        ${grid.toFixed(1).padStart(8)} ms`);
    for (const part of ['script', 'rendering', 'frame']) {
      console.log(
        `    of which ${part.padEnd(27)} ${median(runs.map((r) => r[part]))
          .toFixed(1)
          .padStart(8)} ms`,
      );
    }
    const target = targetOf(links);
    const ratio = total / target;
    pass = pass && ratio <= 1;
    console.log(
      `  import to the rendered grid          ${total.toFixed(1).padStart(8)} ms  target ${target} ms  ratio ${ratio.toFixed(3)}  ${ratio <= 1 ? 'ok' : 'OVER'}`,
    );
    console.log(`  all runs: ${runs.map((r) => (r.parse + r.grid).toFixed(0)).join(', ')} ms`);
    const reload = median(baseline);
    console.log(
      `  baseline: the same tiles reloaded from dashboard.json to the drawn grid ${reload.toFixed(1)} ms (median of ${baseline.length}); import / baseline ${(total / reload).toFixed(2)}`,
    );
  }
} finally {
  await stopApp(app);
}
if (!pass && process.env.QUENZAR_BENCH_STRICT === '1') process.exitCode = 1;
