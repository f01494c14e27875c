// Editing in the real web view: taking changes back (the notice's "Annulla", Ctrl+Z), stored
// values the page did not write, and dashboards at the nesting limit, each checked on disk.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, test } from 'node:test';

import { startApp as startHarnessApp, stopApp } from './harness.mjs';
import { KEY, pageOf } from './tile-page.mjs';

const startApp = (options) =>
  startHarnessApp({ ...options, env: { MESA_SHADER_CACHE_DISABLE: 'true', ...options?.env } });

const IDS = ['a', 'b', 'c'].map((c) => `${c.repeat(8)}-${c.repeat(4)}-4${c.repeat(3)}-8${c.repeat(3)}-${c.repeat(12)}`);
const record = (id, title, fields = {}) => ({
  id,
  title,
  target: `/opt/${title}`,
  kind: 'app',
  icon: 'star',
  ...fields,
});
const STORED = [record(IDS[0], 'Primo'), record(IDS[1], 'Secondo'), record(IDS[2], 'Terzo')];

let app;
let page;

// Starts on `dashboard`; returns the first notice when `notice` is asked for (it shows for a
// moment only, so it is read before the entrance is waited out).
async function start(dashboard, { notice = false } = {}) {
  app = await startApp({ setup: (sandbox) => sandbox.writeDashboard(dashboard) });
  page = pageOf(app);
  await app.waitFor(`return document.getElementById('add-tile') !== null;`);
  const shown = notice
    ? await app.waitFor(`return document.querySelector('.toast.visible .toast-text')?.textContent ?? null;`)
    : null;
  // Let the entrance finish, so that boxes are where they stay.
  await app.waitForAnimations();
  return shown;
}

afterEach(async () => {
  await stopApp(app);
  app = null;
});

const shownTitles = () =>
  app.execute(
    `return [...document.querySelectorAll('.grid > .tile[data-id]')].map((t) => t.querySelector('.tile-title').textContent);`,
  );
const storedTitles = () => page.stored().map((item) => item.title);
const keptAside = () =>
  readdirSync(app.sandbox.appDataDir).filter((name) => name.startsWith('dashboard.json.corrupt-'));

async function deleteThrough(selector) {
  await page.rightPress(selector);
  await page.forgetNotice();
  await page.click('#context [data-action="delete"]');
  await page.notice('Pulsante eliminato');
}

describe('taking a change back', () => {
  test('a deleted tile comes back through "Annulla" in the notice, on screen and on disk', async () => {
    await start({ items: STORED, background: null });
    await deleteThrough(`.tile[data-id="${IDS[1]}"]`);
    assert.deepEqual(storedTitles(), ['Primo', 'Terzo']);
    await page.click('.toast.visible .toast-action');
    await app.waitUntil(() => storedTitles().length === 3, { message: 'the undo on disk' });
    assert.deepEqual(await shownTitles(), ['Primo', 'Secondo', 'Terzo']);
    assert.deepEqual(page.stored(), STORED);
  });

  test('Ctrl+Z after a drag puts the old order back on disk; Ctrl+Y moves it again', async () => {
    await start({ items: STORED, background: null });
    const from = await page.box(`.tile[data-id="${IDS[0]}"]`);
    const last = await page.box(`.tile[data-id="${IDS[2]}"]`);
    const x = Math.round(last.left + last.width * 0.75);
    await page.forgetNotice();
    await page.mouse([
      { type: 'pointerMove', origin: 'viewport', x: from.x, y: from.y, duration: 0 },
      { type: 'pointerDown', button: 0 },
      { type: 'pointerMove', origin: 'viewport', x: from.x + 12, y: from.y, duration: 0 },
      { type: 'pointerMove', origin: 'viewport', x, y: last.y, duration: 0 },
      { type: 'pause', duration: 50 },
      { type: 'pointerUp', button: 0 },
    ]);
    await page.notice('Posizione salvata');
    assert.deepEqual(storedTitles(), ['Secondo', 'Terzo', 'Primo']);

    const chord = (letter) =>
      app.actions([
        {
          type: 'key',
          id: 'keyboard',
          actions: [
            { type: 'keyDown', value: KEY.control },
            { type: 'keyDown', value: letter },
            { type: 'keyUp', value: letter },
            { type: 'keyUp', value: KEY.control },
          ],
        },
      ]);
    await page.forgetNotice();
    await chord('z');
    await page.notice('Modifica annullata');
    assert.deepEqual(storedTitles(), ['Primo', 'Secondo', 'Terzo']);
    assert.deepEqual(await shownTitles(), ['Primo', 'Secondo', 'Terzo']);
    await page.forgetNotice();
    await chord('y');
    await page.notice('Modifica ripristinata');
    assert.deepEqual(storedTitles(), ['Secondo', 'Terzo', 'Primo']);
  });

  test('a name cut inside a surrogate pair is saved with U+FFFD, and later saves still work', async () => {
    await start({ items: [], background: null });
    await page.openEditorForNew();
    // What a paste of an emoji cut by the 36-character limit leaves in the field.
    await app.execute(`document.getElementById('item-title').value = 'Rotto \\uD83D';
      document.getElementById('item-target').value = '/usr/bin/true';`);
    await page.save('Pulsante aggiunto');
    assert.deepEqual(storedTitles(), ['Rotto \uFFFD']);
    await page.openEditorForNew();
    await page.type('#item-title', 'Dopo');
    await page.type('#item-target', '/usr/bin/false');
    await page.save('Pulsante aggiunto');
    assert.deepEqual(storedTitles(), ['Rotto \uFFFD', 'Dopo']);
  });
});

