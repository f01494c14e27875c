// The dashboard's file shared with the world, driven through the page as a user drives it: changes
// another program writes into dashboard.json, a save over a change the page has not seen, export
// and import through the top bar's menu (the file dialogs answer from QUENZAR_TEST_DIALOG), and the
// restore of an earlier version.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { startApp, stopApp } from './harness.mjs';
import { KEY, pageOf } from './tile-page.mjs';

const RELOADED = 'Dashboard aggiornata da un altro programma';
const REFUSED = 'La dashboard è cambiata su disco ed è stata ricaricata';
const PIXEL =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';

const tile = (n, fields = {}) => ({
  id: `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`,
  title: `Accesso ${n}`,
  target: `https://example.invalid/${n}`,
  kind: 'url',
  icon: 'star',
  ...fields,
});

describe('the dashboard file and the world outside the window', () => {
  let app;
  let page;
  let file;

  // What another program does: a whole new file renamed over dashboard.json, as sync engines write.
  function writeFromOutside(dashboard) {
    writeFileSync(`${file}.other`, JSON.stringify(dashboard, null, 2));
    renameSync(`${file}.other`, file);
    return Date.now();
  }
  // Held tiles too: with the sections an import brings, rows far from the view leave the grid.
  const shownTitles = () =>
    app.execute(`return [...document.querySelectorAll('.grid .tile[data-id] .tile-title')].map((t) => t.textContent);`);
  // The tiles' titles, without the section headings among them.
  const storedTitles = () =>
    page
      .stored()
      .filter((item) => item.kind !== 'section')
      .map((item) => item.title);

  async function chooseFromMenu(entry) {
    await page.click('#menu-button');
    await app.waitFor(`return !document.getElementById('main-menu').hidden;`, { message: 'the menu' });
    await page.click(`#main-menu [data-entry="${entry}"]`);
  }

  async function addTile(title) {
    await page.openEditorForNew();
    await page.click('#modal-backdrop [data-kind="url"]');
    await page.type('#item-title', title);
    await page.type('#item-target', `https://example.invalid/${title.toLowerCase().replace(/\W+/g, '-')}`);
    await page.forgetNotice();
    await page.click('#save-item');
  }

  before(async () => {
    app = await startApp({
      env: { MESA_SHADER_CACHE_DISABLE: 'true' },
      setup(sandbox) {
        sandbox.writeDashboard({ items: [tile(1), tile(2)], background: null });
        file = sandbox.dashboardFile;
      },
    });
    page = pageOf(app);
  });
  after(async () => {
    await stopApp(app);
  });

  test('a tile written into dashboard.json by another program appears within a second, with the notice', async () => {
    // The page notes the moment the tile is there, on the same clock as the writer.
    await app.execute(`window.__seenAt = null;
      const look = () => {
        if ([...document.querySelectorAll('.tile-title')].some((t) => t.textContent === 'Da fuori')) window.__seenAt = Date.now();
        else setTimeout(look, 5);
      };
      look();`);
    const written = writeFromOutside({ items: [tile(1), tile(2), tile(3, { title: 'Da fuori' })], background: null });
    const seenAt = await app.waitFor('return window.__seenAt;', { timeout: 5000, message: 'the tile written outside' });
    await page.notice(RELOADED);
    console.log(`# the tile was shown ${seenAt - written} ms after the file was replaced`);
    assert.ok(seenAt - written <= 1000, `shown ${seenAt - written} ms after the change`);
    assert.deepEqual(await shownTitles(), ['Accesso 1', 'Accesso 2', 'Da fuori']);
  });

  test('a save over a change the page has not seen is refused; the page reloads and both changes survive', async () => {
    // The page does not hear of this change (as when it arrives between the watcher's looks).
    await app.execute(`window.__unheard = 0;
    window.addEventListener('quenzar:dashboard-changed', (event) => {
      if (!window.__deaf) return;
      window.__unheard += 1;
      event.stopImmediatePropagation();
    }, true); window.__deaf = true;`);
    writeFromOutside({
      items: [tile(1), tile(2), tile(3, { title: 'Da fuori' }), tile(4, { title: 'Loro' })],
      background: null,
    });
    await app.waitFor('return window.__unheard > 0;', { message: 'the change the page does not hear of' });
    assert.deepEqual(await shownTitles(), ['Accesso 1', 'Accesso 2', 'Da fuori']);

    await addTile('Mio');
    await page.notice(REFUSED);
    // The editor does not come back: the refused change waits for "Riapplica" instead.
    assert.equal(await app.execute(`return document.getElementById('modal-backdrop').hidden;`), true);
    assert.deepEqual(await shownTitles(), ['Accesso 1', 'Accesso 2', 'Da fuori', 'Loro']);
    assert.deepEqual(storedTitles(), ['Accesso 1', 'Accesso 2', 'Da fuori', 'Loro']);
    // The refused change is offered again with the notice, over the reloaded file.
    await page.click('.toast.visible .toast-action');
    await app.waitUntil(() => storedTitles().includes('Mio'), { message: 'the refused change saved again' });
    assert.deepEqual(storedTitles(), ['Accesso 1', 'Accesso 2', 'Da fuori', 'Loro', 'Mio']);
    assert.deepEqual(await shownTitles(), storedTitles());
    await app.execute('window.__deaf = false;');
  });

  test('an export imported into an emptied dashboard gives the same tiles and background', async () => {
    const exported = join(app.sandbox.files, 'mia-dashboard.json');
    const original = {
      items: [tile(1, { icon: PIXEL }), tile(2, { kind: 'document', target: '/home/me/Documenti' }), tile(3)],
      background: PIXEL,
    };
    writeFromOutside(original);
    await page.notice(RELOADED);

    app.sandbox.setDialogAnswers([exported]);
    await page.forgetNotice();
    await chooseFromMenu('export');
    await page.notice('Dashboard esportata in mia-dashboard.json');
    const text = JSON.parse(readFileSync(exported, 'utf8'));
    assert.equal(text.format, 'quenzar-dashboard');

    writeFromOutside({ items: [], background: null });
    await page.notice(RELOADED);
    assert.deepEqual(await shownTitles(), []);

    app.sandbox.setDialogAnswers([exported]);
    await page.forgetNotice();
    await chooseFromMenu('import');
    await app.waitFor(`return document.getElementById('import-replace') !== null;`, { message: 'the import choice' });
    await page.click('#import-replace');
    await page.notice('Dashboard sostituita: 3 pulsanti');
    assert.deepEqual(JSON.parse(app.sandbox.readDashboard()), original);
    assert.deepEqual(await shownTitles(), ['Accesso 1', 'Accesso 2', 'Accesso 3']);
  });

  test('a bookmarks file with folders and a YAML configuration of groups import as sections and tiles', async () => {
    const bookmarks = join(app.sandbox.files, 'bookmarks.html');
    writeFileSync(
      bookmarks,
      `<!DOCTYPE NETSCAPE-Bookmark-file-1>
<META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=UTF-8">
<TITLE>Bookmarks</TITLE><H1>Bookmarks</H1>
<DL><p>
  <DT><H3 PERSONAL_TOOLBAR_FOLDER="true">Barra dei segnalibri</H3>
  <DL><p>
    <DT><A HREF="https://jellyfin.casa.invalid/" ADD_DATE="1700000000">Jellyfin</A>
    <DT><A HREF="https://example.invalid/1">Già presente</A>
    <DT><H3>Lavoro</H3>
    <DL><p>
      <DT><A HREF="https://wiki.example.invalid/">Wiki</A>
      <DD>La wiki del gruppo
      <DT><H3>Progetti</H3>
      <DL><p>
        <DT><A HREF="https://git.example.invalid/">Git</A>
      </DL><p>
    </DL><p>
  </DL><p>
  <DT><H3>Svago</H3>
  <DL><p>
    <DT><A HREF="https://giochi.example.invalid/">Giochi</A>
  </DL><p>
  <DT><A HREF="https://giornale.example.invalid/">Il giornale</A>
</DL>`,
    );
    const yaml = join(app.sandbox.files, 'services.yaml');
    writeFileSync(
      yaml,
      `- Media:
    - Plex:
        href: http://127.0.0.2:9/web
        icon: plex.png
- Rete:
    - Router:
        href: http://127.0.0.3:9/
        description: il router di casa
- lavoro:
    - Documenti:
        href: https://docs.example.invalid/
`,
    );
    app.sandbox.setDialogAnswers([bookmarks, yaml]);
    for (const [summary, expected] of [
      ['6 pulsanti e 3 sezioni in bookmarks.html.', 'Importati 5 pulsanti e 3 sezioni'],
      ['3 pulsanti e 3 sezioni in services.yaml.', 'Importati 3 pulsanti e 2 sezioni'],
    ]) {
      await page.forgetNotice();
      await chooseFromMenu('import');
      await app.waitFor(`return document.getElementById('import-add') !== null;`, { message: 'the import choice' });
      assert.equal(
        await app.execute(`return document.querySelector('#import-dialog .modal-sub').textContent;`),
        summary,
      );
      await page.click('#import-add');
      await page.notice(expected);
    }
    // On disk: the tiles of no folder after the dashboard's own, then each folder and group as a
    // section; the YAML's "lavoro" joins the bookmarks' "Lavoro".
    const outline = page
      .stored()
      .map((record) => (record.kind === 'section' ? `§ ${record.title}` : `${record.title} <${record.target}>`));
    assert.deepEqual(outline.slice(3), [
      'Jellyfin <https://jellyfin.casa.invalid/>',
      'Il giornale <https://giornale.example.invalid/>',
      '§ Lavoro',
      'Wiki <https://wiki.example.invalid/>',
      'Documenti <https://docs.example.invalid/>',
      '§ Lavoro / Progetti',
      'Git <https://git.example.invalid/>',
      '§ Svago',
      'Giochi <https://giochi.example.invalid/>',
      '§ Media',
      'Plex <http://127.0.0.2:9/web>',
      '§ Rete',
      'Router <http://127.0.0.3:9/>',
    ]);
    const added = page.stored().slice(3);
    // Names found in the catalogue bring its icons; descriptions stay on the tile, shown under its name.
    assert.match(added[0].icon, /^\/service-icons\/.*\.(svg|png)$/);
    assert.match(added.find((record) => record.title === 'Plex').icon, /^\/service-icons\/.*\.(svg|png)$/);
    assert.equal(added.find((record) => record.title === 'Router').icon, 'globe');
    assert.equal(added.find((record) => record.title === 'Wiki').description, 'La wiki del gruppo');
    const router = added.find((record) => record.title === 'Router').id;
    assert.equal(
      await app.execute(`return document.querySelector('.grid > .tile[data-id="${router}"] .tile-type').textContent;`),
      'il router di casa',
    );
    assert.deepEqual(
      await app.execute(
        `return [...document.querySelectorAll('.grid > .grid-section .section-title')].map((t) => t.textContent);`,
      ),
      ['Lavoro', 'Lavoro / Progetti', 'Svago', 'Media', 'Rete'],
    );
  });

  test('malformed YAML is refused with a notice that names its line, and nothing changes', async () => {
    const broken = join(app.sandbox.files, 'broken.yml');
    writeFileSync(broken, '- Media:\n    - Plex:\n        href: http://plex.invalid\n      icon: [plex\n');
    const before = app.sandbox.readDashboard();
    app.sandbox.setDialogAnswers([broken]);
    await page.forgetNotice();
    await chooseFromMenu('import');
    const notice = await app.waitFor(`return document.querySelector('.toast.visible .toast-text')?.textContent;`);
    assert.match(notice, /^Importazione non riuscita: YAML non valido alla riga 5, colonna 1: /);
    assert.equal(await app.execute(`return document.getElementById('import-dialog');`), null);
    assert.equal(app.sandbox.readDashboard(), before);
  });

  test('an earlier version is restored from the list, as a change that undo takes back', async () => {
    const titlesBefore = storedTitles();
    await addTile('Ultimo');
    await page.notice('Pulsante aggiunto');
    await page.forgetNotice();
    await chooseFromMenu('versions');
    await app.waitFor(`return document.querySelectorAll('#versions-dialog .version-row').length > 0;`, {
      message: 'the list of versions',
    });
    // Newest first. Saves moments apart keep one version between them, so the newest is the
    // dashboard as it was before the latest run of changes, not before "Ultimo" alone.
    const backups = join(app.sandbox.appDataDir, 'backups');
    const newest = readdirSync(backups).sort().at(-1);
    const kept = JSON.parse(readFileSync(join(backups, newest), 'utf8'))
      .items.filter((item) => item.kind !== 'section')
      .map((item) => item.title);
    assert.notDeepEqual(kept, [...titlesBefore, 'Ultimo']);
    const tiles = await app.execute(
      `return [...document.querySelectorAll('#versions-dialog .version-tiles')].map((t) => t.textContent);`,
    );
    assert.equal(tiles[0], `${kept.length} pulsanti`);
    await page.click('#versions-dialog .version-row:first-child .version-restore');
    await page.notice('Versione precedente ripristinata');
    assert.deepEqual(storedTitles(), kept);
    assert.deepEqual(await shownTitles(), kept);

    await page.forgetNotice();
    await app.actions([
      {
        type: 'key',
        id: 'keyboard',
        actions: [
          { type: 'keyDown', value: KEY.control },
          { type: 'keyDown', value: 'z' },
          { type: 'keyUp', value: 'z' },
          { type: 'keyUp', value: KEY.control },
        ],
      },
    ]);
    await page.notice('Modifica annullata');
    assert.deepEqual(storedTitles(), [...titlesBefore, 'Ultimo']);
  });
});
