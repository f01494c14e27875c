// Sections, tile density, side panels and themes in the real window: what is drawn, what is saved
// and what is kept across starts.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';

import { APP_ID, startApp, stopApp } from './harness.mjs';
import { decodePng } from './png.mjs';
import { KEY, pageOf } from './tile-page.mjs';
import { HIDE_TEXT, TEXTS, contrastFailures, luminance } from './text-contrast.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const tileOf = (id, title = id) => ({ id, title, target: `/opt/${id}`, kind: 'app', icon: 'star' });
const sectionOf = (id, title) => ({ id, kind: 'section', title });

function writeSettings(sandbox, settings) {
  mkdirSync(join(sandbox.config, APP_ID), { recursive: true });
  writeFileSync(join(sandbox.config, APP_ID, 'settings.json'), JSON.stringify(settings));
}

function readSettings(sandbox) {
  const file = join(sandbox.config, APP_ID, 'settings.json');
  return existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : null;
}

// Opens the settings through the top bar's menu ("Impostazioni…") and clicks one choice of one setting.
async function choose(app, key, value) {
  const page = pageOf(app);
  const open = await app.execute("return !document.getElementById('settings-backdrop').hidden;");
  if (!open) {
    await page.click('#menu-button');
    await app.waitFor("return !document.getElementById('main-menu').hidden;", { message: 'the menu' });
    await page.click('#main-menu [data-entry="settings"]');
    await app.waitFor("return !document.getElementById('settings-backdrop').hidden;", { message: 'the settings' });
  }
  await page.click(`input[name="setting-${key}"][value="${value}"] + span`);
  await app.waitFor(`return document.querySelector('input[name="setting-${key}"][value="${value}"]').checked;`);
}

describe('sections', () => {
  let app;
  let page;
  before(async () => {
    app = await startApp({
      setup: (sandbox) =>
        sandbox.writeDashboard({
          items: [
            sectionOf('media', 'Media'),
            tileOf('a', 'Plex'),
            tileOf('b', 'Jellyfin'),
            sectionOf('lavoro', 'Lavoro'),
            tileOf('c', 'Posta'),
          ],
          background: null,
        }),
    });
    page = pageOf(app);
    await app.setWindowRect({ width: 1400, height: 900 });
  });
  after(() => stopApp(app));

  test('a stored section shows its heading with its count, and folds with Enter, saved', async () => {
    const headings = await app.execute(
      `return [...document.querySelectorAll('.grid > .grid-section')].map((h) => [h.dataset.id,
         h.querySelector('.section-title').textContent, h.querySelector('.section-count').textContent,
         Math.round(h.getBoundingClientRect().width) === Math.round(document.querySelector('.grid').getBoundingClientRect().width)]);`,
    );
    assert.deepEqual(headings, [
      ['media', 'Media', '02', true],
      ['lavoro', 'Lavoro', '01', true],
    ]);
    await app.execute('document.querySelector(\'.grid-section[data-id="media"]\').focus();');
    await page.keys([KEY.enter]);
    await app.waitFor(
      `const shown = (id) => document.querySelector('.tile[data-id="' + id + '"]').getClientRects().length > 0;
       return !shown('a') && !shown('b') && shown('c');`,
      { message: 'the tiles of the folded section hidden' },
    );
    await app.waitUntil(() => page.stored()[0].folded === true, { message: 'the fold saved' });
    await page.keys([KEY.enter]);
    await app.waitUntil(() => !('folded' in page.stored()[0]), { message: 'the unfold saved' });
  });

  test('a tile dragged under another section is saved after that heading', async () => {
    const from = await page.box('.tile[data-id="a"]');
    const heading = await page.box('.grid-section[data-id="lavoro"]');
    // The lower half of the heading: first in its section.
    const y = Math.round(heading.top + heading.height * 0.8);
    await page.forgetNotice();
    await page.mouse([
      { type: 'pointerMove', origin: 'viewport', x: from.x, y: from.y, duration: 0 },
      { type: 'pointerDown', button: 0 },
      { type: 'pointerMove', origin: 'viewport', x: from.x + 12, y: from.y, duration: 0 },
      { type: 'pointerMove', origin: 'viewport', x: heading.x, y: Math.round((from.y + y) / 2), duration: 0 },
      { type: 'pointerMove', origin: 'viewport', x: heading.x, y, duration: 0 },
      { type: 'pause', duration: 50 },
      { type: 'pointerUp', button: 0 },
    ]);
    await page.notice('Posizione salvata');
    await app.waitUntil(
      () =>
        page
          .stored()
          .map((item) => item.id)
          .join(' ') === 'media b lavoro a c',
      {
        message: 'the tile saved after the heading',
      },
    );
    const counts = await app.execute(
      "return [...document.querySelectorAll('.section-count')].map((c) => c.textContent);",
    );
    assert.deepEqual(counts, ['01', '02']);
  });
});

