// Web searches from the launcher and the keyboard shortcuts dialog in the real program: the
// searches reach the recording browser only when a result is opened, with the query escaped;
// the user's own keyword and default engine survive a restart; "?" lists the keys.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { APP_ID, startApp, stopApp } from './harness.mjs';
import { KEY, pageOf } from './tile-page.mjs';
import { SHORTCUTS, comboKeys } from '../../ui/src/shortcuts.js';

const ID = 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa';
const F1 = '\uE031';

const browsed = (app) => app.sandbox.opened().filter((entry) => entry.handler === 'browser');
const launcherOpen = (app) => app.execute(`return !document.getElementById('launcher-box').hidden;`);
const blur = (app) => app.execute(`document.activeElement?.blur();`);
// The web results in their order: [label, highlighted].
const WEB_RESULTS = `return [...document.querySelectorAll('.grid > .launcher-web')]
  .sort((a, b) => Number(a.style.order) - Number(b.style.order))
  .map((el) => [el.querySelector('.tile-title').textContent, el.classList.contains('launcher-current')]);`;

function settingsFile(sandbox) {
  return join(sandbox.config, APP_ID, 'settings.json');
}

function readSettings(sandbox) {
  const file = settingsFile(sandbox);
  return existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : null;
}

describe('web searches from the launcher', () => {
  let app;
  let page;

  before(async () => {
    app = await startApp({
      setup: (sandbox) =>
        sandbox.writeDashboard({
          items: [{ id: ID, title: 'Posta', target: 'https://mail.example.invalid/', kind: 'url', icon: 'mail' }],
          background: null,
        }),
    });
    page = pageOf(app);
  });

  after(async () => {
    await stopApp(app);
  });

  test('a keyword search opens the browser with the query escaped, and only at Enter', async () => {
    await blur(app);
    await page.keys([...'w Sale & pepe #1 100%']);
    await app.waitFor(`return document.querySelector('.launcher-web') !== null;`, { message: 'the web results' });
    assert.deepEqual(await app.execute(WEB_RESULTS), [
      ['Cerca su Wikipedia: Sale & pepe #1 100%', true],
      ['Cerca sul web: w Sale & pepe #1 100%', false],
    ]);
    // The launcher asks the calculator about the digits in the meantime: a round trip to the
    // native side, after which a search would have been recorded had one been sent.
    await app.invoke('calculate', { query: '1+1' });
    assert.deepEqual(browsed(app), []);

    await page.keys([KEY.enter]);
    const opened = await app.waitUntil(() => browsed(app)[0], { message: 'the browser' });
    assert.deepEqual(opened.args, ['https://it.wikipedia.org/w/index.php?search=Sale%20%26%20pepe%20%231%20100%25']);
    assert.equal(await launcherOpen(app), false);
    assert.equal(browsed(app).length, 1);
  });

  test('any query ends with "Cerca sul web", DuckDuckGo unless the settings say otherwise', async () => {
    await blur(app);
    await page.keys([...'post']);
    await app.waitFor(`return document.querySelector('.launcher-web') !== null;`, { message: 'the web result' });
    assert.deepEqual(await app.execute(WEB_RESULTS), [['Cerca sul web: post', false]]);
    // The tile first, the web search after it.
    assert.equal(await app.execute(`return document.querySelector('.launcher-current').dataset.id;`), ID);
    const before = browsed(app).length;
    await page.click('.launcher-web');
    await app.waitUntil(() => browsed(app).length > before, { message: 'the browser' });
    assert.deepEqual(browsed(app).at(-1).args, ['https://duckduckgo.com/?q=post']);
    assert.equal(await launcherOpen(app), false);
  });

  test('"?" opens "Scorciatoie da tastiera" listing the keys of the table; Escape closes it', async () => {
    await blur(app);
    await page.keys(['?']);
    await app.waitFor(`return !document.getElementById('shortcuts-backdrop').hidden;`, {
      message: 'the shortcuts dialog',
    });
    assert.equal(await launcherOpen(app), false);
    const shown = await app.execute(`const dialog = document.getElementById('shortcuts-backdrop');
      return {
        title: dialog.querySelector('h3').textContent,
        open: dialog.open,
        rows: [...dialog.querySelectorAll('tr[data-shortcut]')].map((row) =>
          [row.querySelector('.shortcut-keys').innerText.replace(/\\s+/g, ' ').trim(), row.cells[1].textContent]),
      };`);
    assert.equal(shown.title, 'Scorciatoie da tastiera');
    assert.equal(shown.open, true);
    assert.deepEqual(
      shown.rows,
      SHORTCUTS.map((row) => [row.combos.map((combo) => comboKeys(combo).join('+')).join(' '), row.description]),
    );
    await page.keys([KEY.escape]);
    await app.waitFor(`return document.getElementById('shortcuts-backdrop').hidden;`, { message: 'the dialog closed' });

    // F1 too; a key the dashboard answers to outside waits while it is open.
    await blur(app);
    await page.keys([F1]);
    await app.waitFor(`return !document.getElementById('shortcuts-backdrop').hidden;`, { message: 'F1' });
    await page.chord(KEY.control, 'n');
    assert.equal(await app.execute(`return document.getElementById('modal-backdrop').hidden;`), true);
    await page.keys([KEY.escape]);
    await app.waitFor(`return document.getElementById('shortcuts-backdrop').hidden;`);
  });
});

