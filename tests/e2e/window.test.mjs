// The window remembers its size across starts: the first start opens at 1100 x 760, a resized
// window reopens at its new size, from the file kept in the configuration folder.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, test } from 'node:test';

import { APP_ID, startApp, stopApp } from './harness.mjs';

const stateFile = (sandbox) => join(sandbox.config, APP_ID, 'window.ini');
const innerSize = (app) => app.execute('return [window.innerWidth, window.innerHeight];');

describe('remembered window', () => {
  let app;
  afterEach(async () => {
    await stopApp(app);
    app = undefined;
  });

  test('a resized window reopens at its new size', async () => {
    app = await startApp();
    assert.deepEqual(await innerSize(app), [1100, 760]);
    assert.equal(existsSync(stateFile(app.sandbox)), false, 'nothing is written before the window changes');

    await app.setWindowRect({ width: 900, height: 650 });
    await app.waitFor('return window.innerWidth === 900 && window.innerHeight === 650;');
    const kept = await app.waitUntil(
      () => existsSync(stateFile(app.sandbox)) && readFileSync(stateFile(app.sandbox), 'utf8'),
      { message: 'the kept window state' },
    );
    assert.match(kept, /width=900\nheight=650\nmaximized=false/);
    await stopApp(app);

    app = await startApp({
      setup(sandbox) {
        mkdirSync(join(sandbox.config, APP_ID), { recursive: true });
        writeFileSync(stateFile(sandbox), kept);
      },
    });
    assert.deepEqual(await innerSize(app), [900, 650]);
  });
});
