// The dashboard page in the real web view: boot, live panels, background, notices, the
// information dialog, the corrupt-file notice, the responsive layout and two screenshots.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { startApp, stopApp } from './harness.mjs';

const ESCAPE = '\uE00C';
// A 2 x 2 opaque PNG: small enough to keep the stored file readable.
const PNG_2X2 = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP8z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==',
  'base64',
);

function record(n, title, kind, icon, target) {
  return { id: `0b5e7c1a-5d2f-4c3b-9a41-${String(n).padStart(12, '0')}`, title, target, kind, icon };
}

const SHOWCASE = [
  record(1, 'Posta', 'url', 'mail', 'https://mail.example.invalid'),
  record(2, 'Progetti', 'document', 'folder', '/home/ada/Progetti'),
  record(3, 'Terminale', 'app', 'terminal', 'x-terminal-emulator'),
  record(4, 'Musica', 'app', 'music', 'rhythmbox'),
  record(5, 'Documentazione', 'url', 'book', 'https://docs.example.invalid'),
  record(6, 'Statistiche di vendita trimestrali', 'document', 'chart', '/home/ada/vendite.ods'),
  record(7, 'Cloud', 'url', 'cloud', 'https://cloud.example.invalid'),
];

function helpers(app) {
  const page = {
    isHidden(id) {
      return app.execute(`return document.getElementById(arguments[0]).hidden;`, id);
    },
    async click(selector) {
      await app.click(await app.find(selector));
    },
    pressEscape() {
      return app.actions([
        {
          type: 'key',
          id: 'keyboard',
          actions: [
            { type: 'keyDown', value: ESCAPE },
            { type: 'keyUp', value: ESCAPE },
          ],
        },
      ]);
    },
    clickAt(x, y) {
      return app.actions([
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [
            { type: 'pointerMove', origin: 'viewport', x, y, duration: 0 },
            { type: 'pointerDown', button: 0 },
            { type: 'pointerUp', button: 0 },
          ],
        },
      ]);
    },
    forgetNotice() {
      return app.execute(`const toast = document.querySelector('.toast');
        if (toast) { toast.textContent = ''; toast.classList.remove('visible'); }`);
    },
    notice(check, message) {
      return app
        .waitFor(
          `const text = document.querySelector('.toast.visible .toast-text')?.textContent;
         return text ? text : null;`,
          { message },
        )
        .then((text) => {
          check(text);
          return text;
        });
    },
    stored() {
      return JSON.parse(app.sandbox.readDashboard());
    },
    async resize(width, height) {
      await app.setWindowRect({ width, height });
      await app.waitFor(`return innerWidth === ${width} && innerHeight === ${height};`, {
        message: `a ${width} x ${height} window`,
      });
    },
  };
  return page;
}

