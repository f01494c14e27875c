// dashboard.json changed by another program while the window is open: the page is told through
// a window event, the program's own saves tell it nothing, and a save that would overwrite the
// unseen change is refused; a refused change waits through later outside changes. Also the
// earlier versions and the application-information commands.
import assert from 'node:assert/strict';
import { readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { APP_ID, startApp, stopApp } from './harness.mjs';
import { pageOf } from './tile-page.mjs';

const CHANGED_EVENT = 'quenzar:dashboard-changed';
const REFUSED = 'La dashboard è cambiata su disco ed è stata ricaricata';
const RELOADED = 'Dashboard aggiornata da un altro programma';

function tile(id) {
  return { id, title: `Tile ${id}`, target: `https://example.invalid/${id}`, kind: 'url', icon: 'star' };
}

describe('changes from outside', () => {
  let app;
  let file;
  before(async () => {
    app = await startApp({
      setup(sandbox) {
        file = join(sandbox.data, APP_ID, 'dashboard.json');
      },
    });
    // The page has loaded the dashboard once it is rendered; count the events from now on. The
    // page's own reload on the event is held off: these tests check the native side alone (the
    // page's part is in dashboard-files.test.mjs).
    await app.execute(`window.__changes = [];
      window.addEventListener(${JSON.stringify(CHANGED_EVENT)}, (event) => {
        window.__changes.push(performance.now());
        event.stopImmediatePropagation();
      }, true);`);
    const loaded = await app.invoke('load_dashboard', {});
    assert.equal(loaded.ok, true);
  });
  after(async () => {
    await stopApp(app);
  });

  test("the program's own saves raise no event", async () => {
    for (const ids of [['a'], ['a', 'b']]) {
      const saved = await app.invoke('save_dashboard', { items: ids.map(tile), background: null });
      assert.deepEqual(saved, { ok: true, value: null });
    }
    // Well past the watcher's settling delay.
    await sleep(1000);
    assert.deepEqual(await app.execute('return window.__changes;'), []);
  });

  test('a file renamed over dashboard.json reaches the page as an event, and an unseen change is never overwritten', async () => {
    const theirs = { background: null, items: [tile('a'), tile('b'), tile('from-elsewhere')] };
    const written = Date.now();
    writeFileSync(`${file}.sync-tmp`, JSON.stringify(theirs, null, 2));
    renameSync(`${file}.sync-tmp`, file);
    await app.waitFor('return window.__changes.length > 0;', { timeout: 3000, message: CHANGED_EVENT });
    console.log(`# ${CHANGED_EVENT} reached the page ${Date.now() - written} ms after the rename`);

    // The page's next save, made before it reloaded, is refused and the other change survives.
    const refused = await app.invoke('save_dashboard', { items: [tile('a'), tile('mine')], background: null });
    assert.deepEqual(refused, { ok: false, value: REFUSED });
    assert.deepEqual(JSON.parse(readFileSync(file, 'utf8')), theirs);

    // After reloading, the page saves both changes together.
    const reloaded = await app.invoke('load_dashboard', {});
    assert.deepEqual(
      reloaded.value.items.map((item) => item.id),
      ['a', 'b', 'from-elsewhere'],
    );
    const merged = [...reloaded.value.items, tile('mine')];
    assert.deepEqual(await app.invoke('save_dashboard', { items: merged, background: null }), {
      ok: true,
      value: null,
    });
    assert.deepEqual(
      JSON.parse(readFileSync(file, 'utf8')).items.map((item) => item.id),
      ['a', 'b', 'from-elsewhere', 'mine'],
    );
  });

  test('earlier versions are listed newest first and can be read back', async () => {
    const listed = await app.invoke('list_dashboard_versions', {});
    assert.equal(listed.ok, true);
    const versions = listed.value;
    // Kept by the program's saves: only the other program's file. The first save replaced no
    // file, [a] was replaced moments after it was written (one run of saves), and [a, b] was
    // replaced by the other program, not by a save.
    assert.deepEqual(
      versions.map((v) => v.tiles),
      [3],
    );
    for (const version of versions) {
      assert.match(version.name, /^dashboard-\d{8}T\d{6}\.\d{3}Z(-\d+)?\.json$/);
      assert.match(version.time, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    }
    const theirs = await app.invoke('read_dashboard_version', { name: versions[0].name });
    assert.deepEqual(
      theirs.value.items.map((item) => item.id),
      ['a', 'b', 'from-elsewhere'],
    );
    const outside = await app.invoke('read_dashboard_version', { name: '../dashboard.json' });
    assert.deepEqual(outside, { ok: false, value: 'Versione precedente non trovata' });
  });

  test('the application-information commands answer from the one version number', async () => {
    const answers = {};
    for (const what of ['name', 'version', 'identifier']) answers[what] = await app.invoke(`plugin:app|${what}`, {});
    const metainfo = readFileSync(
      new URL('../../config/it.quenzardashboard.app.metainfo.xml', import.meta.url),
      'utf8',
    );
    const release = /<release version="([^"]+)"/.exec(metainfo)[1];
    assert.deepEqual(answers, {
      name: { ok: true, value: 'Quenzar' },
      version: { ok: true, value: release },
      identifier: { ok: true, value: APP_ID },
    });
  });
});