test('at 760 × 540 the tiles come first on the screen, above the panels', async () => {
  const app = await startApp({
    setup: (sandbox) =>
      sandbox.writeDashboard({ items: [tileOf('a', 'Posta'), tileOf('b', 'Note')], background: null }),
  });
  try {
    await app.setWindowRect({ width: 760, height: 540 });
    await app.waitFor('return innerWidth === 760 && innerHeight <= 540;', { message: 'the small window' });
    const boxes = await app.execute(`const box = (s) => document.querySelector(s).getBoundingClientRect();
      return { tile: box('.tile[data-id="a"]'), resources: box('.resources-panel'), height: innerHeight };`);
    assert.ok(boxes.tile.bottom <= boxes.height, `the first tile ends at ${boxes.tile.bottom} of ${boxes.height}`);
    assert.ok(boxes.resources.top > boxes.tile.bottom, 'the panels come after the tiles');
  } finally {
    await stopApp(app);
  }
});

describe('density and panels', () => {
  let app;
  before(async () => {
    app = await startApp({
      setup: (sandbox) => {
        sandbox.writeDashboard({
          items: Array.from({ length: 40 }, (_, i) => tileOf(`t${i}`, `Servizio ${i + 1}`)),
          background: null,
        });
        writeSettings(sandbox, { panels: 'hidden' });
      },
    });
    await app.setWindowRect({ width: 1920, height: 1080 });
  });
  after(() => stopApp(app));

  const fullyShown = `return [...document.querySelectorAll('.tile[data-id]')].filter((tile) => {
      const r = tile.getBoundingClientRect();
      return r.height > 0 && r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth;
    }).length;`;

  test('"Nascosti" hides the panels and takes no sample; shown again they sample', async () => {
    assert.equal(await app.execute('return document.body.dataset.panels;'), 'hidden');
    await new Promise((done) => setTimeout(done, 3000));
    const hidden = await app.execute(
      `return { shown: [...document.querySelectorAll('.metrics-panel')].some((p) => p.getClientRects().length > 0),
        cpu: document.getElementById('cpu-value').textContent, net: document.getElementById('network-interface').textContent };`,
    );
    // Not one sample was written: the placeholders are still there.
    assert.deepEqual(hidden, { shown: false, cpu: '--', net: 'Rilevamento…' });
    await choose(app, 'panels', 'visible');
    await app.waitFor("return /^\\d+%$/.test(document.getElementById('cpu-value').textContent);", {
      timeout: 5000,
      message: 'a sample once the panels are shown',
    });
    await app.execute("document.getElementById('settings-close').click();");
  });

  test('"Compatti" at 1920 × 1080 with the panels shown fits at least 30 of 40 tiles, rows at most 64 px', async () => {
    const comfortable = await app.execute(fullyShown);
    await choose(app, 'density', 'compact');
    await app.execute("document.getElementById('settings-close').click();");
    await app.waitFor("return document.body.dataset.density === 'compact';");
    const shown = await app.execute(fullyShown);
    const layout = await app.execute(
      `const tiles = [...document.querySelectorAll('.tile[data-id]')].map((t) => t.getBoundingClientRect());
       return { height: Math.max(...tiles.map((r) => r.height)), columns: new Set(tiles.map((r) => Math.round(r.left))).size,
         panels: [...document.querySelectorAll('.metrics-panel')].every((p) => p.getClientRects().length > 0) };`,
    );
    await app.screenshot('density-compact-1920.png');
    assert.ok(shown >= 30, `${shown} tiles shown in full (comfortable: ${comfortable})`);
    assert.ok(layout.height <= 64, `tile height ${layout.height}`);
    assert.ok(layout.columns >= 6, `${layout.columns} columns`);
    assert.equal(layout.panels, true);
  });
});