describe('page', () => {
  let app;
  let page;

  before(async () => {
    app = await startApp({ setup: (sandbox) => sandbox.writeDashboard({ items: SHOWCASE, background: null }) });
    page = helpers(app);
  });

  after(async () => {
    await stopApp(app);
  });

  test('boot shows the stored tiles in order, with the logo and the bundled fonts, and asks the network for nothing', async () => {
    const shown = await app.execute(`return {
      titles: [...document.querySelectorAll('.grid > .tile')].map((t) => t.querySelector('.tile-title').textContent),
      lastIsAdd: document.querySelector('.grid > .tile:last-child').id === 'add-tile',
      count: document.querySelector('.section-head h2 > span').textContent,
      footer: document.querySelector('.footer > span').textContent,
    };`);
    assert.deepEqual(shown.titles, [...SHOWCASE.map((item) => item.title), 'Aggiungi accesso']);
    assert.equal(shown.lastIsAdd, true);
    assert.equal(shown.count, '07');
    assert.equal(shown.footer, 'Quenzar Dashboard · Tutti i diritti riservati · 2026');

    await app.waitFor(
      `const logo = document.querySelector('img.brand-logo'); return logo.complete && logo.naturalWidth > 0;`,
      {
        message: 'the logo',
      },
    );
    const fonts = await app.executePromise(`await document.fonts.ready;
      return ['DM Sans', 'DM Mono', 'Manrope'].map((family) =>
        [...document.fonts].some((face) => face.family.replace(/"/g, '') === family && face.status === 'loaded'));`);
    assert.deepEqual(fonts.value, [true, true, true], 'each family is loaded from the page itself');
    const foreign = await app.execute(`return performance.getEntriesByType('resource')
      .map((entry) => entry.name).filter((name) => !name.startsWith(location.origin + '/'));`);
    assert.deepEqual(foreign, []);
  });

  test('both panels fill with live figures within two seconds and the sparklines grow', async () => {
    await page.resize(1400, 900);
    // A render starts from the placeholders; the sample it asks for arrives by itself.
    await app.execute(`document.getElementById('reset-background').click();`);
    const started = Date.now();
    await app.waitFor(
      `return ['cpu', 'memory', 'disk'].every((key) => /^\\d+%$/.test(document.getElementById(key + '-value').textContent))
        && document.getElementById('os-name').textContent !== 'Sistema';`,
      { timeout: 2000, message: 'live figures' },
    );
    assert.ok(Date.now() - started <= 2000);
    const figures = await app.execute(`const text = (id) => document.getElementById(id).textContent;
      return {
        memory: text('memory-detail'), disk: text('disk-detail'), swap: text('swap-value'), gpu: text('gpu-value'),
        download: text('download-value'), iface: text('network-interface'), totalDown: text('network-total-down'),
        ring: document.getElementById('memory-chart').dataset.share,
      };`);
    assert.match(figures.memory, /^\d+(\.\d)? [KMGT]?B \/ \d+(\.\d)? [KMGT]?B$/);
    assert.match(figures.disk, / \/ /);
    assert.match(figures.swap, /^(\d+%|N\/D)$/);
    assert.match(figures.gpu, /^(\d+%|N\/D)$/);
    assert.match(figures.download, /^\d+(\.\d)? [KMGT]?B\/s$/);
    assert.notEqual(figures.iface, 'Rilevamento…');
    assert.match(figures.totalDown, /^\d+(\.\d)? [KMGT]?B$/);
    assert.match(figures.ring, /^\d+$/);

    const points = `return document.getElementById('download-chart').dataset.points.split(' ').length;`;
    const before = await app.execute(points);
    await app.waitFor(
      `return document.getElementById('download-chart').dataset.points.split(' ').length > ${before};`,
      {
        timeout: 2500,
        message: 'a longer sparkline',
      },
    );
    const width = await app.execute(
      `return document.getElementById('upload-chart').dataset.points.split(' ').at(-1).split(',')[0];`,
    );
    assert.equal(width, '180', 'the newest sample sits at the right edge');
  });

  test('a background chosen through the dialog is saved and shown; the reset returns to the default', async () => {
    const picture = join(app.sandbox.files, 'alba.png');
    writeFileSync(picture, PNG_2X2);
    app.sandbox.setDialogAnswers([picture]);
    await page.forgetNotice();
    await page.click('#background');
    await page.notice((text) => assert.equal(text, 'Sfondo aggiornato'), 'the background notice');
    const background = page.stored().background;
    assert.match(background, /^data:image\/png;base64,/);
    const inline = await app.execute(`return document.body.style.getPropertyValue('--page-picture');`);
    assert.match(inline, /linear-gradient/);
    assert.ok(inline.includes(background), 'the stored picture is the one shown');

    await page.forgetNotice();
    await page.click('#reset-background');
    await page.notice((text) => assert.equal(text, 'Sfondo predefinito ripristinato'), 'the reset notice');
    assert.equal(page.stored().background, null);
    const shown = await app.execute(
      `return [document.body.style.getPropertyValue('--page-picture'), getComputedStyle(document.body, '::after').backgroundImage];`,
    );
    assert.equal(shown[0], '');
    assert.match(shown[1], /brasca-background-(1920x1080|4k)\.png/);
  });

  test('a cancelled dialog changes nothing; an unreadable picture says why', async () => {
    const before = app.sandbox.readDashboard();
    app.sandbox.setDialogAnswers(['']);
    await page.forgetNotice();
    await page.click('#background');
    await sleep(400);
    assert.equal(await app.execute(`return document.querySelector('.toast.visible');`), null);
    assert.equal(app.sandbox.readDashboard(), before);

    const animation = join(app.sandbox.files, 'fuoco.gif');
    writeFileSync(animation, 'GIF89a');
    app.sandbox.setDialogAnswers([animation]);
    await page.click('#background');
    await page.notice(
      (text) => assert.equal(text, 'Impossibile caricare lo sfondo: Formato immagine non supportato'),
      'the failure notice',
    );
    assert.equal(app.sandbox.readDashboard(), before);
  });

  test('the information dialog opens, mails through the default handler and closes on Escape and outside clicks', async () => {
    assert.equal(await page.isHidden('info-backdrop'), true);
    await page.click('#developer-info');
    assert.equal(await page.isHidden('info-backdrop'), false);
    const rows = await app.execute(`return [...document.querySelectorAll('.developer-details > div')]
      .map((row) => [row.querySelector('dt').textContent, row.querySelector('dd').textContent]);`);
    assert.deepEqual(
      rows.map(([term]) => term),
      ['Developer', 'Languages', 'Ver', 'Email', 'Webpage'],
    );
    assert.equal(
      await app.execute(`return getComputedStyle(document.querySelector('.developer-details dt')).textTransform;`),
      'uppercase',
    );

    await page.click('#developer-email');
    await app.waitUntil(() => app.sandbox.opened().some((entry) => entry.handler === 'mail'), {
      message: 'the mail handler',
    });
    await page.click('#developer-webpage');
    await app.waitUntil(() => app.sandbox.opened().some((entry) => entry.handler === 'browser'), {
      message: 'the browser',
    });
    const opened = app.sandbox.opened();
    assert.deepEqual(opened.find((entry) => entry.handler === 'mail').args, ['mailto:info@quenzardashboard.it']);
    assert.match(opened.find((entry) => entry.handler === 'browser').args[0], /^https:\/\/quenzardashboard\.it\/?$/);

    // A click on the texts inside keeps it open; Escape closes it.
    await page.click('.info-intro');
    assert.equal(await page.isHidden('info-backdrop'), false);
    await page.pressEscape();
    assert.equal(await page.isHidden('info-backdrop'), true);

    await page.click('#developer-info');
    await page.clickAt(8, 8);
    assert.equal(await page.isHidden('info-backdrop'), true, 'a click on the darkened backdrop closes it');
  });

  test('the grid shows 3, 2 and 3 columns at 1351, 1350 and 980 px, and the window stops at 760 px', async () => {
    // The columns as the tiles show them: how many tiles, with the gaps between them, span the grid.
    const columns = `const grid = document.querySelector('.grid');
      const gap = parseFloat(getComputedStyle(grid).columnGap);
      const tile = document.getElementById('add-tile').getBoundingClientRect().width;
      return Math.round((grid.getBoundingClientRect().width + gap) / (tile + gap));`;
    for (const [width, expected] of [
      [1351, 3],
      [1350, 2],
      [980, 3],
    ]) {
      await page.resize(width, 800);
      assert.equal(await app.execute(columns), expected, `${width} px`);
    }
    // At 980 px the tiles come first and the panels stand side by side under them.
    const boxes = await app.execute(`const box = (s) => document.querySelector(s).getBoundingClientRect();
      return { resources: box('.resources-panel'), network: box('.network-panel'), grid: box('.grid') };`);
    assert.equal(Math.round(boxes.resources.top), Math.round(boxes.network.top));
    assert.ok(boxes.network.left > boxes.resources.left);
    assert.ok(Math.min(boxes.resources.top, boxes.network.top) >= boxes.grid.bottom);

    // The window's minimum width equals the page's: the narrowest layout band is never reached.
    await app.setWindowRect({ width: 700, height: 800 });
    await app.waitFor('return innerWidth === 760;', { message: 'the window at its minimum width' });
    await app.afterFrames();
    assert.equal(await app.execute(columns), 3);
  });

  test('screenshots at 1100 x 760 and 1400 x 900', async () => {
    for (const [width, height] of [
      [1100, 760],
      [1400, 900],
    ]) {
      await page.resize(width, height);
      await app.execute(`document.getElementById('reset-background').click();`);
      // Two samples draw the sparklines; the entrance animations end well before.
      await app.waitFor(
        `return (document.getElementById('upload-chart').dataset.points || '').split(' ').length >= 3;`,
        {
          timeout: 4000,
          message: 'sparklines',
        },
      );
      await app.waitForAnimations();
      await app.execute(`document.querySelector('.toast')?.classList.remove('visible');`);
      await app.waitForAnimations();
      await app.screenshot(`page-${width}x${height}.png`);
    }
  });
});

