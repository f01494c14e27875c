// Tiles in the real web view, driven with real input through WebDriver: the editor, opening by kind,
// the context menu, the catalogue picker and drag reordering.
import assert from 'node:assert/strict';
import { mkdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { startApp as startHarnessApp, stopApp } from './harness.mjs';
import { KEY, pageOf } from './tile-page.mjs';

// Mesa's shader cache is written while the program exits and races the removal of the sandbox.
const startApp = (options) =>
  startHarnessApp({ ...options, env: { MESA_SHADER_CACHE_DISABLE: 'true', ...options?.env } });

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

function tileRecord(id, fields) {
  return { id, title: `Tile ${id}`, target: `/opt/${id}`, kind: 'app', icon: 'star', ...fields };
}

// The four ids used by the stored dashboards below; valid version-4 UUIDs like the page's own.
const IDS = ['a', 'b', 'c', 'd'].map(
  (c) => `${c.repeat(8)}-${c.repeat(4)}-4${c.repeat(3)}-8${c.repeat(3)}-${c.repeat(12)}`,
);

describe('tiles', () => {
  let app;
  let page;
  let files;

  before(async () => {
    app = await startApp({
      setup(sandbox) {
        files = sandbox.files;
        mkdirSync(join(files, 'Progetti'), { recursive: true });
        writeFileSync(join(files, 'note.txt'), 'appunti\n');
        sandbox.writeDashboard({ items: [], background: null });
      },
    });
    page = pageOf(app);
  });

  after(async () => {
    await stopApp(app);
  });

  test('a tile of each kind is added through the editor and stored', async () => {
    // An application, its folder chosen through the browse dialog.
    app.sandbox.setDialogAnswers([join(files, 'Progetti'), join(files, 'note.txt')]);
    await page.openEditorForNew();
    await app.waitFor(`return document.activeElement === document.getElementById('item-title');`);
    await page.type('#item-title', 'Progetti');
    await page.click('#browse');
    await app.waitFor(`return document.getElementById('item-target').value !== '';`);
    await page.click('.icon-choice[data-icon="folder"]');
    await page.save('Pulsante aggiunto');

    await page.openEditorForNew();
    await page.click('.kind-switch [data-kind="url"]');
    assert.equal(await app.execute(`return document.getElementById('browse').hidden;`), true);
    await page.type('#item-title', 'Esempio');
    await page.type('#item-target', '  https://example.invalid/percorso?q=1  ');
    await page.click('.icon-choice[data-icon="globe"]');
    await page.save('Pulsante aggiunto');

    await page.openEditorForNew();
    await page.click('.kind-switch [data-kind="document"]');
    await page.type('#item-title', 'Note');
    await page.click('#browse');
    await app.waitFor(`return document.getElementById('item-target').value !== '';`);
    await page.save('Pulsante aggiunto');

    // The document added with the default glyph takes the icon theme's picture of its type.
    await app.waitUntil(() => page.stored()[2]?.icon.startsWith('data:image/png;base64,'), {
      message: "the document's type icon",
    });
    const items = page.stored();
    assert.deepEqual(
      items.map(({ title, target, kind, icon }) => ({ title, target, kind, icon })),
      [
        { title: 'Progetti', target: join(files, 'Progetti'), kind: 'app', icon: 'folder' },
        { title: 'Esempio', target: 'https://example.invalid/percorso?q=1', kind: 'url', icon: 'globe' },
        { title: 'Note', target: join(files, 'note.txt'), kind: 'document', icon: items[2].icon },
      ],
    );
    for (const item of items) {
      assert.match(item.id, UUID_V4);
      assert.deepEqual(Object.keys(item).sort(), ['icon', 'id', 'kind', 'target', 'title']);
    }
    const shown = await app.execute(
      `return [...document.querySelectorAll('.tile[data-id]')].map((t) => t.querySelector('.tile-title').textContent);`,
    );
    assert.deepEqual(shown, ['Progetti', 'Esempio', 'Note']);
  });

  test('the name field takes at most 36 characters and empty texts are refused', async () => {
    await page.openEditorForNew();
    await page.type('#item-title', 'x'.repeat(40));
    assert.equal((await app.execute(`return document.getElementById('item-title').value;`)).length, 36);
    await page.type('#item-target', '   ');
    await page.forgetNotice();
    await page.click('#save-item');
    // The name holds 36 characters: only the target is marked, with what it lacks.
    await app.waitFor(
      `return document.getElementById('item-target-error').textContent === 'Inserisci una destinazione';`,
    );
    assert.equal(await app.execute(`return document.getElementById('item-title-error').hidden;`), true);
    assert.equal(await app.execute(`return document.getElementById('modal-backdrop').hidden;`), false);
    // A press on the darkened backdrop, outside the dialog box, closes it.
    await page.clickAt(5, 5);
    assert.equal(await app.execute(`return document.getElementById('modal-backdrop').hidden;`), true);
  });

  test('an application tile whose target is a folder reaches xdg-open with its exact target', async () => {
    const before = page.opened().length;
    await page.click('.tile[data-id]:nth-child(1)');
    const record = await app.waitUntil(() => page.opened()[before], { message: 'a recorded opening' });
    assert.deepEqual(record, { handler: 'xdg-open', args: [join(files, 'Progetti')] });
  });

  test('a web-link tile reaches the default browser', async () => {
    const before = page.opened().length;
    await page.click('.tile[data-id]:nth-child(2)');
    const record = await app.waitUntil(() => page.opened()[before], { message: 'a recorded opening' });
    assert.deepEqual(record, { handler: 'browser', args: ['https://example.invalid/percorso?q=1'] });
  });

  test('a document tile reaches its default application', async () => {
    const before = page.opened().length;
    await page.click('.tile[data-id]:nth-child(3)');
    const record = await app.waitUntil(() => page.opened()[before], { message: 'a recorded opening' });
    assert.equal(record.handler, 'documents');
    assert.match(record.args[0], /note\.txt$/);
  });
});

describe('tiles with a stored dashboard', () => {
  let app;
  let page;
  const stored = [
    // Programs on PATH, started directly: the first with an argument holding a space.
    tileRecord(IDS[0], { title: 'Primo', target: 'primo "run me"' }),
    tileRecord(IDS[1], { title: 'Secondo', kind: 'url', target: 'ftp://files.example.invalid/pub', icon: 'link' }),
    tileRecord(IDS[2], { title: 'Terzo', kind: 'document', target: '/tmp/terzo.pdf', icon: 'book' }),
    tileRecord(IDS[3], { title: 'Quarto', target: 'quarto' }),
  ];

  beforeEach(async () => {
    app = await startApp({
      setup(sandbox) {
        sandbox.addProgram('primo');
        sandbox.addProgram('quarto');
        sandbox.writeDashboard({ items: stored, background: null });
      },
    });
    page = pageOf(app);
    await app.waitFor(`return document.querySelectorAll('.tile[data-id]').length === 4;`);
    // Let the entrance animation finish, so that boxes are where they stay.
    await app.waitForAnimations();
  });

  afterEach(async () => {
    await stopApp(app);
  });

  const order = () => page.stored().map((item) => item.title);

  test('a refused web address says why and opens nothing', async () => {
    await page.click(`.tile[data-id="${IDS[1]}"]`);
    await page.notice('Impossibile aprire: Not allowed to open url ftp://files.example.invalid/pub');
    assert.deepEqual(page.opened(), []);
  });

  // Opened from the keyboard here: with the right button left down (rightPress), WebKitGTK's automation
  // also drops the Shift of typed capitals.
  test('editing through the context menu, opened from the keyboard, keeps the id and the position', async () => {
    await app.execute(`document.querySelector('.tile[data-id="${IDS[1]}"]').focus();`);
    await page.chord(KEY.shift, KEY.f10);
    await app.waitFor(`return !document.getElementById('context').hidden;`, { message: 'the context menu' });
    assert.equal(await app.execute(`return document.activeElement.dataset.action;`), 'icon');
    await page.keys([KEY.tab, KEY.enter]);
    assert.equal(await app.execute(`return document.getElementById('modal-title').textContent;`), 'Modifica pulsante');
    await page.click('.kind-switch [data-kind="url"]');
    await page.type('#item-title', 'Secondo nuovo');
    await page.type('#item-target', 'https://example.invalid/');
    await page.save('Pulsante aggiornato');
    const items = page.stored();
    assert.deepEqual(
      items.map((item) => item.id),
      IDS,
    );
    assert.deepEqual(items[1], {
      icon: 'link',
      id: IDS[1],
      kind: 'url',
      target: 'https://example.invalid/',
      title: 'Secondo nuovo',
    });
  });

  test('the change-icon action opens the editor with its own heading', async () => {
    await page.rightPress(`.tile[data-id="${IDS[2]}"]`);
    await page.click('#context [data-action="icon"]');
    assert.equal(await app.execute(`return document.getElementById('modal-title').textContent;`), 'Cambia icona');
    await page.click('.icon-choice[data-icon="heart"]');
    await page.save('Pulsante aggiornato');
    assert.equal(page.stored()[2].icon, 'heart');
  });

  test('deleting through the context menu saves and confirms', async () => {
    await page.rightPress(`.tile[data-id="${IDS[0]}"]`);
    await page.forgetNotice();
    await page.click('#context [data-action="delete"]');
    await page.notice('Pulsante eliminato');
    assert.deepEqual(order(), ['Secondo', 'Terzo', 'Quarto']);
    assert.equal(await app.execute(`return document.querySelectorAll('.tile[data-id]').length;`), 3);
  });

  test('dragging the first tile after the third stores the new order', async () => {
    const from = await page.box(`.tile[data-id="${IDS[0]}"]`);
    const third = await page.box(`.tile[data-id="${IDS[2]}"]`);
    // Right of the third tile's middle: after it, or before the fourth when that shares its row.
    const x = Math.round(third.left + third.width * 0.75);
    await page.forgetNotice();
    await page.mouse([
      { type: 'pointerMove', origin: 'viewport', x: from.x, y: from.y, duration: 0 },
      { type: 'pointerDown', button: 0 },
      { type: 'pointerMove', origin: 'viewport', x: from.x + 12, y: from.y, duration: 0 },
      {
        type: 'pointerMove',
        origin: 'viewport',
        x: Math.round((from.x + x) / 2),
        y: Math.round((from.y + third.y) / 2),
        duration: 0,
      },
      { type: 'pointerMove', origin: 'viewport', x, y: third.y, duration: 0 },
      { type: 'pause', duration: 50 },
    ]);
    const during = await app.execute(`return {
      dragging: document.querySelector('.tile.dragging')?.dataset.id ?? null,
      reordering: document.body.classList.contains('reordering'),
      marks: document.querySelectorAll('.drop-before, .drop-after').length,
    };`);
    assert.deepEqual(during, { dragging: IDS[0], reordering: true, marks: 1 });
    await page.mouse([{ type: 'pointerUp', button: 0 }]);
    await page.notice('Posizione salvata');
    assert.deepEqual(order(), ['Secondo', 'Terzo', 'Primo', 'Quarto']);
    // The click produced by the release opened nothing.
    assert.deepEqual(page.opened(), []);
  });

  test('a press moved by 7 px opens the tile; one moved by 8 px is a drag', async () => {
    const { x, y } = await page.box(`.tile[data-id="${IDS[0]}"]`);
    const saved = statSync(app.sandbox.dashboardFile).mtimeMs;
    const press = (dx) =>
      page.mouse([
        { type: 'pointerMove', origin: 'viewport', x, y, duration: 0 },
        { type: 'pointerDown', button: 0 },
        { type: 'pointerMove', origin: 'viewport', x: x + dx, y, duration: 0 },
        { type: 'pointerUp', button: 0 },
      ]);

    await press(7);
    const record = await app.waitUntil(() => page.opened()[0], { message: 'the tile to open' });
    assert.deepEqual(record, { handler: 'primo', args: ['run me'] });
    assert.equal(statSync(app.sandbox.dashboardFile).mtimeMs, saved, 'a click saves nothing');

    await page.forgetNotice();
    await press(8);
    await page.notice('Posizione salvata');
    assert.deepEqual(order(), ['Primo', 'Secondo', 'Terzo', 'Quarto']);
    await sleep(400);
    assert.equal(page.opened().length, 1, 'the release of a drag opens nothing');
  });

  test('tiles and editor controls are reached with Tab and operated with Enter', async () => {
    await app.execute(`window.__focused = [];
      document.addEventListener('focusin', (e) => window.__focused.push(e.target.id || e.target.dataset.id || e.target.dataset.kind || e.target.dataset.icon || e.target.dataset.serviceId || e.target.className));
      document.activeElement?.blur();
      document.getElementById('add').focus();`);
    // The CPU and memory cards open "Processi": they are on the way, in the panel before the grid.
    await page.keys(Array(7).fill(KEY.tab));
    assert.deepEqual(await app.execute(`return window.__focused;`), [
      'add',
      'cpu-card',
      'memory-card',
      ...IDS,
      'add-tile',
    ]);

    // Enter on the focused add tile opens the editor, which puts the focus in the name field.
    await page.keys([KEY.enter]);
    await app.waitFor(`return document.activeElement === document.getElementById('item-title');`);
    await page.keys([...'Da tastiera']);
    await app.execute(`window.__focused = [];`);
    // Backwards from the name field: the kind buttons (the section last), then the close button.
    await app.actions([
      {
        type: 'key',
        id: 'keyboard',
        actions: [
          { type: 'keyDown', value: KEY.shift },
          ...Array(6)
            .fill(null)
            .flatMap(() => [
              { type: 'keyDown', value: KEY.tab },
              { type: 'keyUp', value: KEY.tab },
            ]),
          { type: 'keyUp', value: KEY.shift },
        ],
      },
    ]);
    assert.deepEqual(await app.execute(`return window.__focused;`), [
      'section',
      'machine',
      'document',
      'url',
      'app',
      'modal-close',
    ]);
    await page.keys([KEY.tab, KEY.tab, KEY.tab, KEY.enter]);
    assert.equal(await app.execute(`return document.querySelector('.kind-switch .active').dataset.kind;`), 'document');

    // Forwards past the machine and section buttons and the name field to the target.
    await page.keys([KEY.tab, KEY.tab, KEY.tab, KEY.tab]);
    await page.keys([...'/tmp/da-tastiera.txt']);
    await app.execute(`window.__focused = [];`);
    await page.keys(Array(6).fill(KEY.tab));
    const reached = await app.execute(`return window.__focused;`);
    const firstService = await app.execute(
      `return document.querySelector('#service-picker .service-choice').dataset.serviceId;`,
    );
    assert.deepEqual(reached, ['browse', 'item-mac', 'service-search', firstService, 'star', 'save-item']);
    await page.forgetNotice();
    await page.keys([KEY.enter]);
    await page.notice('Pulsante aggiunto');
    assert.deepEqual(page.stored().at(-1), {
      icon: 'star',
      id: page.stored().at(-1).id,
      kind: 'document',
      target: '/tmp/da-tastiera.txt',
      title: 'Da tastiera',
    });

    // Enter on a focused tile opens it.
    await app.execute(`document.querySelector('.tile[data-id="${IDS[3]}"]').focus();`);
    await page.keys([KEY.enter]);
    const record = await app.waitUntil(() => page.opened()[0], { message: 'the tile to open' });
    assert.deepEqual(record, { handler: 'quarto', args: [] });
  });
});

describe('catalogue picker', () => {
  let app;
  let page;

  before(async () => {
    app = await startApp({ setup: (sandbox) => sandbox.writeDashboard({ items: [], background: null }) });
    page = pageOf(app);
  });

  after(async () => {
    await stopApp(app);
  });

  test('a search finds an entry, and choosing it makes a web link with its icon', async () => {
    await page.openEditorForNew();
    const count = await app.execute(`return document.querySelector('label[for="service-search"] span').textContent;`);
    assert.equal(count, '692');
    assert.equal(await app.execute(`return document.querySelectorAll('.service-choice').length;`), 60);

    await page.type('#service-search', ' PLEX ');
    await app.waitFor(`return [...document.querySelectorAll('.service-choice')].some((c) => c.title === 'Plex');`);
    const titles = await app.execute(`return [...document.querySelectorAll('.service-choice')].map((c) => c.title);`);
    assert.deepEqual(titles, ['Plex', 'Plex Requests']);

    await page.click('.service-choice[title="Plex"]');
    const editor = await app.execute(`return {
      name: document.getElementById('item-title').value,
      kind: document.querySelector('.kind-switch .active').dataset.kind,
      focused: document.activeElement.id,
      marked: [...document.querySelectorAll('#modal-backdrop .selected')].map((c) => c.title),
    };`);
    assert.deepEqual(editor, { name: 'Plex', kind: 'url', focused: 'item-target', marked: ['Plex'] });

    await page.keys([...'http://127.0.0.1:9/web']);
    await page.save('Pulsante aggiunto');
    const [item] = page.stored();
    assert.equal(item.kind, 'url');
    assert.match(item.icon, /^\/service-icons\/Plex\.(png|svg)$/);
    assert.equal(
      await app.execute(`return document.querySelector('.tile[data-id] .tile-icon img')?.getAttribute('src');`),
      item.icon,
    );
    const served = await app.executePromise(
      `const response = await fetch(args[0]); return { status: response.status, type: response.headers.get('content-type') };`,
      item.icon,
    );
    assert.equal(served.ok, true);
    assert.equal(served.value.status, 200);
    assert.match(served.value.type, /^image\//);
  });
});
