// "Versioni precedenti…" in the real window: versions kept on disk are listed with what changed
// from one to the next, one is previewed without touching the dashboard, and restored from there.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { startApp, stopApp } from './harness.mjs';
import { pageOf } from './tile-page.mjs';

const tile = (id, title) => ({
  id,
  title,
  target: `https://${id}.example.invalid/`,
  kind: 'url',
  icon: 'star',
});
const section = (id, title) => ({ id, kind: 'section', title });

// Oldest first, each a run of changes after the one before.
const KEPT = [
  ['dashboard-20261215T090000.000Z.json', [tile('a', 'Mail'), tile('b', 'Wiki')]],
  [
    'dashboard-20261215T100000.000Z.json',
    [
      tile('a', 'Mail'),
      tile('b', 'Wiki'),
      section('s', 'Casa'),
      tile('c', 'Router'),
      tile('d', 'NAS'),
      tile('e', 'Stampante'),
    ],
  ],
  [
    'dashboard-20261215T110000.000Z.json',
    [
      tile('b', 'Wiki'),
      tile('a', 'Posta'),
      section('s', 'Casa'),
      tile('c', 'Router'),
      tile('d', 'NAS'),
      tile('e', 'Stampante'),
    ],
  ],
];
const CURRENT = [tile('b', 'Wiki'), tile('a', 'Posta'), tile('f', 'Calendario')];

describe('earlier versions in the window', () => {
  let app;
  let page;
  before(async () => {
    app = await startApp({
      setup(sandbox) {
        sandbox.writeDashboard({ items: CURRENT, background: null });
        const backups = join(sandbox.appDataDir, 'backups');
        mkdirSync(backups, { recursive: true });
        for (const [name, items] of KEPT)
          writeFileSync(join(backups, name), JSON.stringify({ items, background: null }));
      },
    });
    page = pageOf(app);
  });
  after(async () => {
    await stopApp(app);
  });

  const texts = (selector) =>
    app.execute(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent);`, selector);

  test('each version says what changed from the one before; a preview shows its grid and restores it', async () => {
    await page.click('#menu-button');
    await app.waitFor(`return !document.getElementById('main-menu').hidden;`, { message: 'the menu' });
    await page.click('#main-menu [data-entry="versions"]');
    await app.waitFor(`return document.querySelectorAll('#versions-dialog .version-row').length === 3;`, {
      message: 'the three versions',
    });
    assert.deepEqual(await texts('#versions-dialog .version-changes'), [
      '1 spostato, «Posta» rinominato',
      '+3 pulsanti, +1 sezione',
      'La più vecchia conservata',
    ]);
    assert.deepEqual(await texts('#versions-dialog .version-tiles'), ['5 pulsanti', '5 pulsanti', '2 pulsanti']);

    // The preview of the middle one: its sections and tiles, laid out, and the dashboard untouched.
    await page.click('#versions-dialog .version-row:nth-child(2) .version-preview-open');
    await app.waitFor(`return !document.querySelector('#versions-dialog .version-preview').hidden;`, {
      message: 'the preview',
    });
    assert.deepEqual(await texts('#versions-dialog .version-preview-section'), ['Casa']);
    assert.deepEqual(await texts('#versions-dialog .version-preview-title'), [
      'Mail',
      'Wiki',
      'Router',
      'NAS',
      'Stampante',
    ]);
    const laidOut = await app.execute(
      `return [...document.querySelectorAll('#versions-dialog .version-preview-tile')].every((t) => {
         const r = t.getBoundingClientRect();
         return r.width > 40 && r.height > 16 && r.bottom <= innerHeight;
       });`,
    );
    assert.equal(laidOut, true);
    assert.deepEqual(
      page.stored().map((item) => item.title),
      CURRENT.map((item) => item.title),
    );
    await app.screenshot('versions-preview');

    await page.forgetNotice();
    await page.click('#versions-dialog .version-preview .version-restore');
    await page.notice('Versione precedente ripristinata');
    assert.deepEqual(page.stored(), KEPT[1][1]);
    assert.equal(await app.execute(`return document.getElementById('versions-dialog');`), null);
  });
});
