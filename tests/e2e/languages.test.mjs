// The page and the native messages in the desktop's language, through the real program: English
// under LANGUAGE=en with every dialog opened, Italian under LANGUAGE=it and LANG=C, the settings'
// "Lingua" showing every text in the language chosen at once, and the native side's errors following.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { scanPage } from '../../scripts/page-texts.mjs';
import { projectRoot, startApp, stopApp } from './harness.mjs';
import { pageOf } from './tile-page.mjs';

const ENGLISH = JSON.parse(readFileSync(join(projectRoot, 'ui/src/locales/en.json'), 'utf8'));
// Texts a module still writes outside t(): the lint (scripts/check-page-texts.mjs) reports them,
// and they are Italian in every language until then.
const UNTRANSLATED = new Set(scanPage(projectRoot).flatMap((file) => file.offenders.map((found) => found.text)));
// Words of a text outside its places: a text made of places, numbers and signs tells no language.
const hasWords = (text) => /\p{L}{2}/u.test(text.replace(/\{\w+\}/g, ''));
// The entries whose English differs from the Italian, each as the texts it may show: a plural's
// forms, and a text with {places} as a pattern.
const ENTRIES = Object.entries(ENGLISH).flatMap(([italian, english]) =>
  (typeof english === 'string' ? [english] : Object.values(english))
    .filter((text) => text !== italian && hasWords(text) && hasWords(italian) && !UNTRANSLATED.has(italian))
    .map((text) => ({ italian, english: text })),
);
// A count's place holds a number; another place any text.
const pattern = (text) =>
  `^${text
    .replace(/[.*+?^$()|[\]\\]/g, '\\$&')
    .replace(/\{n\}/g, '[\\d.,\\s]+')
    .replace(/\{\w+\}/g, '.+')}$`;

const tile = (n) => ({
  id: `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`,
  title: `Servizio ${n}`,
  target: `https://s${n}.example.invalid/`,
  kind: 'url',
  icon: 'star',
});
const DASHBOARD = { items: Array.from({ length: 60 }, (_, n) => tile(n)), background: null };

// Every text the page shows now (text nodes, tooltips, labels, placeholders, the title), hidden
// dialogs included: what is in the page is what some state of it shows.
const SHOWN = `
  const texts = new Set([document.title]);
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.parentElement?.closest('script, style')) continue;
    const text = node.textContent.trim();
    if (text !== '') texts.add(text);
  }
  for (const element of document.querySelectorAll('[title], [aria-label], [placeholder], [alt]')) {
    for (const name of ['title', 'aria-label', 'placeholder', 'alt']) {
      const value = element.getAttribute(name)?.trim();
      if (value) texts.add(value);
    }
  }
  return [...texts];`;

// The page's texts with each of its dialogs and menus opened in turn.
async function shownEverywhere(app) {
  const page = pageOf(app);
  const seen = new Set(await app.execute(SHOWN));
  const look = async () => {
    for (const text of await app.execute(SHOWN)) seen.add(text);
  };
  const escape = () => page.keys(['\uE00C']);
  // The top bar's menu, then each of its dialogs.
  await page.click('#menu-button');
  await app.waitFor(`return !document.getElementById('main-menu').hidden;`, { message: 'the menu' });
  await look();
  await page.click('#main-menu [data-entry="versions"]');
  await app.waitFor(`return document.getElementById('versions-dialog') !== null;`, { message: 'the versions' });
  await look();
  await escape();
  for (const opener of ['#developer-info', '#add']) {
    await app.waitFor(`return document.querySelector('dialog[open]') === null;`, { message: 'no dialog open' });
    await page.click(opener);
    await app.waitFor(`return document.querySelector('dialog[open]') !== null;`, {
      message: `the dialog of ${opener}`,
    });
    await look();
    await escape();
  }
  await app.waitFor(`return document.querySelector('dialog[open]') === null;`, { message: 'no dialog open' });
  await page.chord('\uE009', ',');
  await app.waitFor(`return !document.getElementById('settings-backdrop').hidden;`, { message: 'the settings' });
  await look();
  await escape();
  await app.execute(`const tile = document.querySelector('.grid > .tile[data-id]');
    const box = tile.getBoundingClientRect();
    tile.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.x + 10, clientY: box.y + 10 }));
    return true;`);
  await app.waitFor(`return !document.getElementById('context').hidden;`, { message: 'the tile menu' });
  await look();
  await escape();
  await page.keys(['?']);
  await app.waitFor(`return !document.getElementById('shortcuts-backdrop').hidden;`, { message: 'the shortcuts' });
  await look();
  await escape();
  return [...seen];
}