describe('a corrupt dashboard file', () => {
  let app;
  let page;
  const CORRUPT = '{"items": [{"id": "x", "title": "Posta"';

  before(async () => {
    app = await startApp({ setup: (sandbox) => sandbox.writeDashboard(CORRUPT) });
    page = helpers(app);
  });

  after(async () => {
    await stopApp(app);
  });

  test('is reported at once, kept aside where the notice says, and replaced by the first change', async () => {
    await page.notice((text) => assert.match(text, /^Impossibile caricare la dashboard: ./), 'the load notice');
    const notice = await app.execute(`return document.querySelector('.toast.visible .toast-text').textContent;`);
    const where = readdirSync(app.sandbox.appDataDir).filter((name) => name.startsWith('dashboard.json.corrupt-'));
    assert.equal(where.length, 1);
    assert.ok(
      notice.endsWith(`; il file è stato messo da parte come ${join(app.sandbox.appDataDir, where[0])}`),
      notice,
    );
    assert.equal(await app.execute(`return document.querySelectorAll('.grid > .tile[data-id]').length;`), 0);
    assert.equal(app.sandbox.readDashboard(), CORRUPT, 'nothing is written before a change');

    await page.forgetNotice();
    await page.click('#reset-background');
    await page.notice((text) => assert.equal(text, 'Sfondo predefinito ripristinato'), 'the reset notice');
    assert.deepEqual(page.stored(), { items: [], background: null });
    const kept = readdirSync(app.sandbox.appDataDir).filter((name) => name.startsWith('dashboard.json.corrupt-'));
    assert.equal(kept.length, 1);
    assert.equal(readFileSync(join(app.sandbox.appDataDir, kept[0]), 'utf8'), CORRUPT);
  });
});
