// Reads and checks the catalogue's source list (format: catalogue/README.md).

export const MAX_NAME_LENGTH = 32;
export const MAX_SLUG_LENGTH = 27;

// Letters and digits of any script, space and the punctuation the picker can show.
const NAME_RE = /^[\p{L}\p{Nd} \-.:+()&@']+$/u;
const ISO_RE = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;
const ICON_RE = /^(?:(si|logos):([a-z0-9][a-z0-9_-]*)|monogram)$/;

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

/**
 * Parses the source list. Returns { source, importedAt, entries: [{ name, slug, website,
 * enhanced, icon: { set, name } | null, line }] } in file order; throws one Error listing
 * every problem found (with its line number) when the list is not sound.
 */
export function parseSourceList(text, fileName = 'services.txt') {
  if (typeof text !== 'string') throw new TypeError('the source list must be a string');
  const errors = [];
  const meta = {};
  const entries = [];
  const bySlug = new Map();
  const byName = new Map();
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
      if (key !== 'source' && key !== 'importedAt') return fail(`unknown directive "@${key}"`);
      if (Object.hasOwn(meta, key)) return fail(`"@${key}" given twice`);
      meta[key] = value.trim();
      return;
    }
    const cols = text.split('|').map((c) => c.trim());
    if (cols.length !== 4) return fail(`expected 4 columns "name | website | flag | icon", found ${cols.length}`);
    const [name, website, flag, iconField] = cols;
    const problems = [checkName(name), checkWebsite(website)];
    if (flag !== 'E' && flag !== '-') problems.push(`flag "${flag}" is neither "E" nor "-"`);
    const icon = ICON_RE.exec(iconField);
    if (!icon) problems.push(`icon "${iconField}" is not "si:<slug>", "logos:<name>" or "monogram"`);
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
      line,
      where: `${fileName}:${line}`,
    });
  });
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
