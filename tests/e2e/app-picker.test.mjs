// New tiles from the desktop in the real program: an installed application chosen in the editor, and
// links, files and application entries dropped on the window.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { after, before, beforeEach, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { startApp, stopApp } from './harness.mjs';

const ICON_SVG = `<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">
  <rect x="4" y="4" width="40" height="40" rx="8" fill="#2a7ab0"/><circle cx="24" cy="24" r="10" fill="#fff"/></svg>`;
const ENTRY = 'quenzar-test-recorder.desktop';
const STUCK_ENTRY = 'quenzar-test-stuck-icon.desktop';
const WINDOW_TITLE = 'Quenzar';
const dropTool = join(dirname(fileURLToPath(import.meta.url)), 'xdnd-drop.py');

// A desktop entry whose program records its start, with its icon in the user's hicolor folder; a
// document and a program to drop.
function installFiles(sandbox) {
  const recorder = sandbox.addProgram('record-entry');
  const applications = join(sandbox.data, 'applications');
  writeFileSync(
    join(applications, ENTRY),
    `[Desktop Entry]\nType=Application\nName=Recorder\nName[it]=Registratore di prova\nExec=${recorder} --from-entry %U\nIcon=quenzar-test-recorder\n`,
  );
  const icons = join(sandbox.data, 'icons', 'hicolor', 'scalable', 'apps');
  mkdirSync(icons, { recursive: true });
  writeFileSync(join(icons, 'quenzar-test-recorder.svg'), ICON_SVG);
  // Entries whose icon is a pipe: nothing may wait for it to be written (it never is).
  const pipe = join(sandbox.files, 'icona-bloccata.png');
  assert.equal(spawnSync('mkfifo', [pipe]).status, 0);
  writeFileSync(
    join(applications, STUCK_ENTRY),
    `[Desktop Entry]\nType=Application\nName=Icona bloccata\nExec=${recorder}\nIcon=${pipe}\n`,
  );
  writeFileSync(
    join(sandbox.files, 'Icona bloccata.desktop'),
    `[Desktop Entry]\nType=Application\nName=Icona bloccata\nExec=${recorder}\nIcon=${pipe}\n`,
  );
  writeFileSync(join(sandbox.files, 'Relazione annuale.2025.pdf'), '%PDF-1.4\n');
  mkdirSync(join(sandbox.files, 'Foto di casa'));
  // Leaves a mark if it is ever run.
  writeFileSync(join(sandbox.files, 'backup.sh'), `#!/bin/sh\ntouch '${join(sandbox.files, 'ran')}'\n`);
  chmodSync(join(sandbox.files, 'backup.sh'), 0o755);
}

// The editor as the user sees it.
const EDITOR_VALUES = `const backdrop = document.getElementById('modal-backdrop');
  return {
    open: !backdrop.hidden,
    heading: document.getElementById('modal-title').textContent,
    kind: backdrop.dataset.kind,
    title: document.getElementById('item-title').value,
    target: document.getElementById('item-target').value,
    icon: backdrop.dataset.icon,
  };`;

async function droppedEditorOf(app) {
  await app.waitFor(`return !document.getElementById('modal-backdrop').hidden;`, { message: 'the editor' });
  return app.execute(EDITOR_VALUES);
}

