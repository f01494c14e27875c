#!/usr/bin/env node
// `make translations`, the page's half: the texts the page passes to t(), th(), tn() and
// translatable() into po/page/quenzar-dashboard-page.pot, for translators (a language's table is
// ui/src/locales/<language>.json: the Italian text as the key, its translation as the value).
// Usage: scripts/extract-page-texts.mjs [root]
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { scanPage } from './page-texts.mjs';

export const TEMPLATE = 'po/page/quenzar-dashboard-page.pot';

const quoted = (text) =>
  `"${text.replace(/\\/g, '\\\\').replace(/"/g, '\\"').replace(/\n/g, '\\n').replace(/\t/g, '\\t')}"`;

/** The template's text for the tree at `root`: every key once, with where the code uses it. */
export function pageTemplate(root) {
  const entries = new Map();
  for (const { file, keys } of scanPage(root)) {
    for (const key of keys) {
      // tn()'s plural goes with its singular.
      if (key.other !== undefined && key.other !== null) continue;
      const id = key.one ? `${key.text}\u0004${key.plural}` : key.text;
      const entry = entries.get(id) ?? { key, places: [] };
      entry.places.push(`${file}:${key.line}`);
      entries.set(id, entry);
    }
  }
  const lines = [
    "# The page's texts of Quenzar Dashboard: the Italian text is the key of each language's table,",
    '# ui/src/locales/<language>.json; a plural is two keys (singular and plural), or the plural key',
    '# holding { "one": ..., "other": ... }. Keep the {places} of each text.',
    'msgid ""',
    'msgstr ""',
    '"Content-Type: text/plain; charset=UTF-8\\n"',
    '',
  ];
  for (const { key, places } of entries.values()) {
    lines.push(`#: ${places.join(' ')}`);
    if (key.one) {
      lines.push(`msgid ${quoted(key.text)}`, `msgid_plural ${quoted(key.plural)}`, 'msgstr[0] ""', 'msgstr[1] ""', '');
    } else {
      lines.push(`msgid ${quoted(key.text)}`, 'msgstr ""', '');
    }
  }
  return lines.join('\n');
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const root = resolve(process.argv[2] ?? join(dirname(fileURLToPath(import.meta.url)), '..'));
  mkdirSync(join(root, dirname(TEMPLATE)), { recursive: true });
  writeFileSync(join(root, TEMPLATE), pageTemplate(root));
  console.log(`${TEMPLATE}: written`);
}