describe("the user's keyword across a restart", () => {
  test('added in the settings, with the default engine chosen, it searches after the next start', async () => {
    let first = await startApp();
    let kept;
    try {
      const page = pageOf(first);
      await blur(first);
      await page.chord(KEY.control, ',');
      await first.waitFor(`return !document.getElementById('settings-backdrop').hidden;`, { message: 'the settings' });
      // An address without %s is refused and nothing is kept.
      await page.type('#setting-engine-name', 'Cerca di prova');
      await page.type('#setting-engine-keyword', 'cp');
      await page.type('#setting-engine-address', 'https://cerca.invalid/');
      await page.click('#setting-engine-add');
      assert.equal(
        await first.execute(`return document.getElementById('setting-engine-error').textContent;`),
        "L'indirizzo deve contenere %s",
      );
      assert.equal(readSettings(first.sandbox)?.webSearches, undefined);

      await page.type('#setting-engine-address', 'https://cerca.invalid/?q=%s&lingua=it');
      await page.keys([KEY.enter]);
      await first.waitUntil(() => readSettings(first.sandbox)?.webSearches?.length === 1, {
        message: 'the keyword saved',
      });
      // The new engine becomes the default one.
      await first.click(await first.find('#setting-web-default option[value="cp"]'));
      await first.waitUntil(() => readSettings(first.sandbox)?.webSearchDefault === 'cp', {
        message: 'the default engine saved',
      });
      kept = readSettings(first.sandbox);
    } finally {
      await stopApp(first);
      first = null;
    }
    assert.deepEqual(kept.webSearches, [
      { name: 'Cerca di prova', keyword: 'cp', address: 'https://cerca.invalid/?q=%s&lingua=it' },
    ]);

    const second = await startApp({
      setup: (sandbox) => {
        mkdirSync(join(sandbox.config, APP_ID), { recursive: true });
        writeFileSync(settingsFile(sandbox), JSON.stringify(kept));
      },
    });
    try {
      const page = pageOf(second);
      await blur(second);
      await page.keys([...'cp a/b?c=d']);
      await second.waitFor(`return document.querySelector('.launcher-web') !== null;`, { message: 'the web results' });
      assert.deepEqual(await second.execute(WEB_RESULTS), [
        ['Cerca su Cerca di prova: a/b?c=d', true],
        ['Cerca sul web: cp a/b?c=d', false],
      ]);
      await page.keys([KEY.enter]);
      const opened = await second.waitUntil(() => browsed(second)[0], { message: 'the browser' });
      assert.deepEqual(opened.args, ['https://cerca.invalid/?q=a%2Fb%3Fc%3Dd&lingua=it']);

      // "Cerca sul web" goes to the chosen engine too.
      await blur(second);
      await page.keys([...'zz']);
      await second.waitFor(`return document.querySelector('.launcher-web.launcher-current') !== null;`);
      await page.keys([KEY.enter]);
      await second.waitUntil(() => browsed(second).length === 2, { message: 'the second search' });
      assert.deepEqual(browsed(second)[1].args, ['https://cerca.invalid/?q=zz&lingua=it']);
    } finally {
      await stopApp(second);
    }
  });
});
