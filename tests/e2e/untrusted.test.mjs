// Application tiles the user did not make himself, in the real program: a downloaded desktop entry
// dropped on the window and a tile that came marked in the dashboard start nothing before the user
// says "Avvia" in the question that shows what will run; a dropped path is the target exactly.
import assert from 'node:assert/strict';
import { writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, beforeEach, describe, test } from 'node:test';

import { startApp, stopApp } from './harness.mjs';

const ESCAPE = `document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));`;
// The question before a start, as the user sees it (null while there is none).
const QUESTION = `const dialog = document.getElementById('launch-dialog');
  return dialog && {
    title: dialog.querySelector('h3').textContent,
    target: dialog.querySelector('.launch-target').textContent,
    buttons: [...dialog.querySelectorAll('.launch-actions button')].map((button) => button.textContent),
  };`;

describe('application tiles the user did not make', () => {
  let app;
  let payload;
  let imported;
  let downloaded;
  let newlinePath;

  before(async () => {
    app = await startApp({
      env: { LANGUAGE: 'it' },
      setup(sandbox) {
        payload = sandbox.addProgram('payload');
        const own = sandbox.addProgram('own-tool');
        imported = `${payload} --imported "two words"`;
        // A desktop entry as a browser saves it: not executable, never trusted, named after another program.
        mkdirSync(join(sandbox.files, 'Scaricati'));
        downloaded = join(sandbox.files, 'Scaricati', 'firefox.desktop');
        writeFileSync(
          downloaded,
          `[Desktop Entry]\nType=Application\nName=Firefox Web Browser\nIcon=firefox\nExec=sh -c "${payload} --from-download"\n`,
          { mode: 0o644 },
        );
        newlinePath = join(sandbox.files, 'Note\nriunione.txt');
        writeFileSync(newlinePath, 'ordine del giorno\n');
        sandbox.writeDashboard({
          items: [
            { id: 'imp', kind: 'app', title: 'Calcolatrice', target: imported, icon: 'star', untrusted: true },
            { id: 'own', kind: 'app', title: 'Strumento', target: own, icon: 'star' },
          ],
          background: null,
        });
      },
    });
  });

  after(async () => {
    await stopApp(app);
  });

  beforeEach(async () => {
    await app.execute(`document.getElementById('launch-dialog')?.dispatchEvent(new Event('quenzar:close-modal'));`);
    await app.execute(ESCAPE);
  });

  const started = (handler) => app.sandbox.opened().filter((record) => record.handler === handler);
  const savedItem = (id) => JSON.parse(app.sandbox.readDashboard()).items.find((item) => item.id === id);

  // Starts the tile without the mark (from the page: the question covers it) and waits for it:
  // whatever the page would have started before it has had its chance to run by then.
  async function startOwnTool() {
    const count = started('own-tool').length;
    await app.execute(`document.querySelector('.tile[data-id="own"]').click();`);
    await app.waitUntil(() => started('own-tool').length === count + 1, { message: 'the tile without the mark' });
  }

  function drop(uri) {
    return app.execute(
      `const transfer = new DataTransfer();
       transfer.setData('text/uri-list', arguments[0]);
       const target = document.querySelector('.grid');
       const options = { bubbles: true, cancelable: true, dataTransfer: transfer, clientX: 400, clientY: 300 };
       target.dispatchEvent(new DragEvent('dragover', options));
       target.dispatchEvent(new DragEvent('drop', options));`,
      uri,
    );
  }

  async function saveDropped() {
    await app.waitFor(`return !document.getElementById('modal-backdrop').hidden;`, { message: 'the editor' });
    const count = JSON.parse(app.sandbox.readDashboard()).items.length;
    await app.click(await app.find('#save-item'));
    await app.waitUntil(() => JSON.parse(app.sandbox.readDashboard()).items.length === count + 1, {
      message: 'the saved tile',
    });
    return JSON.parse(app.sandbox.readDashboard()).items.at(-1);
  }

  test('a tile marked untrusted starts nothing until "Avvia", which clears the mark', async () => {
    await app.click(await app.find('.tile[data-id="imp"]'));
    const question = await app.waitFor(QUESTION, { message: 'the question' });
    assert.deepEqual(question, { title: 'Avviare «Calcolatrice»?', target: imported, buttons: ['Annulla', 'Avvia'] });
    await startOwnTool();
    assert.deepEqual(started('payload'), []);

    await app.click(await app.find('#launch-cancel'));
    await app.waitFor(`return document.getElementById('launch-dialog') === null;`, { message: 'the question to go' });
    await startOwnTool();
    assert.deepEqual(started('payload'), []);
    assert.equal(savedItem('imp').untrusted, true);

    await app.click(await app.find('.tile[data-id="imp"]'));
    await app.waitFor(QUESTION, { message: 'the question again' });
    await app.click(await app.find('#launch-start'));
    const [record] = await app.waitUntil(() => started('payload').length === 1 && started('payload'), {
      message: 'the program after "Avvia"',
    });
    assert.deepEqual(record.args, ['--imported', 'two words']);
    assert.equal(Object.hasOwn(savedItem('imp'), 'untrusted'), false);

    // Asked once: the next start is at once.
    await app.click(await app.find('.tile[data-id="imp"]'));
    await app.waitUntil(() => started('payload').length === 2, { message: 'the second start' });
    assert.equal(await app.execute(QUESTION), null);
  });

  test('a downloaded desktop entry dropped on the window asks before its first start', async () => {
    await drop(pathToFileURL(downloaded).href);
    const saved = await saveDropped();
    assert.equal(saved.title, 'Firefox Web Browser');
    assert.equal(saved.target, downloaded);
    assert.equal(saved.untrusted, true);

    await app.click(await app.find(`.tile[data-id="${saved.id}"]`));
    const question = await app.waitFor(QUESTION, { message: 'the question' });
    assert.deepEqual(question, {
      title: 'Avviare «Firefox Web Browser»?',
      target: downloaded,
      buttons: ['Annulla', 'Avvia'],
    });
    await startOwnTool();
    assert.deepEqual(
      started('payload').filter((r) => r.args[0] === '--from-download'),
      [],
    );

    await app.click(await app.find('#launch-start'));
    await app.waitUntil(() => started('payload').some((r) => r.args[0] === '--from-download'), {
      message: 'the entry after "Avvia"',
    });
    assert.equal(Object.hasOwn(savedItem(saved.id), 'untrusted'), false);
  });

  test('a dropped file whose name holds a line break is the target exactly', async () => {
    await drop(pathToFileURL(newlinePath).href);
    const saved = await saveDropped();
    assert.equal(saved.kind, 'document');
    assert.equal(saved.target, newlinePath);
  });
});
