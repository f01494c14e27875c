import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterEach, describe, expect, test } from 'vitest';
import { checkPageTexts } from './check-page-texts.mjs';
import { pageTemplate } from './extract-page-texts.mjs';
import { readsAsWords } from './page-texts.mjs';

let root = null;

// A page of `files` ({ path: text }) with an empty HTML file unless one is given.
function page(files) {
  root = mkdtempSync(join(tmpdir(), 'page-texts-'));
  const all = {
    'ui/index.html': '<!doctype html>\n<html lang="it"><body><div id="app"></div></body></html>\n',
    ...files,
  };
  for (const [path, text] of Object.entries(all)) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), typeof text === 'string' ? text : JSON.stringify(text));
  }
  return checkPageTexts(root);
}

afterEach(() => {
  if (root !== null) rmSync(root, { recursive: true, force: true });
  root = null;
});

describe('texts outside the table', () => {
  test.each([
    ['a bare label', "export const LABEL = 'Nuovo pulsante';\n"],
    ['a notice built from a template', 'export const say = (n) => showNotice(`${n} pulsanti eliminati`);\n'],
    ['a text node of markup', 'export const markup = () => \'<h3 class="modal-title">Impostazioni</h3>\';\n'],
    ['a tooltip of markup', 'export const markup = (x) => `<button class="icon" title="Chiudi">${x}</button>`;\n'],
    ['a text written into the page', "export function show(element) {\n  element.textContent = 'Rilevamento…';\n}\n"],
    [
      'an aria-label set by the code',
      "export const label = (element) => element.setAttribute('aria-label', 'Chiudi');\n",
    ],
    ['a single word with an accent', "export const word = () => ['x', 'Già'];\n"],
    ['the page file itself', { 'ui/index.html': '<html><body><p>Caricamento in corso</p></body></html>\n' }],
  ])('%s fails the lint', (_, module) => {
    const files = typeof module === 'string' ? { 'ui/src/view.js': module } : module;
    const { failures } = page(files);
    expect(failures.length).toBeGreaterThan(0);
    expect(failures.at(-1)).toMatch(/1 text\(s\) outside t\(\) in 1 file\(s\)/);
  });

  test.each([
    ['a label through t()', "import { t } from './i18n.js';\nexport const label = () => t('Nuovo pulsante');\n"],
    [
      'a template with places through t()',
      "import { t } from './i18n.js';\nexport const say = (n) => t('{n} pulsanti eliminati', { n });\n",
    ],
    [
      'a plural through tn()',
      "import { tn } from './i18n.js';\nexport const say = (n) => tn('{n} pulsante', '{n} pulsanti', n);\n",
    ],
    [
      'markup through th()',
      "import { th } from './i18n.js';\nexport const m = () => `<h3 title=\"${th('Chiudi')}\">${th('Impostazioni')}</h3>`;\n",
    ],
    [
      'a table of labels marked translatable()',
      "import { translatable } from './i18n.js';\nexport const L = [['dark', translatable('Scuro')]];\n",
    ],
    ['a line excused by i18n-ignore', "export const NAME = 'Italiano'; // i18n-ignore\n"],
    [
      'names, classes, selectors, keys and commands',
      "export function f(e, el) {\n  if (e.key === 'Escape') return el.querySelector('.tile-title');\n  el.className = 'tile add-tile entering';\n  el.classList.add('search-empty');\n  return invoke('load_dashboard', { kind: 'url' });\n}\n",
    ],
    [
      'a native message compared with what came back',
      "export const moved = (error) => error === 'La dashboard è stata eliminata da un altro programma';\n",
    ],
    [
      'a developer message in English',
      "export const fail = () => { throw new TypeError('the dashboard items are not a list'); };\n",
    ],
    ['tests', { 'ui/src/view.test.js': "test('x', () => expect(f()).toBe('Nuovo pulsante'));\n" }],
  ])('%s passes', (_, module) => {
    const files = typeof module === 'string' ? { 'ui/src/view.js': module } : module;
    expect(page(files).failures).toEqual([]);
  });
});

describe('tables', () => {
  const MODULE =
    "import { t, tn } from './i18n.js';\nexport const a = (n) => [t('Chiudi'), t('Spostato in {section}', { section: n }), tn('{n} pulsante', '{n} pulsanti', n)];\n";

  test('a table with every key, each with its places, passes without a warning', () => {
    const { failures, warnings } = page({
      'ui/src/view.js': MODULE,
      'ui/src/locales/en.json': {
        Chiudi: 'Close',
        'Spostato in {section}': 'Moved to {section}',
        '{n} pulsante': '{n} tile',
        '{n} pulsanti': '{n} tiles',
      },
    });
    expect(failures).toEqual([]);
    expect(warnings).toEqual([]);
  });

  test('a missing key warns and names it; a fragment still to be merged counts as the table', () => {
    const { failures, warnings } = page({
      'ui/src/view.js': MODULE,
      'ui/src/locales/en.json': { Chiudi: 'Close', '{n} pulsanti': { one: 'One tile', other: '{n} tiles' } },
      'ui/src/locales/en.helper.json': { 'Ignota {x}': 'Unknown {x}' },
    });
    expect(failures).toEqual([]);
    expect(warnings).toEqual([
      'the en table lacks 1 text(s), shown in Italian:',
      '  "Spostato in {section}"',
      'the en table has 1 text(s) no code uses any more',
    ]);
  });

  test.each([
    ['a place renamed', { 'Spostato in {section}': 'Moved to {target}' }],
    ['a place dropped', { 'Spostato in {section}': 'Moved' }],
    ['a place added', { Chiudi: 'Close {n}' }],
    ['a plural form with a place of its own', { '{n} pulsanti': { one: '{n} tile', other: '{count} tiles' } }],
    ['an entry that is no text', { Chiudi: 5 }],
  ])('%s fails', (_, table) => {
    const { failures } = page({ 'ui/src/view.js': MODULE, 'ui/src/locales/en.json': table });
    expect(failures).toHaveLength(1);
    expect(failures[0]).toMatch(/^ui\/src\/locales\/en\.json: /);
  });
});

test('the template lists each key once, a plural with its plural form, with where the code uses it', () => {
  page({
    'ui/src/a.js':
      "import { t, tn } from './i18n.js';\nexport const a = (n) => [t('Chiudi'), tn('{n} pulsante', '{n} pulsanti', n)];\n",
    'ui/src/b.js':
      "import { th } from './i18n.js';\nexport const b = () => th('Chiudi \"subito\"');\n\nexport const c = () => th('Chiudi');\n",
  });
  const template = pageTemplate(root);
  expect(template).toContain('#: ui/src/a.js:2 ui/src/b.js:4\nmsgid "Chiudi"\nmsgstr ""\n');
  expect(template).toContain('msgid "{n} pulsante"\nmsgid_plural "{n} pulsanti"\nmsgstr[0] ""\nmsgstr[1] ""\n');
  expect(template).toContain('msgid "Chiudi \\"subito\\""\n');
});

test.each([
  ['Nessun risultato', true],
  ['tra 3 minuti', true],
  ['PREFERENZE', true],
  ['KB', false],
  ['Quenzar', false],
  ['https://api.ipify.org', false],
  ['modal-backdrop settings-backdrop', false],
  ['#settings-backdrop input:checked', false],
  ['quenzar:dashboard-changed', false],
])('%j reads as words: %s', (text, words) => {
  expect(readsAsWords(text)).toBe(words);
});