describe('light theme', () => {
  let app;
  before(async () => {
    app = await startApp({
      setup: (sandbox) => {
        sandbox.writeDashboard({
          items: [
            sectionOf('s', 'Casa'),
            { id: 'a', title: 'Posta', target: 'https://mail.example.invalid', kind: 'url', icon: 'mail' },
            { id: 'b', title: 'Terminale', target: '/usr/bin/xterm', kind: 'app', icon: 'terminal' },
            { id: 'c', title: 'Note', target: '/home/ada/note.txt', kind: 'document', icon: '' },
          ],
          background: null,
        });
        writeSettings(sandbox, { theme: 'light' });
      },
    });
    await app.setWindowRect({ width: 1100, height: 760 });
  });
  after(() => stopApp(app));

  test('"Chiaro" gives a light body and every text at least 4.5:1 (3:1 when large)', async () => {
    assert.equal(await app.execute('return document.body.dataset.theme;'), 'light');
    await app.waitFor("return /^\\d+%$/.test(document.getElementById('cpu-value').textContent);", {
      timeout: 10000,
      message: 'live figures',
    });
    await app.executePromise('await document.fonts.ready; return true;');
    await app.waitForAnimations();
    const texts = await app.execute(TEXTS);
    assert.ok(texts.length > 30, `the page's texts (${texts.length})`);
    await app.execute(HIDE_TEXT);
    const image = decodePng(readFileSync(await app.screenshot('theme-light.png')));
    // The page behind the texts is light: the mean of the whole window.
    let sum = 0;
    let count = 0;
    for (let y = 0; y < image.height; y += 7) {
      for (let x = 0; x < image.width; x += 7) {
        sum += luminance(image.at(x, y));
        count += 1;
      }
    }
    assert.ok(sum / count > 0.6, `mean luminance ${(sum / count).toFixed(2)}`);
    assert.deepEqual(contrastFailures(texts, image), []);
  });

  test('"Chiaro": the editor with its catalogue and the information dialog read at 4.5:1 too', async () => {
    await app.setWindowRect({ width: 1400, height: 1000 });
    const page = pageOf(app);
    const failuresIn = async (selector, name) => {
      await app.waitForAnimations();
      const texts = await app.execute(TEXTS, selector);
      assert.ok(texts.length > 5, `the texts of ${selector} (${texts.length})`);
      await app.execute(HIDE_TEXT);
      const image = decodePng(readFileSync(await app.screenshot(name)));
      await app.execute("document.getElementById('hide-text').remove(); return true;");
      return contrastFailures(texts, image);
    };
    await app.execute("document.getElementById('hide-text')?.remove(); return true;");

    await page.openEditorForNew();
    await page.click('.kind-switch button[data-kind="url"]');
    await page.click('#service-search');
    await page.keys([...'next']);
    await app.waitFor("return document.querySelectorAll('#service-picker .service-choice').length > 0;");
    assert.deepEqual(await failuresIn('#modal-backdrop .modal', 'theme-light-editor.png'), []);
    // The catalogue's choices, scrolled into the editor's view.
    await app.execute(
      "document.querySelector('#service-picker .service-choice').scrollIntoView({ block: 'center' }); return true;",
    );
    assert.deepEqual(await failuresIn('#modal-backdrop .modal', 'theme-light-catalogue.png'), []);
    await page.keys([KEY.escape]);
    await app.waitFor("return document.getElementById('modal-backdrop').hidden;");

    await page.click('#developer-info');
    await app.waitFor("return !document.getElementById('info-backdrop').hidden;");
    assert.deepEqual(await failuresIn('#info-backdrop .info-modal', 'theme-light-info.png'), []);
  });
});

describe('settings across a restart', () => {
  test('choices made in the dialog are kept in the configuration folder and shown at the next start', async () => {
    let first = await startApp();
    let kept;
    try {
      await choose(first, 'density', 'list');
      await choose(first, 'panels', 'compact');
      await choose(first, 'theme', 'light');
      await first.waitUntil(() => readSettings(first.sandbox)?.theme === 'light', { message: 'the settings saved' });
      kept = readSettings(first.sandbox);
    } finally {
      await stopApp(first);
      first = null;
    }
    assert.deepEqual(kept, { density: 'list', panels: 'compact', theme: 'light' });
    const second = await startApp({ setup: (sandbox) => writeSettings(sandbox, kept) });
    try {
      const look = await second.execute('return { ...document.body.dataset };');
      assert.deepEqual(look, { density: 'list', panels: 'compact', theme: 'light' });
    } finally {
      await stopApp(second);
    }
  });
});

// A private session bus with a stand-in for the desktop portal: the colour scheme changes while the
// program runs, as when the user flips the desktop's dark style.
describe('"Automatico" follows the desktop', () => {
  let bus;
  let portal;
  let lines;
  let app;

  before(async () => {
    bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address'], { stdio: ['ignore', 'pipe', 'inherit'] });
    const address = await new Promise((done) => {
      createInterface({ input: bus.stdout }).once('line', done);
    });
    const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: address };
    portal = spawn('/usr/bin/python3', [join(here, 'fake-portal.py'), '1'], {
      env,
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    lines = createInterface({ input: portal.stdout });
    await new Promise((done, fail) => {
      lines.once('line', done);
      portal.once('exit', (code) => fail(new Error(`the stand-in portal ended (${code})`)));
    });
    app = await startApp({
      env: { DBUS_SESSION_BUS_ADDRESS: address },
      setup: (sandbox) => writeSettings(sandbox, { theme: 'auto' }),
    });
  });
  after(async () => {
    await stopApp(app);
    portal?.kill();
    bus?.kill();
  });

  test('dark while the desktop prefers dark, light as soon as it prefers light, and back', async () => {
    assert.equal(await app.execute('return document.body.dataset.theme;'), 'dark');
    for (const [value, theme] of [
      [2, 'light'],
      [1, 'dark'],
    ]) {
      const changed = new Promise((done) => lines.once('line', done));
      portal.stdin.write(`${value}\n`);
      await changed;
      await app.waitFor(`return document.body.dataset.theme === '${theme}';`, {
        timeout: 3000,
        message: `the ${theme} theme`,
      });
    }
  });
});
