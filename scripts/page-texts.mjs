// The page's texts as the code holds them: the keys passed to t(), th(), tn(), tp() and translatable()
// (for the translators' template and the tables' check), and the texts a person would read that
// are written outside them (for the lint). Used by scripts/check-page-texts.mjs and
// scripts/extract-page-texts.mjs.
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import * as espree from 'espree';

export const TRANSLATING = new Set(['t', 'th', 'tn', 'tp', 'translatable']);

// Calls whose string arguments are names for the code, never words for a person.
const CODE_CALLS = new Set([
  'querySelector',
  'querySelectorAll',
  'closest',
  'matches',
  'getElementById',
  'getElementsByClassName',
  'addEventListener',
  'removeEventListener',
  'createElement',
  'getAttribute',
  'removeAttribute',
  'hasAttribute',
  'toggleAttribute',
  'add',
  'remove',
  'toggle',
  'contains',
  'replace',
  'invoke',
  'mark',
  'getEntriesByName',
  'postMessage',
  'getPropertyValue',
  'setProperty',
  'removeProperty',
  'getItem',
  'setItem',
  'error',
  'warn',
  'log',
  'info',
  'debug',
  'fetch',
  'split',
  'join',
  'startsWith',
  'endsWith',
  'includes',
  'indexOf',
  'padStart',
  'normalize',
  'Event',
  'CustomEvent',
  'KeyboardEvent',
  'MouseEvent',
  'PointerEvent',
  'DragEvent',
  'RegExp',
  'Intl',
]);
// The attributes of markup a person reads.
const READ_ATTRIBUTES = ['title', 'aria-label', 'placeholder', 'alt', 'aria-description', 'aria-roledescription'];
// Properties that hold words for a person when a string is assigned to them.
const READ_PROPERTIES = new Set(['textContent', 'innerText', 'title', 'placeholder', 'alt', 'ariaLabel', 'label']);
// Names that stay as they are in every language.
const KEPT = new Set(['Quenzar', 'Quenzar Dashboard', 'QUENZAR DASHBOARD', 'WebKitGTK', 'C++', 'Brascal Desktop']);
const ABBREVIATIONS = new Set(['HTTP', 'HTTPS', 'JSON', 'HTML', 'HEAD', 'POST', 'UUID', 'UTF-8', 'YAML', 'NULL']);
// The developer's messages are in English: a text with English words and no Italian one is his.
const ENGLISH = new Set(
  'the is are not of to and with for an this that be was from has have its unknown missing invalid expected failed cannot no must should'.split(
    ' ',
  ),
);
const ITALIAN = new Set(
  'il lo la le gli di del della dei delle che non per con un una uno da dal dalla nel nella sono è sul sulla tra fra al alla ai'.split(
    ' ',
  ),
);
// Keys the page compares event.key with, and other words of the code that look like a name.
const KEY_NAMES =
  /^(Escape|Enter|Tab|Home|End|Delete|Backspace|Shift|Control|Meta|Alt|ContextMenu|Space|PageUp|PageDown|Arrow(Up|Down|Left|Right)|F\d{1,2}|Dead|Unidentified|Infinity|NaN|Date|Object|Array|Promise|Error|TypeError|Element|HTMLElement|Node)$/;

