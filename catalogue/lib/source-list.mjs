// Reads and checks the catalogue's source list (format: catalogue/README.md).

export const MAX_NAME_LENGTH = 32;
export const MAX_SLUG_LENGTH = 27;

// Letters and digits of any script, space and the punctuation the picker can show.
const NAME_RE = /^[\p{L}\p{Nd} \-.:+()&@']+$/u;
const ISO_RE = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;
const ICON_RE = /^(?:(si|logos):([a-z0-9][a-z0-9_-]*)|monogram)$/;
// "@tags <group>: <word>, <word>, ..." names a group of category words; entries list groups.
const TAG_GROUP_RE = /^([a-z][a-z0-9-]*):\s*(.+)$/;
const GROUP_NAME_RE = /^[a-z][a-z0-9-]*$/;
// A category word: letters and digits of any script, with single spaces or hyphens between them.
const TAG_RE = /^[\p{Ll}\p{Lo}\p{Nd}]+(?:[ -][\p{Ll}\p{Lo}\p{Nd}]+)*$/u;

/** The name with every character that is not a letter or a digit removed, case kept. */
export function slugOf(name) {
  return name.replace(/[^\p{L}\p{Nd}]/gu, '');
}

/**
 * Catalogue order: names compared lower-cased (String.prototype.toLowerCase, which does not
 * depend on the locale) by UTF-16 code units; names equal in that form fall back to their
 * own code units, so the order is total and the same on every machine.
 */
export function compareNames(a, b) {
  const ka = a.toLowerCase();
  const kb = b.toLowerCase();
  if (ka !== kb) return ka < kb ? -1 : 1;
  if (a !== b) return a < b ? -1 : 1;
  return 0;
}

function checkName(name) {
  if (name === '') return 'empty name';
  if (name !== name.trim() || name.includes('  ')) return `name "${name}" has stray spaces`;
  if ([...name].length > MAX_NAME_LENGTH) return `name "${name}" is longer than ${MAX_NAME_LENGTH} characters`;
  if (!NAME_RE.test(name))
    return `name "${name}" holds a character outside letters, digits, space and - . : + ( ) & @ '`;
  const slug = slugOf(name);
  if (slug === '') return `name "${name}" has no letter or digit`;
  if ([...slug].length > MAX_SLUG_LENGTH) return `slug "${slug}" is longer than ${MAX_SLUG_LENGTH} characters`;
  return null;
}

function checkWebsite(website) {
  if (!/^https?:\/\/\S+$/.test(website)) return `website "${website}" is not an http(s) address`;
  try {
    const url = new URL(website);
    if (url.hostname === '' || !url.hostname.includes('.')) return `website "${website}" has no host name`;
  } catch {
    return `website "${website}" is not a valid address`;
  }
  return null;
}

// Reads the words of one "@tags" line into `groups`; returns a problem or null.
function readTagGroup(value, line, groups) {
  const m = TAG_GROUP_RE.exec(value);
  if (!m) return '"@tags" needs "<group>: <word>, <word>, ..." with a lower-case group name';
  const [, group, list] = m;
  if (groups.has(group)) return `tag group "${group}" already defined on line ${groups.get(group).line}`;
  const words = list.split(',').map((w) => w.trim());
  const bad = words.filter((w) => !TAG_RE.test(w));
  if (bad.length) return `tag group "${group}": "${bad[0]}" is not a lower-case word or phrase`;
  if (new Set(words).size !== words.length) return `tag group "${group}" repeats a word`;
  groups.set(group, { words, line });
  return null;
}

// The category words of an entry: the words of its groups in order, each once.
function resolveTags(entry, groups, fail) {
  const words = [];
  for (const group of entry.tagGroups) {
    const found = groups.get(group);
    if (!found) {
      fail(entry.line, `tag group "${group}" of "${entry.name}" is not defined`);
      continue;
    }
    for (const word of found.words) if (!words.includes(word)) words.push(word);
  }
  return words;
}

/**
 * Parses the source list. Returns { source, importedAt, entries: [{ name, slug, website,
 * enhanced, icon: { set, name } | null, tags: [word] | null, line }] } in file order; throws one
 * Error listing every problem found (with its line number) when the list is not sound.
 */
export function parseSourceList(text, fileName = 'services.txt') {
  if (typeof text !== 'string') throw new TypeError('the source list must be a string');
  const errors = [];
  const meta = {};
  const entries = [];
  const bySlug = new Map();
  const byName = new Map();
  const groups = new Map();
  const lines = text.split('\n');
  lines.forEach((raw, i) => {
    const line = i + 1;
    const fail = (msg) => errors.push(`${fileName}:${line}: ${msg}`);
    const text = raw.replace(/\r$/, '');
    if (text.trim() === '' || text.startsWith('#')) return;
    if (text.startsWith('@')) {
      const m = /^@(\w+)\s+(.+)$/.exec(text);
      if (!m) return fail('a directive needs a value');
      const [, key, value] = m;
      if (key === 'tags') {
        const problem = readTagGroup(value.trim(), line, groups);
        return problem ? fail(problem) : undefined;
      }
      if (key !== 'source' && key !== 'importedAt') return fail(`unknown directive "@${key}"`);
      if (Object.hasOwn(meta, key)) return fail(`"@${key}" given twice`);
      meta[key] = value.trim();
      return;
    }
    const cols = text.split('|').map((c) => c.trim());
    if (cols.length !== 4 && cols.length !== 5)
      return fail(`expected 4 or 5 columns "name | website | flag | icon | tag groups", found ${cols.length}`);
    const [name, website, flag, iconField, tagField] = cols;
    const problems = [checkName(name), checkWebsite(website)];
    if (flag !== 'E' && flag !== '-') problems.push(`flag "${flag}" is neither "E" nor "-"`);
    const icon = ICON_RE.exec(iconField);
    if (!icon) problems.push(`icon "${iconField}" is not "si:<slug>", "logos:<name>" or "monogram"`);
    const tagGroups = tagField === undefined ? null : tagField.split(/\s+/).filter(Boolean);
    if (tagGroups !== null) {
      if (tagGroups.length === 0) problems.push('an empty tag column: leave it out instead');
      const badGroup = tagGroups.find((g) => !GROUP_NAME_RE.test(g));
      if (badGroup !== undefined) problems.push(`tag group "${badGroup}" is not a lower-case group name`);
      else if (new Set(tagGroups).size !== tagGroups.length) problems.push('a tag group is given twice');
    }
    const real = problems.filter(Boolean);
    if (real.length) return real.forEach(fail);
    const slug = slugOf(name);
    const slugKey = slug.toLowerCase();
    if (bySlug.has(slugKey)) return fail(`slug "${slug}" (from "${name}") already used on line ${bySlug.get(slugKey)}`);
    const nameKey = name.toLowerCase();
    if (byName.has(nameKey)) return fail(`name "${name}" already used on line ${byName.get(nameKey)}`);
    bySlug.set(slugKey, line);
    byName.set(nameKey, line);
    entries.push({
      name,
      slug,
      website,
      enhanced: flag === 'E',
      icon: icon[1] ? { set: icon[1], name: icon[2] } : null,
      tagGroups,
      line,
      where: `${fileName}:${line}`,
    });
  });
  // Groups may be defined anywhere in the file, so entries take their words once all are read.
  for (const entry of entries) {
    entry.tags =
      entry.tagGroups === null ? null : resolveTags(entry, groups, (l, msg) => errors.push(`${fileName}:${l}: ${msg}`));
    delete entry.tagGroups;
  }
  if (meta.source === undefined) errors.push(`${fileName}: "@source" is missing`);
  if (meta.importedAt === undefined) errors.push(`${fileName}: "@importedAt" is missing`);
  else if (
    !ISO_RE.test(meta.importedAt) ||
    Number.isNaN(Date.parse(meta.importedAt)) ||
    new Date(meta.importedAt).toISOString() !== meta.importedAt
  )
    errors.push(
      `${fileName}: "@importedAt" must be a UTC time like 2026-01-31T12:00:00.000Z, found "${meta.importedAt}"`,
    );
  if (errors.length) throw new Error(`the source list has ${errors.length} problem(s):\n${errors.join('\n')}`);
  return { source: meta.source, importedAt: meta.importedAt, entries };
}
