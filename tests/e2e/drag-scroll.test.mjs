// A tile dragged to the window's bottom edge over a long grid: the page scrolls under it and what the
// X server shows keeps the tiles painted (read from the screen, not from the web view's own
// snapshot, which paints the page afresh); Escape ends the drag with the tile where it was.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { startApp, stopApp } from './harness.mjs';

const pixelTool = join(dirname(fileURLToPath(import.meta.url)), 'window-pixels.py');
const KEY_ESCAPE = '\uE00C';

function items() {
  const list = [];
  for (let i = 0; i < 80; i += 1) {
    if (i % 20 === 0) list.push({ id: `s${i}`, kind: 'section', title: `Sezione ${i / 20}` });
    list.push({ id: `t${i}`, title: `Tile ${i}`, target: `/opt/t${i}`, kind: 'app', icon: 'star' });
  }
  return list;
}

function brightPixels() {
  const run = spawnSync('/usr/bin/python3', [pixelTool, '--title', 'Quenzar'], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  return JSON.parse(run.stdout).bright;
}

describe('a drag at the window edge', () => {
  let app;
  before(async () => {
    app = await startApp({
      env: { MESA_SHADER_CACHE_DISABLE: 'true' },
      setup: (sandbox) => sandbox.writeDashboard({ items: items(), background: null }),
    });
    await app.waitFor(`return document.querySelectorAll('.grid .tile[data-id]').length >= 80;`, { timeout: 20000 });
  });
  after(() => stopApp(app));

  test('scrolls the page with every tile painted, and Escape puts the tile back', async () => {
    // The names of the tiles in view are the near-white pixels of the window.
    const atRest = brightPixels();
    assert.ok(atRest > 500, `the tiles' names are on screen (${atRest} near-white pixels)`);
    const box = await app.execute(`
      const b = document.querySelector('.grid .tile[data-id="t2"]').getBoundingClientRect();
      return { x: Math.round(b.left + 40), y: Math.round(b.top + 40), height: window.innerHeight };`);
    const pointer = (actions) =>
      app.actions([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }]);
    await pointer([
      { type: 'pointerMove', origin: 'viewport', x: box.x, y: box.y, duration: 0 },
      { type: 'pointerDown', button: 0 },
      { type: 'pointerMove', origin: 'viewport', x: box.x + 20, y: box.y + 20, duration: 50 },
      { type: 'pointerMove', origin: 'viewport', x: box.x + 20, y: box.height - 4, duration: 200 },
    ]);
    // Held at the edge, the page goes on scrolling by itself.
    await app.waitFor(`return window.scrollY > 600;`, { timeout: 10000, message: 'the page scrolling under the drag' });
    assert.equal(await app.execute(`return document.body.classList.contains('reordering');`), true);
    const scrolled = brightPixels();
    // Half a dozen tiles' names, where a page left unpainted shows none (only the picture).
    assert.ok(scrolled > 150, `tiles painted while the drag scrolls (${scrolled} near-white pixels)`);

    await app.actions([
      {
        type: 'key',
        id: 'keyboard',
        actions: [
          { type: 'keyDown', value: KEY_ESCAPE },
          { type: 'keyUp', value: KEY_ESCAPE },
        ],
      },
    ]);
    await pointer([{ type: 'pointerUp', button: 0 }]);
    await app.releaseActions();
    assert.equal(await app.execute(`return document.body.classList.contains('reordering');`), false);
    const order = await app.execute(
      `return [...document.querySelectorAll('.grid .tile[data-id]')].slice(0, 4).map((tile) => tile.dataset.id);`,
    );
    assert.deepEqual(order, ['t0', 't1', 't2', 't3']);
    // Nothing was saved: the drag ended where it began.
    assert.equal(
      await app
        .execute(`return document.querySelector('.toast')?.textContent ?? '';`)
        .then((t) => t.includes('Posizione salvata')),
      false,
    );
  });
});
