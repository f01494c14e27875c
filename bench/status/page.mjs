// The page's script time to show 200 changed service statuses, in the real program: one
// `quenzar:service-status` event carrying 200 results that all differ from what the tiles show,
// against the floor of the same change (a listener that writes the same two attributes of the same
// 200 tiles from texts made in advance, without the page's code). The web view's clock counts whole
// milliseconds, so updates are timed in batches; figures are medians of several batches.
// Usage: node bench/status/page.mjs   (QUENZAR_BUILD_DIR selects the build, default build/)
import { startApp, stopApp } from '../../tests/e2e/harness.mjs';

const TILES = 200;
const TARGET_MS = 4;

function dashboard() {
  // A closed port on loopback: the program's own first round marks every tile "down" at once, and
  // with an interval of an hour nothing else comes from it while the figures are taken.
  const items = Array.from({ length: TILES }, (_, n) => ({
    id: `tile-${n}`,
    title: `Servizio ${n + 1}`,
    target: `http://127.0.0.1:9/${n}`,
    kind: 'url',
    icon: 'globe',
  }));
  return { items, background: null };
}

const app = await startApp({
  env: { QUENZAR_TEST_STATUS_INTERVAL: '3600', MESA_SHADER_CACHE_DISABLE: 'true' },
  setup: (sandbox) => sandbox.writeDashboard(dashboard()),
});
try {
  await app.setWindowRect({ width: 1400, height: 900 });
  await app.waitFor(`return document.querySelectorAll('.tile[data-status="down"]').length === ${TILES};`, {
    timeout: 20000,
    message: 'every tile checked once',
  });
  await app.command('POST', '/timeouts', { script: 600000 });
  const figures = await app.executePromise(`
    const TILES = ${TILES}, BATCHES = 9, PER_BATCH = 10;
    const pause = () => new Promise((done) => setTimeout(done, 50));
    const now = Date.now();
    const results = (status, round) => Array.from({ length: TILES }, (_, n) => ({
      id: 'tile-' + n, status, code: status === 'down' ? 0 : 200,
      error: status === 'down' ? 'Connessione rifiutata' : '', ms: 10 + round, checked: now + round * 1000 }));
    // Every update differs from the one before it in every tile: status, time and tooltip.
    const updates = Array.from({ length: PER_BATCH }, (_, i) => results(i % 2 ? 'down' : 'up', i));
    const page = [];
    // One batch of each first, unmeasured: the script's first runs are compiled on the way.
    for (let b = -1; b < BATCHES; b += 1) {
      const start = performance.now();
      for (const list of updates) window.dispatchEvent(new CustomEvent('quenzar:service-status', { detail: { results: list } }));
      if (b >= 0) page.push((performance.now() - start) / PER_BATCH);
      await pause();
    }
    const shownRight = document.querySelectorAll('.tile[data-status="down"]').length === TILES;

    // The floor: the same attributes of the same tiles, texts made beforehand.
    const tiles = Array.from({ length: TILES }, (_, n) => document.querySelector('.tile[data-id="tile-' + n + '"]'));
    const texts = updates.map((list) => list.map((r) => [r.status, 'HTTP ' + r.code + ' ' + r.ms + ' ms ' + r.checked]));
    window.addEventListener('bench:bare-status', (event) => {
      const list = event.detail;
      for (let n = 0; n < TILES; n += 1) {
        tiles[n].setAttribute('data-status', list[n][0]);
        tiles[n].setAttribute('title', list[n][1]);
      }
    });
    const bare = [];
    for (let b = -1; b < BATCHES; b += 1) {
      const start = performance.now();
      for (const list of texts) window.dispatchEvent(new CustomEvent('bench:bare-status', { detail: list }));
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
  console.log(`${TILES} changed statuses shown by the page (median of ${page.length} batches of 10 updates)`);
  console.log(
    `  page's script              ${pageMs.toFixed(3)} ms an update   [${page.map((v) => v.toFixed(2)).join(', ')}]`,
  );
  console.log(
    `  bare attribute writes      ${bareMs.toFixed(3)} ms an update   [${bare.map((v) => v.toFixed(2)).join(', ')}]`,
  );
  console.log(`  ratio page / bare          ${(pageMs / Math.max(bareMs, 0.001)).toFixed(2)} x`);
  console.log(`  target <= ${TARGET_MS} ms: ${pageMs <= TARGET_MS ? 'met' : 'MISSED'}`);
} finally {
  await stopApp(app);
}