describe('stored values the page did not write', () => {
  const HOSTILE = { toString: 'non una funzione' };
  const cases = [
    {
      name: 'title, id and kind that are objects with a toString that is not a function',
      file: { items: [{ id: HOSTILE, title: HOSTILE, kind: HOSTILE, target: '/opt/x' }, STORED[1]], background: null },
      tiles: 2,
    },
    { name: 'a numeric id', file: { items: [{ ...STORED[0], id: 42 }, STORED[1]], background: null }, tiles: 2 },
    {
      name: 'two tiles with the same id',
      file: { items: [STORED[0], { ...STORED[1], id: IDS[0] }], background: null },
      tiles: 2,
    },
    {
      name: 'items that are an object',
      file: { items: { a: STORED[0] }, background: null },
      failure: /items are not a list/,
    },
    { name: 'a top level that is a list', file: [STORED[0]], failure: /top level is not an object/ },
  ];

  for (const c of cases) {
    test(c.name, async () => {
      const notice = await start(c.file, { notice: Boolean(c.failure) });
      const whole = await app.execute(`return {
        add: document.querySelectorAll('#add-tile').length,
        panels: document.querySelectorAll('.resources-panel .metric-card, .network-panel .metric-card').length,
        button: document.querySelectorAll('#add').length,
      };`);
      assert.deepEqual(whole, { add: 1, panels: 9, button: 1 });
      if (c.failure) {
        assert.match(notice, /^Impossibile caricare la dashboard: /);
        assert.match(notice, c.failure);
        assert.equal(app.sandbox.readDashboard(), JSON.stringify(c.file), 'nothing is written before a change');
        await page.openEditorForNew();
        await page.type('#item-title', 'Nuovo');
        await page.type('#item-target', '/usr/bin/true');
        await page.save('Pulsante aggiunto');
        assert.deepEqual(storedTitles(), ['Nuovo']);
        const kept = keptAside();
        assert.equal(kept.length, 1);
        assert.equal(readFileSync(join(app.sandbox.appDataDir, kept[0]), 'utf8'), JSON.stringify(c.file));
        return;
      }
      const ids = await app.execute(
        `return [...document.querySelectorAll('.grid > .tile[data-id]')].map((t) => t.dataset.id);`,
      );
      assert.equal(ids.length, c.tiles);
      assert.equal(new Set(ids).size, ids.length, 'every tile has an id of its own');
      // The second tile is the one deleted, whatever its stored id.
      await deleteThrough(`.tile[data-id="${ids[1]}"]`);
      const left = page.stored();
      assert.deepEqual(
        left.map((item) => item.id),
        [ids[0]],
      );
      assert.deepEqual(keptAside(), []);
    });
  }
});

test('a file nested to the limit loads and is saved back whole', async () => {
  // The file's object, the list, the record: 125 more levels reach the limit of 128.
  let deep = 'fondo';
  for (let i = 0; i < 125; i += 1) deep = [deep];
  const file = { items: [{ ...STORED[0], deep }, STORED[1]], background: null };
  await start(file);
  await deleteThrough(`.tile[data-id="${IDS[1]}"]`);
  assert.deepEqual(page.stored(), [{ ...STORED[0], deep }]);
});