describe('a refused change and later outside changes', () => {
  let app;
  let page;
  let file;
  before(async () => {
    app = await startApp({
      setup(sandbox) {
        sandbox.writeDashboard({ items: [tile('a')], background: null });
        file = sandbox.dashboardFile;
      },
    });
    page = pageOf(app);
  });
  after(async () => {
    await stopApp(app);
  });

  // Another program's write: a new file renamed over dashboard.json.
  function writeFromOutside(ids) {
    writeFileSync(`${file}.other`, JSON.stringify({ items: ids.map(tile), background: null }, null, 2));
    renameSync(`${file}.other`, file);
  }
  const storedIds = () => page.stored().map((item) => item.title.replace('Tile ', ''));
  const shownIds = () =>
    app.execute(
      `return [...document.querySelectorAll('.grid > .tile[data-id] .tile-title')].map((t) => t.textContent.replace('Tile ', ''));`,
    );
  const offered = () =>
    app.execute(`return document.querySelector('.toast.visible .toast-action')?.textContent ?? null;`);

  test('the refused change waits through two more outside writes; "Riapplica" puts both sides in the file', async () => {
    // The page does not hear of the first write before the user's change is saved.
    await app.execute(`window.addEventListener(${JSON.stringify(CHANGED_EVENT)}, (event) => {
      if (window.__deaf) event.stopImmediatePropagation();
    }, true); window.__deaf = true;`);
    writeFromOutside(['a', 'theirs1']);
    await page.openEditorForNew();
    await page.click('#modal-backdrop [data-kind="url"]');
    await page.type('#item-title', 'Tile mine');
    await page.type('#item-target', 'https://example.invalid/mine');
    await page.save(REFUSED);
    assert.equal(await offered(), 'Riapplica');
    await app.execute('window.__deaf = false;');

    // Two more writes, a moment apart, each heard and shown: the change still waits.
    for (const ids of [
      ['a', 'theirs1', 'theirs2'],
      ['a', 'theirs1', 'theirs2', 'theirs3'],
    ]) {
      await page.forgetNotice();
      writeFromOutside(ids);
      await app.waitUntil(async () => JSON.stringify(await shownIds()) === JSON.stringify(ids), {
        message: `the page showing ${ids.join(', ')}`,
      });
      await page.notice(RELOADED);
      assert.equal(await offered(), 'Riapplica');
    }

    await page.click('.toast.visible .toast-action');
    await app.waitUntil(() => storedIds().includes('mine'), { message: 'the waiting change saved' });
    assert.deepEqual(storedIds(), ['a', 'theirs1', 'theirs2', 'theirs3', 'mine']);
    assert.deepEqual(await shownIds(), storedIds());
  });
});
