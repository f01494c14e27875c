// The keyboard in the real web view, with real key input through WebDriver: type to launch (tiles and
// installed applications), the arrow keys between tiles, Delete and the focus after it, Ctrl+N, the
// editor's tab stops and Enter, the context menu's arrow keys.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { startApp, stopApp } from './harness.mjs';
import { KEY, pageOf } from './tile-page.mjs';

const IDS = ['a', 'b', 'c', 'd', 'e'].map(
  (c) => `${c.repeat(8)}-${c.repeat(4)}-4${c.repeat(3)}-8${c.repeat(3)}-${c.repeat(12)}`,
);

// The tiles shown, in the order the eye reads them (rows from the top, left to right).
// The shown tiles in reading order, by their places in the layout: the offsets leave out a hover's
// lift, which would put a tile under a resting pointer ahead of the others in its row.
// The launcher's web searches are not the dashboard's tiles.
const SHOWN = `return [...document.querySelectorAll('.grid > .tile:not(.launcher-web)')]
  .filter((tile) => getComputedStyle(tile).display !== 'none')
  .sort((a, b) => a.offsetTop - b.offsetTop || a.offsetLeft - b.offsetLeft)
  .map((tile) => tile.querySelector('.tile-title').textContent);`;

const FOCUSED = `const el = document.activeElement;
  return el?.id || el?.dataset?.id || el?.dataset?.action || el?.tagName;`;

