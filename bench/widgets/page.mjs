// The page's script time to show 20 changed widgets, in the real program: one
// `quenzar:widget-values` event carrying 20 results whose four values all differ from what the tiles
// show, against the floor of the same change (a listener that writes the same 80 texts into the
// same elements from texts made in advance, without the page's code). The web view's clock counts
// whole milliseconds, so updates are timed in batches; figures are medians of several batches.
// Usage: node bench/widgets/page.mjs   (QUENZAR_BUILD_DIR selects the build, default build/)
import { startApp, stopApp } from '../../tests/e2e/harness.mjs';

const TILES = 20;
const TARGET_MS = 4;

function dashboard() {
  // A closed port on loopback and a day between fetches: nothing comes from the services while the
  // figures are taken.
  const items = Array.from({ length: TILES }, (_, n) => ({
    id: `tile-${n}`,
    title: `Servizio ${n + 1}`,
    target: `http://127.0.0.1:9/${n}`,
    kind: 'url',
    icon: 'globe',
    check: false,
    widget: {
      type: 'customapi',
      url: `http://127.0.0.1:9/${n}`,
      refreshInterval: 86400000,
      mappings: ['a', 'b', 'c', 'd'].map((field) => ({ field, label: field.toUpperCase(), format: 'number' })),
    },
  }));
  return { items, background: null };
}

const app = await startApp({ setup: (sandbox) => sandbox.writeDashboard(dashboard()) });
try {
  // Tiles far from the view have no contents to write (offscreen-tiles.js): those near it count.
  await app.waitFor(
    `const shown = document.querySelectorAll('.tile-widget').length;
     return shown > 0 && document.querySelectorAll('.tile-widget.stale').length === shown;`,
    { timeout: 20000, message: 'every widget near the view fetched once' },
  );
  await app.command('POST', '/timeouts', { script: 600000 });
  const figures = await app.executePromise(`
    const TILES = ${TILES}, BATCHES = 9, PER_BATCH = 10;
    const pause = () => new Promise((done) => setTimeout(done, 50));
    const results = (round) => Array.from({ length: TILES }, (_, n) => ({
      id: 'tile-' + n, display: 'block', error: null, code: 200, checked: Date.now(),
      values: ['a', 'b', 'c', 'd'].map((field, i) => ({ label: field.toUpperCase(), field,
        value: (1000 * round + 10 * n + i).toLocaleString('it-IT') })) }));
    const updates = Array.from({ length: PER_BATCH }, (_, i) => results(i + 1));
    const page = [];
    let round = 0;
    for (let b = -1; b < BATCHES; b += 1) {
      const start = performance.now();
      for (const list of updates) {
        // Each update differs from the one before it in every value.
        round += 1;
        const fresh = list.map((r) => ({ ...r, values: r.values.map((v) => ({ ...v, value: v.value + '.' + round })) }));
        window.dispatchEvent(new CustomEvent('quenzar:widget-values', { detail: { results: fresh } }));
      }
      if (b >= 0) page.push((performance.now() - start) / PER_BATCH);
      await pause();
    }
    const shownRight = document.querySelectorAll('.tile-widget.stale').length === 0 && document.querySelectorAll('.tile-widget').length > 0;

    const fields = Array.from({ length: TILES }, (_, n) =>
      [...document.querySelectorAll('.tile[data-id="tile-' + n + '"] .widget-field')]);
    const texts = updates.map((list) => list.map((r) => r.values.map((v) => v.value)));
    window.addEventListener('bench:bare-widgets', (event) => {
      const list = event.detail;
      for (let n = 0; n < TILES; n += 1) for (let i = 0; i < fields[n].length; i += 1) fields[n][i].textContent = list[n][i];
    });
    const bare = [];
    for (let b = -1; b < BATCHES; b += 1) {
      const start = performance.now();
      for (const list of texts) window.dispatchEvent(new CustomEvent('bench:bare-widgets', { detail: list }));
      if (b >= 0) bare.push((performance.now() - start) / PER_BATCH);
      await pause();
    }
    return { page, bare, shownRight };
  `);
  if (!figures.ok) throw new Error(JSON.stringify(figures.value));
  const { page, bare, shownRight } = figures.value;
  if (!shownRight) throw new Error('the last update is not what the tiles show');
  const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    const middle = sorted.length >> 1;
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
  };
  const pageMs = median(page);
  const bareMs = median(bare);
  const near = await app.execute(`return document.querySelectorAll('.tile-widget').length;`);
  console.log(
    `${TILES} changed widgets, ${near} of them with contents, shown by the page (median of ${page.length} batches of 10 updates)`,
  );
  console.log(
    `  page's script              ${pageMs.toFixed(3)} ms an update   [${page.map((v) => v.toFixed(2)).join(', ')}]`,
  );
  console.log(
    `  bare text writes           ${bareMs.toFixed(3)} ms an update   [${bare.map((v) => v.toFixed(2)).join(', ')}]`,
  );
  console.log(`  ratio page / bare          ${(pageMs / Math.max(bareMs, 0.001)).toFixed(2)} x`);
  console.log(`  target <= ${TARGET_MS} ms: ${pageMs <= TARGET_MS ? 'met' : 'MISSED'}`);
} finally {
  await stopApp(app);
}