const LETTER = '[A-Za-zÀ-ÖØ-öø-ÿ]';
const WORD = new RegExp(`${LETTER}{2,}`, 'u');
const ACCENTED = /[àèéìíòóùú]/u;
// Words of letters, at least two among the text's: "Nessun risultato", "tra 3 minuti".
const PURE_WORD = new RegExp(`^${LETTER}+(['’]${LETTER}*)?[.,:;!?…]?$`, 'u');
const hasTwoWords = (plain) => plain.split(/\s+/).filter((token) => PURE_WORD.test(token)).length >= 2;
// "Chiudi", "Tema:", "PREFERENZE" (but not "KB" or "CPU").
const CAPITALISED = /^([A-ZÀ-Ý][a-zà-ÿ']+|[A-ZÀ-Ý]{4,})[.…:!?]?$/u;

function developersEnglish(plain) {
  const words = plain.toLowerCase().match(/[a-zà-ÿ']+/gu) ?? [];
  return words.some((word) => ENGLISH.has(word)) && !words.some((word) => ITALIAN.has(word)) && !ACCENTED.test(plain);
}

/** True when `text` reads as words to a person rather than as a name, a class or a selector. */
export function readsAsWords(text) {
  const plain = text.replaceAll('\u0000', ' ').trim();
  if (plain === '' || !WORD.test(plain) || KEPT.has(plain) || ABBREVIATIONS.has(plain) || KEY_NAMES.test(plain)) {
    return false;
  }
  // Addresses, paths, selectors, code.
  if (/^(https?:|file:|mailto:|data:|quenzar:|\/|\.\/|#|\.|\[|:scope|input\[|--)/.test(plain)) return false;
  if (/[{};=]|=>|\$\{/.test(plain) && !/\{\w+\}/.test(plain)) return false;
  if (developersEnglish(plain)) return false;
  if (hasTwoWords(plain) || ACCENTED.test(plain)) return true;
  return CAPITALISED.test(plain);
}

const ENTITIES = { amp: '&', lt: '<', gt: '>', quot: '"', '#39': "'", nbsp: ' ' };
const decode = (text) => text.replace(/&(amp|lt|gt|quot|#39|nbsp);/g, (whole, name) => ENTITIES[name]);

/** The pieces of `text` a person reads: all of it, or for markup its text and read attributes. */
export function readPieces(text) {
  if (!/<[/!]?[a-zA-Z][^<>]*>|<[a-zA-Z][\w-]*(\s|$)/.test(text)) return [text];
  const pieces = [];
  for (const tag of text.matchAll(/<[a-zA-Z][^>]*>?/g)) {
    for (const name of READ_ATTRIBUTES) {
      const found = tag[0].match(new RegExp(`\\s${name}="([^"]*)"`));
      if (found) pieces.push(decode(found[1]));
    }
  }
  // Text between tags; an attribute cut at the end of a piece is no text.
  const outside = text.replace(/<[/!]?[a-zA-Z][^>]*>?/g, '\u0001').replace(/^[^<]*?"\s*>/, '\u0001');
  for (const piece of outside.split('\u0001')) if (piece.trim() !== '') pieces.push(decode(piece));
  return pieces;
}

function calleeName(node) {
  if (node.type === 'Identifier') return node.name;
  if (node.type === 'MemberExpression' && !node.computed && node.property.type === 'Identifier') {
    return node.property.name;
  }
  return null;
}

const placeholder = '\u0000';

/** A string literal's or a template's text; a template's values are held by a mark. */
function textOf(node) {
  if (node.type === 'Literal' && typeof node.value === 'string') return node.value;
  if (node.type === 'TemplateLiteral') return node.quasis.map((quasi) => quasi.value.cooked ?? '').join(placeholder);
  return null;
}

function walk(node, visit, parent = null) {
  if (node === null || typeof node !== 'object') return;
  if (Array.isArray(node)) {
    for (const child of node) walk(child, visit, parent);
    return;
  }
  if (typeof node.type !== 'string') return;
  if (visit(node, parent) === false) return;
  for (const [key, value] of Object.entries(node)) {
    if (key === 'parent' || key === 'loc' || key === 'range') continue;
    if (value && typeof value === 'object') walk(value, visit, node);
  }
}

// Lines excused by a trailing `// i18n-ignore` (or by one on the line just above).
function ignoredLines(comments) {
  const lines = new Set();
  for (const comment of comments) {
    if (!/^\s*i18n-ignore\b/.test(comment.value)) continue;
    lines.add(comment.loc.start.line);
    lines.add(comment.loc.end.line + 1);
  }
  return lines;
}

/**
 * What one module holds: `keys` ({ text, plural, line } of each translated text) and `offenders`
 * ({ line, text } of each text a person reads written outside the translating calls).
 */
export function scanModule(source) {
  const tree = espree.parse(source, { ecmaVersion: 'latest', sourceType: 'module', loc: true, comment: true });
  const ignored = ignoredLines(tree.comments);
  const keys = [];
  const offenders = [];
  // Strings that are not words for a person (or are keys, already taken).
  const skipped = new WeakSet();
  const skip = (node) => {
    if (node && textOf(node) !== null) skipped.add(node);
  };

  walk(tree, (node, parent) => {
    if (skipped.has(node)) return false;
    switch (node.type) {
      case 'ImportDeclaration':
      case 'ExportAllDeclaration':
        return false;
      case 'ExportNamedDeclaration':
        if (node.source) skip(node.source);
        return undefined;
      case 'Property':
        if (!node.computed) skip(node.key);
        return undefined;
      case 'MemberExpression':
        if (node.computed && textOf(node.property) !== null) skip(node.property);
        return undefined;
      case 'BinaryExpression':
        // Compared with a value: a name, or a text the native side sent.
        if (['===', '!==', '==', '!=', 'in'].includes(node.operator)) {
          skip(node.left);
          skip(node.right);
        }
        return undefined;
      case 'SwitchCase':
        if (node.test) skip(node.test);
        return undefined;
      case 'CallExpression':
      case 'NewExpression': {
        const name = calleeName(node.callee);
        if (name !== null && TRANSLATING.has(name) && node.callee.type === 'Identifier') {
          const [first, second] = node.arguments;
          const firstText = first ? textOf(first) : null;
          if (name === 'tp') {
            // tp(context, text): the table's entry "context|text", for a text with two meanings.
            const text = second ? textOf(second) : null;
            if (firstText !== null && text !== null) keys.push({ text: `${firstText}|${text}`, plural: null, line: node.loc.start.line });
            if (second) skip(second);
          } else if (name === 'tn') {
            const other = second ? textOf(second) : null;
            if (firstText !== null) keys.push({ text: firstText, plural: other, line: node.loc.start.line, one: true });
            if (other !== null) keys.push({ text: other, plural: null, line: node.loc.start.line, other: firstText });
            if (second) skip(second);
          } else if (firstText !== null) {
            keys.push({ text: firstText, plural: null, line: node.loc.start.line });
          }
          if (first) skip(first);
          return undefined;
        }
        if (name === 'setAttribute') {
          const [attribute, value] = node.arguments;
          skip(attribute);
          const attributeName = attribute ? textOf(attribute) : null;
          if (value && !READ_ATTRIBUTES.includes(attributeName)) skip(value);
          return undefined;
        }
        if (name !== null && CODE_CALLS.has(name)) for (const argument of node.arguments) skip(argument);
        return undefined;
      }
      case 'AssignmentExpression': {
        const target = calleeName(node.left);
        if (target === 'className' || target === 'id' || target === 'type' || target === 'role') skip(node.right);
        if (node.left.type === 'MemberExpression' && calleeName(node.left.object) === 'dataset') skip(node.right);
        if (node.left.type === 'MemberExpression' && calleeName(node.left.object) === 'style') skip(node.right);
        return undefined;
      }
      case 'Literal':
      case 'TemplateLiteral': {
        const text = textOf(node);
        if (text === null) return undefined;
        if (node.type === 'Literal' && parent?.type === 'ExpressionStatement' && parent.directive) return false;
        const first = node.loc.start.line;
        const last = node.loc.end.line;
        for (let line = first; line <= last; line += 1) if (ignored.has(line)) return undefined;
        const assigned = parent?.type === 'AssignmentExpression' && READ_PROPERTIES.has(calleeName(parent.left));
        for (const piece of readPieces(text)) {
          if (readsAsWords(piece) || (assigned && WORD.test(piece) && !/^[a-z-]+$/.test(piece.trim()))) {
            offenders.push({ line: first, text: piece.replaceAll('\u0000', '…').trim() });
          }
        }
        return undefined;
      }
      default:
        return undefined;
    }
  });
  return { keys, offenders };
}

/** What an HTML file holds that a person reads (the page's one HTML file has no translating calls). */
export function scanMarkup(source) {
  const offenders = [];
  const body = source.replace(/<script[\s\S]*?<\/script>|<style[\s\S]*?<\/style>|<!--[\s\S]*?-->/g, (part) =>
    part.replace(/[^\n]/g, ' '),
  );
  const lines = body.split('\n');
  lines.forEach((text, index) => {
    if (/i18n-ignore/.test(source.split('\n')[index] ?? '')) return;
    for (const piece of readPieces(text)) {
      if (readsAsWords(piece)) offenders.push({ line: index + 1, text: piece.trim() });
    }
  });
  return { keys: [], offenders };
}

/** The page's modules (no tests, no test helpers) and its HTML file, relative to `root`. */
export function pageFiles(root) {
  const files = [];
  const visit = (folder) => {
    for (const name of readdirSync(folder).sort()) {
      const path = join(folder, name);
      if (statSync(path).isDirectory()) {
        if (name !== 'testing' && name !== 'locales') visit(path);
      } else if (name.endsWith('.js') && !name.endsWith('.test.js')) {
        files.push(relative(root, path));
      }
    }
  };
  if (existsSync(join(root, 'ui/src'))) visit(join(root, 'ui/src'));
  return ['ui/index.html', ...files];
}

/** Every file's keys and offenders: [{ file, keys, offenders }]. */
export function scanPage(root) {
  return pageFiles(root).map((file) => {
    const source = readFileSync(join(root, file), 'utf8');
    const scanned = file.endsWith('.html') ? scanMarkup(source) : scanModule(source);
    return { file, ...scanned };
  });
}

/** The `{name}` places of a text, sorted. */
export function placesOf(text) {
  return [...new Set([...String(text).matchAll(/\{(\w+)\}/g)].map((found) => found[1]))].sort();
}

/**
 * The table's faults against the keys: `missing` keys (with the plural forms a tn() needs), and
 * `wrongPlaces` entries whose places differ from their key's ({ key, expected, found }).
 */
export function checkTable(table, keys) {
  const missing = [];
  const wrongPlaces = [];
  const wanted = new Map();
  for (const key of keys) if (!wanted.has(key.text)) wanted.set(key.text, key);
  for (const [text, key] of wanted) {
    const entry = table[text];
    // A plural given as one object of forms serves both of tn()'s texts.
    const pluralObject = key.one && key.plural !== null && typeof table[key.plural] === 'object';
    if (entry === undefined && !pluralObject) missing.push(text);
  }
  for (const [text, entry] of Object.entries(table)) {
    const expected = placesOf(text);
    const forms = entry !== null && typeof entry === 'object' ? Object.values(entry) : [entry];
    for (const form of forms) {
      const found = placesOf(form);
      const plural = entry !== null && typeof entry === 'object';
      // A form of a plural may leave the count out ("One button").
      const same = plural
        ? found.every((name) => expected.includes(name)) &&
          expected.every((name) => name === 'n' || found.includes(name))
        : found.join() === expected.join();
      if (typeof form !== 'string' || !same) wrongPlaces.push({ key: text, expected, found });
    }
  }
  return { missing, wrongPlaces };
}