// The entries of the table whose `side` ("italian" or "english") some shown text is.
async function shownEntries(texts, side) {
  return ENTRIES.filter((entry) => {
    const matcher = new RegExp(pattern(entry[side]), 'su');
    return texts.some((text) => matcher.test(text));
  }).map((entry) => entry[side]);
}

describe('the page in English', () => {
  let app;
  before(async () => {
    app = await startApp({ env: { LANGUAGE: 'en' }, setup: (sandbox) => sandbox.writeDashboard(DASHBOARD) });
  });
  after(() => stopApp(app));

  test('shows no Italian text the table translates, in any dialog', async () => {
    assert.equal(await app.execute('return document.documentElement.lang;'), 'en');
    const texts = await shownEverywhere(app);
    assert.ok(texts.includes('Settings'), 'the settings dialog in English');
    assert.deepEqual(await shownEntries(texts, 'italian'), []);
  });

  test("the native side's errors are English too", async () => {
    const refused = await app.invoke('launch_application', { target: 'quenzar-no-such-program' });
    assert.deepEqual(refused, { ok: false, value: 'Program not found: quenzar-no-such-program' });
  });
});

for (const [name, env] of [
  ['LANGUAGE=it', { LANGUAGE: 'it', LANG: 'en_US.UTF-8' }],
  ['LANG=C', { LANG: 'C' }],
]) {
  describe(`the page under ${name}`, () => {
    let app;
    before(async () => {
      app = await startApp({ env, setup: (sandbox) => sandbox.writeDashboard(DASHBOARD) });
    });
    after(() => stopApp(app));

    test('is Italian, with no English text of the table', async () => {
      assert.equal(await app.execute('return document.documentElement.lang;'), 'it');
      const texts = await shownEverywhere(app);
      assert.ok(texts.includes('Impostazioni'), 'the settings dialog in Italian');
      assert.deepEqual(await shownEntries(texts, 'english'), []);
      const refused = await app.invoke('launch_application', { target: 'quenzar-no-such-program' });
      assert.deepEqual(refused, { ok: false, value: 'Programma non trovato: quenzar-no-such-program' });
    });
  });
}

describe('the choice of language in the settings', () => {
  let app;
  before(async () => {
    app = await startApp({ setup: (sandbox) => sandbox.writeDashboard(DASHBOARD) });
  });
  after(() => stopApp(app));

  test('shows every text in the language chosen at once, keeping the scroll, the dialog and the native side in step', async () => {
    const page = pageOf(app);
    await app.setWindowRect({ width: 1100, height: 700 });
    await app.execute('document.scrollingElement.scrollTop = 400; return true;');
    const scrolled = await app.execute('return document.scrollingElement.scrollTop;');
    assert.ok(scrolled > 0, 'the grid scrolls');
    await page.chord('\uE009', ',');
    await app.waitFor(`return !document.getElementById('settings-backdrop').hidden;`, { message: 'the settings' });
    await page.click('input[name="setting-language"][value="en"]');
    await app.waitFor(`return document.getElementById('settings-title').textContent === 'Settings';`, {
      message: 'the dialog in English',
    });
    assert.equal(await app.execute('return document.documentElement.lang;'), 'en');
    assert.equal(await app.execute(`return !document.getElementById('settings-backdrop').hidden;`), true);
    assert.equal(await app.execute('return document.scrollingElement.scrollTop;'), scrolled);
    assert.equal(await app.execute(`return document.querySelectorAll('.grid > .tile[data-id]').length;`), 60);
    const settings = () =>
      JSON.parse(readFileSync(join(app.sandbox.config, 'it.quenzardashboard.app/settings.json'), 'utf8'));
    await app.waitUntil(() => settings().language === 'en', { message: 'the choice saved' });
    const texts = await app.execute(SHOWN);
    assert.deepEqual(await shownEntries(texts, 'italian'), []);
    // The native side's next message follows.
    const refused = await app.invoke('launch_application', { target: 'quenzar-no-such-program' });
    assert.deepEqual(refused, { ok: false, value: 'Program not found: quenzar-no-such-program' });

    await page.click('input[name="setting-language"][value="system"]');
    await app.waitFor(`return document.getElementById('settings-title').textContent === 'Impostazioni';`, {
      message: 'the dialog in Italian again',
    });
    assert.equal(await app.execute('return document.documentElement.lang;'), 'it');
  });
});
