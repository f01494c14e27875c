// What the window draws, read from screenshots: symbols from the page's own fonts on a system
// without any other font, empty rings for nothing to show, and readable texts over bright pictures.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { projectRoot, startApp, stopApp } from './harness.mjs';
import { decodePng, encodePng } from './png.mjs';

const BARE_SYSTEM = join(projectRoot, 'tests/fixtures/monitor/bare');

async function shot(app, name) {
  return decodePng(readFileSync(await app.screenshot(name)));
}

function rectOf(app, selector) {
  return app.execute(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return { x: Math.round(r.left), y: Math.round(r.top), width: Math.round(r.width), height: Math.round(r.height) };`,
    selector,
  );
}

describe('symbols with no font on the system but the page’s own', () => {
  let app;
  let folder;
  before(async () => {
    // A font configuration that names no font folder: fontconfig finds no font at all.
    folder = mkdtempSync(join(tmpdir(), 'quenzar-no-fonts-'));
    const config = join(folder, 'fonts.conf');
    writeFileSync(config, `<?xml version="1.0"?>\n<fontconfig><cachedir>${folder}</cachedir></fontconfig>\n`);
    app = await startApp({ env: { FONTCONFIG_FILE: config } });
  });
  after(async () => {
    await stopApp(app);
    rmSync(folder, { recursive: true, force: true });
  });

  test('the add button draws a plus, not the box of a missing glyph', async () => {
    await app.setWindowRect({ width: 1100, height: 760 });
    await app.executePromise('await document.fonts.ready; return true;');
    const box = await rectOf(app, '#add > span');
    const image = await shot(app, 'add-button-plus.png');
    const [br, bg, bb] = image.at(box.x + 1, box.y + 1);
    const ink = (x, y) => {
      const [r, g, b] = image.at(x, y);
      return Math.abs(r - br) + Math.abs(g - bg) + Math.abs(b - bb) > 90;
    };
    let left = Infinity;
    let right = -1;
    let top = Infinity;
    let bottom = -1;
    for (let y = box.y; y < box.y + box.height; y += 1) {
      for (let x = box.x; x < box.x + box.width; x += 1) {
        if (!ink(x, y)) continue;
        left = Math.min(left, x);
        right = Math.max(right, x);
        top = Math.min(top, y);
        bottom = Math.max(bottom, y);
      }
    }
    assert.ok(right - left >= 6 && bottom - top >= 6, `a glyph of some size (${right - left} x ${bottom - top})`);
    const cx = Math.round((left + right) / 2);
    const cy = Math.round((top + bottom) / 2);
    // A plus is inked where its bars cross and empty in the corners of its box; the box of a
    // missing glyph is the other way round.
    assert.ok(ink(cx, cy) || ink(cx + 1, cy) || ink(cx, cy + 1), 'ink where the bars cross');
    for (const [x, y] of [
      [left, top],
      [right, top],
      [left, bottom],
      [right, bottom],
    ]) {
      assert.equal(ink(x, y), false, `no ink at the corner ${x},${y}`);
    }
  });
});
