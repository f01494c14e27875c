// What the window draws, read from screenshots: symbols from the page's own fonts on a system
// without any other font, empty rings for nothing to show, and readable texts over bright pictures.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { projectRoot, startApp, stopApp } from './harness.mjs';
import { decodePng, encodePng } from './png.mjs';
import { HIDE_TEXT, TEXTS, contrastFailures } from './text-contrast.mjs';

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
    await app.waitFor("return document.querySelector('#add > span') !== null;", { timeout: 10000 });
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

describe('rings', () => {
  let app;
  before(async () => {
    // A system without a GPU or swap whose processor never moves: 0 %, N/D and N/D.
    app = await startApp({ env: { QUENZAR_TEST_STATS_ROOT: BARE_SYSTEM } });
  });
  after(() => stopApp(app));

  test('0 % and N/D draw an empty ring; a share draws an arc', async () => {
    await app.setWindowRect({ width: 1100, height: 760 });
    await app.waitFor(
      `const text = (key) => document.getElementById(key + '-value')?.textContent;
       return text('cpu') === '0%' && text('gpu') === 'N/D' && text('swap') === 'N/D' && text('memory') === '50%';`,
      { timeout: 10000, message: 'the figures of the bare system' },
    );
    // Past any ring animation.
    await app.waitForAnimations();
    const image = await shot(app, 'empty-rings.png');
    const ringPixels = async (key) => {
      const box = await rectOf(app, `#${key}-chart`);
      let count = 0;
      for (let y = box.y - 4; y < box.y + box.height + 4; y += 1) {
        for (let x = box.x - 4; x < box.x + box.width + 4; x += 1) {
          const [r, , b] = image.at(x, y);
          if (r > 120 && r - b > 60) count += 1;
        }
      }
      return count;
    };
    for (const key of ['cpu', 'gpu', 'swap']) assert.equal(await ringPixels(key), 0, `${key}: no ink of the ring`);
    assert.ok((await ringPixels('memory')) > 200, 'the half-full memory ring is drawn');
  });
});

const PICTURES = [
  ['plain white', () => [255, 255, 255]],
  [
    'a busy bright photo',
    (x, y) => {
      const tones = [
        [255, 255, 255],
        [255, 236, 92],
        [120, 240, 255],
        [255, 170, 210],
        [190, 255, 150],
        [250, 250, 235],
      ];
      return tones[(Math.floor(x / 7) + Math.floor(y / 5) * 3 + ((x * y) % 5)) % tones.length];
    },
  ],
];

describe('contrast over a custom background', () => {
  for (const [name, colour] of PICTURES) {
    test(`every text keeps its contrast over ${name}`, async () => {
      const app = await startApp({
        setup: (sandbox) => {
          const picture = join(sandbox.files, 'sfondo.png');
          writeFileSync(picture, encodePng(320, 180, colour));
          sandbox.setDialogAnswers([picture]);
          sandbox.writeDashboard({
            items: [
              { id: 'a', title: 'Posta', target: 'https://mail.example.invalid', kind: 'url', icon: 'mail' },
              { id: 'b', title: 'Terminale', target: '/usr/bin/xterm', kind: 'app', icon: 'terminal' },
              { id: 'c', title: 'Note', target: '/home/ada/note.txt', kind: 'document', icon: '' },
            ],
            background: null,
          });
        },
      });
      try {
        await app.setWindowRect({ width: 1100, height: 760 });
        await app.waitFor("return document.getElementById('background') !== null;", { timeout: 10000 });
        await app.execute("document.getElementById('background').click();");
        await app.waitFor(
          `return document.body.classList.contains('custom-background')
             && getComputedStyle(document.body).getPropertyValue('--backdrop-picture') !== ''
             && /^\\d+%$/.test(document.getElementById('cpu-value').textContent);`,
          { timeout: 10000, message: 'the custom background and live figures' },
        );
        // The confirmation notice has its own opaque box; let it go.
        await app.waitFor("return !document.querySelector('.toast.visible');", { timeout: 10000 });
        await app.waitForAnimations();
        const texts = await app.execute(TEXTS);
        assert.ok(texts.length > 30, `the page's texts (${texts.length})`);
        await app.execute(HIDE_TEXT);
        const image = await shot(app, `contrast-${name.replaceAll(' ', '-')}.png`);
        assert.deepEqual(contrastFailures(texts, image), []);
      } finally {
        await stopApp(app);
      }
    });
  }
});
