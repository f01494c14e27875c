// Installed applications and app tiles in the real program: list_applications from the page, and tiles
// that start a desktop entry, a program or nothing at all.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { startApp, stopApp } from './harness.mjs';

const IDS = ['a', 'b'].map((c) => `${c.repeat(8)}-${c.repeat(4)}-4${c.repeat(3)}-8${c.repeat(3)}-${c.repeat(12)}`);

const ICON_SVG = `<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">
  <rect x="4" y="4" width="40" height="40" rx="8" fill="#2a7ab0"/><circle cx="24" cy="24" r="10" fill="#fff"/></svg>`;

const LONG_NAME = `Lunghissimo ${'x'.repeat(300)}`;

// A desktop entry whose program records its start, with its icon in the user's hicolor folder, and one
// entry kept out of menus.
function installApplications(sandbox) {
  const recorder = sandbox.addProgram('record-entry');
  const applications = join(sandbox.data, 'applications');
  writeFileSync(
    join(applications, 'quenzar-test-recorder.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recorder\nName[it]=Registratore di prova\nExec=${recorder} --from-entry %U\nIcon=quenzar-test-recorder\n`,
  );
  writeFileSync(
    join(applications, 'quenzar-test-hidden.desktop'),
    `[Desktop Entry]\nType=Application\nName=Nascosta\nExec=${recorder} --hidden\nNoDisplay=true\n`,
  );
  // Names that must arrive exactly as written: a long plain one, and one with quotes, a backslash
  // and accents.
  writeFileSync(
    join(applications, 'quenzar-test-long.desktop'),
    `[Desktop Entry]\nType=Application\nName=${LONG_NAME}\nExec=${recorder} --long\nIcon=quenzar-test-recorder\n`,
  );
  writeFileSync(
    join(applications, 'quenzar-test-quoted.desktop'),
    `[Desktop Entry]\nType=Application\nName=Citazione "doppia" \\\\ e àccenti\nExec=${recorder} --quoted\n`,
  );
  const icons = join(sandbox.data, 'icons', 'hicolor', 'scalable', 'apps');
  mkdirSync(icons, { recursive: true });
  writeFileSync(join(icons, 'quenzar-test-recorder.svg'), ICON_SVG);
}

function pngSize(dataUrl) {
  const bytes = Buffer.from(dataUrl.slice('data:image/png;base64,'.length), 'base64');
  assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

describe('installed applications and app tiles', () => {
  let app;

  before(async () => {
    app = await startApp({
      // Names in the user's language: Italian here.
      env: { LANGUAGE: 'it' },
      setup(sandbox) {
        installApplications(sandbox);
        sandbox.writeDashboard({
          items: [
            { id: IDS[0], title: 'Registratore', target: 'quenzar-test-recorder', kind: 'app', icon: 'star' },
            { id: IDS[1], title: 'Assente', target: 'quenzar-nessun-programma --x', kind: 'app', icon: 'star' },
          ],
          background: null,
        });
      },
    });
    await app.waitFor(`return document.querySelectorAll('.tile[data-id]').length === 2;`);
    // Let the entrance animation finish, so that clicks land where the tiles stay.
    await app.waitForAnimations();
  });

  after(async () => {
    await stopApp(app);
  });

  test('list_applications lists the shown entries by name, with their icons as 64 px PNG data URLs', async () => {
    const answer = await app.invoke('list_applications', {});
    assert.equal(answer.ok, true, JSON.stringify(answer.value));
    const list = answer.value;
    const ours = list.find((item) => item.id === 'quenzar-test-recorder.desktop');
    assert.ok(ours, 'the test entry is listed');
    assert.equal(ours.name, 'Registratore di prova');
    assert.match(ours.icon, /^data:image\/png;base64,[A-Za-z0-9+/]+=*$/);
    assert.deepEqual(pngSize(ours.icon), { width: 64, height: 64 });
    // Entries kept out of menus: ours and the harness's default handlers.
    const ids = list.map((item) => item.id);
    for (const hidden of [
      'quenzar-test-hidden.desktop',
      'quenzar-test-browser.desktop',
      'quenzar-test-documents.desktop',
    ]) {
      assert.ok(!ids.includes(hidden), `${hidden} is left out`);
    }
    for (const item of list) {
      assert.deepEqual(Object.keys(item).sort(), ['executable', 'icon', 'id', 'name']);
      assert.ok(item.icon === null || item.icon.startsWith('data:image/png;base64,'), item.id);
    }
    const names = list.map((item) => item.name.toLocaleLowerCase());
    assert.deepEqual(
      names,
      [...names].sort((a, b) => a.localeCompare(b, undefined, { sensitivity: 'base' }) || a.localeCompare(b)),
    );

    // Asked again, the same list.
    const again = await app.invoke('list_applications', {});
    assert.deepEqual(again, answer);
  });

  test('the list arrives as written: long and escaped names, icons that decode to the drawn pixels', async () => {
    const answer = await app.invoke('list_applications', {});
    assert.equal(answer.ok, true, JSON.stringify(answer.value));
    const byId = new Map(answer.value.map((item) => [item.id, item]));
    assert.equal(byId.get('quenzar-test-long.desktop').name, LONG_NAME);
    assert.equal(byId.get('quenzar-test-quoted.desktop').name, 'Citazione "doppia" \\ e àccenti');
    assert.equal(byId.get('quenzar-test-quoted.desktop').icon, null);
    const icon = byId.get('quenzar-test-recorder.desktop').icon;
    assert.equal(byId.get('quenzar-test-long.desktop').icon, icon);

    // Drawn by the web view: outside the rounded square, on the square, on the white circle.
    const pixels = await app.executePromise(
      `const picture = new Image();
       picture.src = args[0];
       await picture.decode();
       const canvas = document.createElement('canvas');
       canvas.width = picture.naturalWidth;
       canvas.height = picture.naturalHeight;
       const context = canvas.getContext('2d');
       context.drawImage(picture, 0, 0);
       const at = (x, y) => [...context.getImageData(x, y, 1, 1).data];
       return { size: [canvas.width, canvas.height], corner: at(1, 1), square: at(10, 32), circle: at(32, 32) };`,
      icon,
    );
    assert.equal(pixels.ok, true, JSON.stringify(pixels.value));
    assert.deepEqual(pixels.value.size, [64, 64]);
    assert.equal(pixels.value.corner[3], 0);
    for (const [seen, expected] of [
      [pixels.value.square, [0x2a, 0x7a, 0xb0, 255]],
      [pixels.value.circle, [255, 255, 255, 255]],
    ]) {
      seen.forEach((value, i) => assert.ok(Math.abs(value - expected[i]) <= 1, `${seen} against ${expected}`));
    }
  });

  test('a tile whose target is a desktop id starts the entry’s program', async () => {
    await app.click(await app.find(`.tile[data-id="${IDS[0]}"]`));
    const record = await app.waitUntil(() => app.sandbox.opened()[0], { message: 'the entry to start' });
    assert.deepEqual(record, { handler: 'record-entry', args: ['--from-entry'] });
  });

  test('a tile whose target names no program says so and starts nothing', async () => {
    const before = app.sandbox.opened().length;
    await app.click(await app.find(`.tile[data-id="${IDS[1]}"]`));
    await app.waitFor(
      `const toast = document.querySelector('.toast.visible');
       return toast && toast.textContent === 'Impossibile aprire: Programma non trovato: quenzar-nessun-programma --x';`,
      { message: 'the notice' },
    );
    // The notice is the answer to the one start the click asked for: nothing was started before it.
    assert.equal(app.sandbox.opened().length, before);
  });
});
