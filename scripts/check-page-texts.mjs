#!/usr/bin/env node
// Part of `make test-lint`: every text the page shows goes through its language's table.
//  - fails when a page module (ui/src/**/*.js but tests, ui/index.html) writes a text a person reads
//    outside t(), th(), tn() and translatable() (a trailing `// i18n-ignore` excuses a line);
//  - fails when a table entry's {places} differ from its key's;
//  - warns for each key a language's table lacks (the Italian stands in), for entries no code uses,
//    and when the translators' template is out of date.
// A language's table is ui/src/locales/<language>.json, with the fragments
// ui/src/locales/<language>.<name>.json that are still to be merged into it.
// Usage: scripts/check-page-texts.mjs [root]   (the repository by default)
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { pageTemplate, TEMPLATE } from './extract-page-texts.mjs';
import { checkTable, scanPage } from './page-texts.mjs';

/** The tables in `folder`: { language: { key: entry } }, each with its fragments merged in. */
export function readTables(folder) {
  const tables = {};
  if (!existsSync(folder)) return tables;
  for (const name of readdirSync(folder).sort()) {
    const found = name.match(/^([a-z]{2,3}(?:_[A-Z]{2})?)(\.[\w-]+)?\.json$/);
    if (!found) continue;
    const table = JSON.parse(readFileSync(join(folder, name), 'utf8'));
    tables[found[1]] = { ...(tables[found[1]] ?? {}), ...table };
  }
  return tables;
}

/** The lint over the tree at `root`: { failures, warnings } as lines of text. */
export function checkPageTexts(root) {
  const failures = [];
  const warnings = [];
  const scanned = scanPage(root);
  const keys = scanned.flatMap((file) => file.keys);
  const offending = scanned.filter((file) => file.offenders.length > 0);
  for (const { file, offenders } of offending) {
    for (const { line, text } of offenders) {
      failures.push(`${file}:${line}: a text outside t(): ${JSON.stringify(text)}`);
    }
  }
  if (offending.length > 0) {
    const total = offending.reduce((sum, file) => sum + file.offenders.length, 0);
    failures.push(
      `${total} text(s) outside t() in ${offending.length} file(s): ` +
        offending.map(({ file, offenders }) => `${file} ${offenders.length}`).join(', '),
    );
  }
  const used = new Set(keys.map((key) => key.text));
  for (const [language, table] of Object.entries(readTables(join(root, 'ui/src/locales')))) {
    const { missing, wrongPlaces } = checkTable(table, keys);
    for (const { key, expected, found } of wrongPlaces) {
      failures.push(
        `ui/src/locales/${language}.json: ${JSON.stringify(key)} has the places {${found.join('}, {')}} ` +
          `where its key has {${expected.join('}, {')}}`,
      );
    }
    if (missing.length > 0) {
      warnings.push(`the ${language} table lacks ${missing.length} text(s), shown in Italian:`);
      for (const key of missing) warnings.push(`  ${JSON.stringify(key)}`);
    }
    const unused = Object.keys(table).filter((key) => !used.has(key));
    if (unused.length > 0) warnings.push(`the ${language} table has ${unused.length} text(s) no code uses any more`);
  }
  const template = join(root, TEMPLATE);
  if (existsSync(template) && readFileSync(template, 'utf8') !== pageTemplate(root)) {
    warnings.push(`${TEMPLATE} is out of date: run make translations`);
  }
  return { failures, warnings };
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const root = resolve(process.argv[2] ?? join(dirname(fileURLToPath(import.meta.url)), '..'));
  const { failures, warnings } = checkPageTexts(root);
  for (const line of warnings) console.warn(`check-page-texts: warning: ${line}`);
  for (const line of failures) console.error(`check-page-texts: ${line}`);
  if (failures.length > 0) process.exitCode = 1;
}