describe('new tiles from the desktop', () => {
  let app;

  before(async () => {
    app = await startApp({
      env: { LANGUAGE: 'it' },
      setup(sandbox) {
        installFiles(sandbox);
        sandbox.writeDashboard({ items: [], background: null });
      },
    });
  });

  after(async () => {
    await stopApp(app);
  });

  beforeEach(async () => {
    await app.execute(`document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));`);
  });

  test('an installed application chosen in the editor becomes a tile that starts it', async () => {
    await app.click(await app.find('#add'));
    const search = await app.find('#app-search');
    await app.waitFor(`return document.querySelector('.app-choice[data-app-id="${ENTRY}"]') !== null;`, {
      timeout: 15000,
      message: 'the installed applications',
    });
    // Listed, with the stand-in glyph for its icon.
    assert.deepEqual(
      await app.execute(`const choice = document.querySelector('.app-choice[data-app-id="${STUCK_ENTRY}"]');
        return [choice?.textContent ?? null, choice?.querySelector('img') ?? null];`),
      ['⌘Icona bloccata', null],
    );
    await app.sendKeys(search, 'registratore');
    await app.waitFor(
      `return [...document.querySelectorAll('#app-picker .app-choice')].map((c) => c.dataset.appId).join() === '${ENTRY}';`,
      { message: 'the search to leave the test entry only' },
    );
    const choice = await app.find(`.app-choice[data-app-id="${ENTRY}"]`);
    assert.equal(
      await app.execute(`return document.querySelector('.app-choice[data-app-id="${ENTRY}"]').textContent;`),
      'Registratore di prova',
    );
    assert.match(
      await app.execute(`return document.querySelector('.app-choice[data-app-id="${ENTRY}"] img').src;`),
      /^data:image\/png;base64,/,
    );
    await app.click(choice);
    const values = await app.execute(EDITOR_VALUES);
    assert.equal(values.title, 'Registratore di prova');
    assert.equal(values.target, ENTRY);
    assert.match(values.icon, /^data:image\/png;base64,/);
    assert.equal(
      await app.execute(`return document.querySelector('.app-choice.selected')?.dataset.appId ?? null;`),
      ENTRY,
    );
    await app.screenshot('app-picker-editor.png');

    await app.click(await app.find('#save-item'));
    await app.waitUntil(() => JSON.parse(app.sandbox.readDashboard()).items.length === 1, {
      message: 'the saved tile',
    });
    const [saved] = JSON.parse(app.sandbox.readDashboard()).items;
    assert.deepEqual(
      { title: saved.title, target: saved.target, kind: saved.kind, icon: saved.icon },
      { title: 'Registratore di prova', target: ENTRY, kind: 'app', icon: values.icon },
    );
    // The entrance animation ends before the click, so that it lands on the tile.
    await app.waitForAnimations();
    const before = app.sandbox.opened().length;
    await app.click(await app.find(`.tile[data-id="${saved.id}"]`));
    const record = await app.waitUntil(() => app.sandbox.opened()[before], { message: 'the entry to start' });
    assert.deepEqual(record, { handler: 'record-entry', args: ['--from-entry'] });
  });

  // A drop as the web view hands it over: the dragged data in text/uri-list (and the link's text where
  // a browser gives it), dispatched onto the grid.
  function drop(data) {
    return app.execute(
      `const transfer = new DataTransfer();
       for (const [type, value] of Object.entries(arguments[0])) transfer.setData(type, value);
       const target = document.querySelector('.grid');
       const options = { bubbles: true, cancelable: true, dataTransfer: transfer, clientX: 400, clientY: 300 };
       target.dispatchEvent(new DragEvent('dragenter', options));
       const over = new DragEvent('dragover', options);
       target.dispatchEvent(over);
       const dropped = new DragEvent('drop', options);
       target.dispatchEvent(dropped);
       return { accepted: over.defaultPrevented, handled: dropped.defaultPrevented };`,
      data,
    );
  }

  const droppedEditor = () => droppedEditorOf(app);

  test('a dropped link opens the editor for a new web link named after its host', async () => {
    const handled = await drop({ 'text/uri-list': 'https://wiki.example.invalid/start?x=1\r\n' });
    assert.deepEqual(handled, { accepted: true, handled: true });
    assert.deepEqual(await droppedEditor(), {
      open: true,
      heading: 'Nuovo pulsante',
      kind: 'url',
      title: 'wiki.example.invalid',
      target: 'https://wiki.example.invalid/start?x=1',
      icon: 'globe',
    });
    assert.match(await app.execute(`return location.href;`), /^quenzar:\/\/app\//);
  });

  test('a dropped file and folder open the editor for a new document named after them', async () => {
    const file = join(app.sandbox.files, 'Relazione annuale.2025.pdf');
    await drop({ 'text/uri-list': `${pathToFileURL(file).href}\r\n${pathToFileURL(app.sandbox.files).href}\r\n` });
    assert.deepEqual(await droppedEditor(), {
      open: true,
      heading: 'Nuovo pulsante',
      kind: 'document',
      title: 'Relazione annuale.2025',
      target: file,
      icon: 'book',
    });
    await app.execute(`document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));`);
    const folder = join(app.sandbox.files, 'Foto di casa');
    await drop({ 'text/uri-list': pathToFileURL(folder).href });
    const values = await droppedEditor();
    assert.deepEqual([values.kind, values.title, values.target], ['document', 'Foto di casa', folder]);
  });

  test('a dropped desktop entry becomes an application tile with its name and icon, and starts it', async () => {
    const entry = join(app.sandbox.data, 'applications', ENTRY);
    await drop({ 'text/uri-list': pathToFileURL(entry).href });
    const values = await droppedEditor();
    assert.deepEqual([values.kind, values.title, values.target], ['app', 'Registratore di prova', entry]);
    assert.match(values.icon, /^data:image\/png;base64,/);

    const count = JSON.parse(app.sandbox.readDashboard()).items.length;
    await app.click(await app.find('#save-item'));
    await app.waitUntil(() => JSON.parse(app.sandbox.readDashboard()).items.length === count + 1, {
      message: 'the saved tile',
    });
    const saved = JSON.parse(app.sandbox.readDashboard()).items.at(-1);
    await app.waitForAnimations();
    const before = app.sandbox.opened().length;
    await app.click(await app.find(`.tile[data-id="${saved.id}"]`));
    const record = await app.waitUntil(() => app.sandbox.opened()[before], { message: 'the entry to start' });
    assert.deepEqual(record, { handler: 'record-entry', args: ['--from-entry'] });
  });

  test('a dropped desktop entry whose icon is a pipe becomes an application tile without an icon', async () => {
    const entry = join(app.sandbox.files, 'Icona bloccata.desktop');
    await drop({ 'text/uri-list': pathToFileURL(entry).href });
    const values = await droppedEditor();
    assert.deepEqual([values.kind, values.title, values.target], ['app', 'Icona bloccata', entry]);
    assert.doesNotMatch(values.icon ?? '', /^data:/);
  });

  test('a dropped program becomes an application tile, and is not started by the drop', async () => {
    const program = join(app.sandbox.files, 'backup.sh');
    await drop({ 'text/uri-list': pathToFileURL(program).href });
    const values = await droppedEditor();
    assert.deepEqual(
      [values.kind, values.title, values.target, values.icon],
      ['app', 'backup.sh', program, 'terminal'],
    );
    await sleep(300);
    assert.equal(existsSync(join(app.sandbox.files, 'ran')), false);
  });
});

// A real drop from another X client, over XDND, onto the window: the page hears of it (WebKit shows
// it the type of a file's URI list, not the list: the window hands that over), and the web view
// loads nothing.
describe('a real drop on the window', () => {
  let app;

  before(async () => {
    app = await startApp({
      env: { LANGUAGE: 'it' },
      setup(sandbox) {
        installFiles(sandbox);
        sandbox.writeDashboard({ items: [], background: null });
      },
    });
    // What reaches the page, seen before its own handlers.
    await app.execute(`window.seenDrops = [];
      window.addEventListener('drop', (event) => {
        window.seenDrops.push({
          types: [...event.dataTransfer.types],
          uris: event.dataTransfer.getData('text/uri-list'),
        });
      }, true);`);
  });

  after(async () => {
    await stopApp(app);
  });

  function realDrop(uri, x, y) {
    const run = spawnSync('/usr/bin/python3', [dropTool, '--title', WINDOW_TITLE, '--x', x, '--y', y, uri], {
      encoding: 'utf8',
      timeout: 20000,
    });
    assert.equal(run.status, 0, run.stderr);
    return JSON.parse(run.stdout);
  }

  test('a dropped file reaches the page and opens the prefilled editor', async () => {
    const file = join(app.sandbox.files, 'Relazione annuale.2025.pdf');
    const href = pathToFileURL(file).href;
    const outcome = realDrop(href, '600', '420');
    assert.equal(outcome.accepted, true, JSON.stringify(outcome));
    assert.equal(outcome.finished, true, JSON.stringify(outcome));
    const values = await droppedEditorOf(app);
    assert.deepEqual([values.kind, values.title, values.target], ['document', 'Relazione annuale.2025', file]);
    const [seen] = await app.execute(`return window.seenDrops;`);
    assert.ok(seen.types.includes('text/uri-list'), JSON.stringify(seen));
    assert.match(await app.execute(`return location.href;`), /^quenzar:\/\/app\//);
  });

  test('a link dropped onto the open editor is refused: no tile, no page load, nothing opened', async () => {
    const before = app.sandbox.opened().length;
    const outcome = realDrop('https://example.invalid/', '600', '420');
    assert.equal(outcome.accepted, false, JSON.stringify(outcome));
    await sleep(500);
    assert.equal(app.sandbox.opened().length, before);
    assert.match(await app.execute(`return location.href;`), /^quenzar:\/\/app\//);
    const values = await app.execute(EDITOR_VALUES);
    assert.deepEqual([values.open, values.kind], [true, 'document']);
  });
});