describe('the keyboard', () => {
  let app;
  let page;

  before(async () => {
    app = await startApp({
      env: { MESA_SHADER_CACHE_DISABLE: 'true' },
      setup(sandbox) {
        const terminal = sandbox.addProgram('record-terminal');
        const filter = sandbox.addProgram('record-filter');
        const entry = sandbox.addProgram('record-entry');
        writeFileSync(
          join(sandbox.data, 'applications', 'quenzar-test-sismografo.desktop'),
          `[Desktop Entry]\nType=Application\nName=Sismografo\nExec=${entry} --from-entry\n`,
        );
        sandbox.writeDashboard({
          items: [
            { id: IDS[0], title: 'Terminale', target: terminal, kind: 'app', icon: 'terminal' },
            { id: IDS[1], title: 'Posta', target: 'https://mail.example.invalid/', kind: 'url', icon: 'mail' },
            { id: IDS[2], title: 'Calcolatrice', target: '/usr/bin/true', kind: 'app', icon: 'chart' },
            { id: IDS[3], title: 'Filtro esterno', target: filter, kind: 'app', icon: 'bolt' },
          ],
          background: null,
        });
      },
    });
    page = pageOf(app);
    await app.setWindowRect({ width: 1400, height: 900 });
  });

  after(async () => {
    await stopApp(app);
  });

  const launcherOpen = () => app.execute(`return !document.getElementById('launcher-box').hidden;`);
  const blur = () => app.execute(`document.activeElement?.blur();`);

  test('typing with nothing focused opens the launcher; the arrows and Enter start the highlighted tile', async () => {
    await blur();
    await page.keys([...'ter']);
    assert.equal(await launcherOpen(), true);
    assert.equal(await app.execute(`return document.getElementById('launcher').value;`), 'ter');
    assert.equal(await app.execute(FOCUSED), 'launcher');
    // The start of a word fits better than the inside of one.
    assert.deepEqual(await app.execute(SHOWN), ['Terminale', 'Filtro esterno']);
    assert.equal(await app.execute(`return document.querySelector('.launcher-current').dataset.id;`), IDS[0]);

    await page.keys([KEY.down]);
    assert.equal(await app.execute(`return document.querySelector('.launcher-current').dataset.id;`), IDS[3]);
    await page.keys([KEY.enter]);
    const started = await app.waitUntil(() => page.opened().find((call) => call.handler === 'record-filter'), {
      message: 'the highlighted tile to start',
    });
    assert.deepEqual(started.args, []);
    assert.equal(page.opened().length, 1, 'only the highlighted tile starts');
    assert.equal(await launcherOpen(), false);
    assert.deepEqual(await app.execute(SHOWN), [
      'Terminale',
      'Posta',
      'Calcolatrice',
      'Filtro esterno',
      'Aggiungi accesso',
    ]);
  });

  test('Escape closes the launcher, shows every tile again and gives the focus back', async () => {
    await app.execute(`document.querySelector('.tile[data-id="${IDS[2]}"]').focus();`);
    await page.keys([...'POS']);
    assert.deepEqual(await app.execute(SHOWN), ['Posta']);
    await page.keys([KEY.escape]);
    assert.equal(await launcherOpen(), false);
    assert.equal(await app.execute(`return document.getElementById('launcher').value;`), '');
    assert.deepEqual(await app.execute(SHOWN), [
      'Terminale',
      'Posta',
      'Calcolatrice',
      'Filtro esterno',
      'Aggiungi accesso',
    ]);
    assert.equal(await app.execute(FOCUSED), IDS[2]);
  });

  test('Ctrl+K and "/" open it empty; a typo still finds the tile; emptying the field closes it', async () => {
    await blur();
    await page.chord(KEY.control, 'k');
    assert.equal(await launcherOpen(), true);
    assert.equal(await app.execute(`return document.getElementById('launcher').value;`), '');
    await page.keys([...'calcolatrce']);
    assert.deepEqual(await app.execute(SHOWN), ['Calcolatrice']);
    await page.keys(Array(11).fill(KEY.backspace));
    assert.equal(await launcherOpen(), false);
    assert.equal((await app.execute(SHOWN)).length, 5);

    await blur();
    await page.keys(['/']);
    assert.equal(await launcherOpen(), true);
    assert.equal(await app.execute(`return document.getElementById('launcher').value;`), '');
    await page.keys([...'zzzz']);
    assert.deepEqual(await app.execute(SHOWN), []);
    assert.equal(
      await app.execute(`return document.getElementById('launcher-status').textContent;`),
      'Nessun risultato',
    );
    await page.keys([KEY.escape]);
  });

  test('an installed application that is no tile yet follows the tiles; Enter starts it, "+" adds it', async () => {
    await blur();
    await page.keys([...'sismo']);
    await app.waitFor(
      `return document.querySelector('.launcher-app[data-app-id="quenzar-test-sismografo.desktop"]') !== null;`,
      {
        message: 'the installed application among the results',
      },
    );
    assert.deepEqual(await app.execute(SHOWN), ['Sismografo']);
    await page.keys([KEY.enter]);
    const started = await app.waitUntil(() => page.opened().find((call) => call.handler === 'record-entry'), {
      message: 'the application to start',
    });
    assert.deepEqual(started.args, ['--from-entry']);
    assert.equal(await launcherOpen(), false);

    await blur();
    await page.keys([...'sismo']);
    await app.waitFor(`return document.querySelector('.launcher-app') !== null;`);
    await page.forgetNotice();
    await page.click('.launcher-app .launcher-add');
    await page.notice('Pulsante aggiunto');
    const added = page.stored().at(-1);
    assert.deepEqual(
      { title: added.title, target: added.target, kind: added.kind },
      { title: 'Sismografo', target: 'quenzar-test-sismografo.desktop', kind: 'app' },
    );
    // Now a tile, it is found as one and no longer offered as an application.
    await app.waitFor(`return document.querySelector('.launcher-app') === null;`);
    assert.equal(await app.execute(`return document.querySelector('.launcher-current').dataset.id;`), added.id);
    await page.keys([KEY.escape]);
  });

  test('arrow keys move between tiles in grid order; Delete deletes and the focus moves on', async () => {
    await app.execute(`document.querySelector('.tile[data-id="${IDS[0]}"]').focus();`);
    const columns = await app.execute(`const tiles = [...document.querySelectorAll('.grid > .tile')];
      return tiles.filter((t) => t.offsetTop === tiles[0].offsetTop).length;`);
    assert.ok(columns >= 2 && columns < 6, `columns: ${columns}`);
    const order = await app.execute(
      `return [...document.querySelectorAll('.grid > .tile')].map((t) => t.dataset.id || t.id);`,
    );
    await page.keys([KEY.right]);
    assert.equal(await app.execute(FOCUSED), order[1]);
    await page.keys([KEY.down]);
    assert.equal(await app.execute(FOCUSED), order[1 + columns]);
    await page.keys([KEY.up, KEY.left]);
    assert.equal(await app.execute(FOCUSED), order[0]);

    // The next tile takes the focus; after the last tile, the one before it.
    await page.forgetNotice();
    await page.keys([KEY.delete]);
    await page.notice('Pulsante eliminato');
    assert.equal(await app.execute(FOCUSED), order[1]);
    assert.equal(
      page.stored().some((item) => item.id === order[0]),
      false,
    );
    const last = page.stored().at(-1).id;
    await app.execute(`document.querySelector('.tile[data-id="${last}"]').focus();`);
    await page.forgetNotice();
    await page.keys([KEY.delete]);
    await page.notice('Pulsante eliminato');
    assert.equal(await app.execute(FOCUSED), page.stored().at(-1).id);
    // Both deletes are taken back.
    await page.chord(KEY.control, 'z');
    await page.chord(KEY.control, 'z');
    await app.waitUntil(() => page.stored().length === 5, { message: 'the deletes to be undone' });
  });

  test('the context menu moves between its actions with Up and Down', async () => {
    await app.execute(`document.querySelector('.tile[data-id="${IDS[1]}"]').focus();`);
    await page.chord(KEY.shift, KEY.f10);
    await app.waitFor(`return !document.getElementById('context').hidden;`, { message: 'the context menu' });
    assert.equal(await app.execute(FOCUSED), 'icon');
    await page.keys([KEY.down]);
    assert.equal(await app.execute(FOCUSED), 'edit');
    await page.keys([KEY.down]);
    assert.equal(await app.execute(FOCUSED), 'delete');
    await page.keys([KEY.down]);
    assert.equal(await app.execute(FOCUSED), 'icon');
    await page.keys([KEY.up]);
    assert.equal(await app.execute(FOCUSED), 'delete');
    await page.keys([KEY.escape]);
    assert.equal(await app.execute(FOCUSED), IDS[1]);
  });

  test('Ctrl+N opens the editor; Tab reaches save from the name in a few presses; Enter saves', async () => {
    await blur();
    await page.chord(KEY.control, 'n');
    await app.waitFor(`return document.activeElement === document.getElementById('item-title');`, {
      message: 'the editor, focus in the name',
    });
    assert.equal(await app.execute(`return document.getElementById('modal-title').textContent;`), 'Nuovo pulsante');
    // The application kind shows every group: installed applications, catalogue, icons.
    await app.waitFor(`return document.querySelector('#app-picker .app-choice') !== null;`, {
      message: 'the installed applications',
    });
    await app.execute(`window.__focused = [];
      document.addEventListener('focusin', (e) => window.__focused.push(e.target.id || e.target.className.split(' ')[0]));`);
    let presses = 0;
    while (presses < 30 && (await app.execute(`return document.activeElement.id;`)) !== 'save-item') {
      await page.keys([KEY.tab]);
      presses += 1;
    }
    assert.ok(presses <= 10, `${presses} presses: ${(await app.execute(`return window.__focused;`)).join(' ')}`);
    assert.deepEqual(await app.execute(`return window.__focused;`), [
      'item-target',
      'browse',
      'item-mac',
      'app-search',
      'app-choice',
      'service-search',
      'service-choice',
      'icon-choice',
      'save-item',
    ]);

    // Arrow keys inside a group move among its choices, and Tab leaves the group at once.
    const icons = await app.execute(
      `return [...document.querySelectorAll('#icon-picker .icon-choice')].map((c) => c.dataset.icon ?? c.id);`,
    );
    const stop = await app.execute(`const stop = document.querySelector('#icon-picker [tabindex="0"]');
      stop.focus();
      return stop.dataset.icon;`);
    await page.keys([KEY.left, KEY.left]);
    const icon = await app.execute(`return document.activeElement.dataset.icon;`);
    assert.equal(icon, icons[icons.indexOf(stop) - 2]);
    await page.keys([KEY.enter, KEY.tab]);
    assert.equal(await app.execute(`return document.activeElement.id;`), 'save-item');

    // Enter in the name field saves as the button does.
    await app.execute(`document.getElementById('item-title').focus();`);
    await page.forgetNotice();
    await page.keys([...'Da tastiera', KEY.tab, ...'/usr/bin/true', KEY.enter]);
    await page.notice('Pulsante aggiunto');
    assert.equal(await app.execute(`return document.getElementById('modal-backdrop').hidden;`), true);
    const saved = page.stored().at(-1);
    assert.deepEqual(
      { title: saved.title, target: saved.target, kind: saved.kind, icon: saved.icon },
      { title: 'Da tastiera', target: '/usr/bin/true', kind: 'app', icon },
    );
  });
});
