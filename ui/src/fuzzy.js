// Matching what people type against names: letter case and accents do not count, the words of a
// query may come in any order, a query typed without its spaces still finds the words it joins, and
// a word may hold a typo. Each searchable value is prepared once (folded text, its words and a
// letter mask per word) and kept, so a keystroke over a thousand values is mostly plain string tests.

/** Lower-cased, without accents or other combining marks: "Éditeur" -> "editeur". */
export function fold(value) {
  return String(value).normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();
}

const WORD_BREAK = /[^\p{L}\p{N}]+/u;

function wordsOf(folded) {
  return folded.split(WORD_BREAK).filter(Boolean);
}

// One bit per letter or digit a word holds (other characters share the last bit): a query word with
// more letters missing from a word than typos allowed cannot be a typo of it.
function letterMask(word) {
  let mask = 0;
  for (let i = 0; i < word.length; i += 1) {
    const code = word.charCodeAt(i);
    if (code >= 97 && code <= 122) mask |= 1 << (code - 97);
    else if (code >= 48 && code <= 57) mask |= 1 << (26 + ((code - 48) % 5));
    else mask |= 1 << 31;
  }
  return mask;
}

function bitCount(value) {
  let v = value - ((value >>> 1) & 0x55555555);
  v = (v & 0x33333333) + ((v >>> 2) & 0x33333333);
  return (((v + (v >>> 4)) & 0x0f0f0f0f) * 0x01010101) >>> 24;
}

/** Typos forgiven in a query word of `length` characters: none in short words, where one would match almost anything. */
export function typoAllowance(length) {
  if (length >= 8) return 2;
  if (length >= 4) return 1;
  return 0;
}

// Reused rows of the distance table: a keystroke runs it thousands of times.
let rowBefore = new Int32Array(64);
let rowPrevious = new Int32Array(64);
let rowCurrent = new Int32Array(64);

/**
 * The fewest edits (insertion, deletion, substitution, swap of two neighbours) that turn `query` into
 * some beginning of `word`, whose length is within `limit` of the query's; `limit + 1` when more are
 * needed. So "nextclod" is one edit from "nextcloud" and "jelyf" one from "jellyfin".
 */
export function prefixDistance(query, word, limit) {
  const n = query.length;
  const m = Math.min(word.length, n + limit);
  if (m < n - limit) return limit + 1;
  if (m + 1 > rowCurrent.length) {
    rowBefore = new Int32Array(m + 1);
    rowPrevious = new Int32Array(m + 1);
    rowCurrent = new Int32Array(m + 1);
  }
  for (let j = 0; j <= m; j += 1) rowPrevious[j] = j;
  for (let i = 1; i <= n; i += 1) {
    const q = query.charCodeAt(i - 1);
    rowCurrent[0] = i;
    let rowBest = i;
    for (let j = 1; j <= m; j += 1) {
      const w = word.charCodeAt(j - 1);
      let best = rowPrevious[j - 1] + (q === w ? 0 : 1);
      const deletion = rowPrevious[j] + 1;
      if (deletion < best) best = deletion;
      const insertion = rowCurrent[j - 1] + 1;
      if (insertion < best) best = insertion;
      if (i > 1 && j > 1 && q === word.charCodeAt(j - 2) && query.charCodeAt(i - 2) === w) {
        const swap = rowBefore[j - 2] + 1;
        if (swap < best) best = swap;
      }
      rowCurrent[j] = best;
      if (best < rowBest) rowBest = best;
    }
    if (rowBest > limit) return limit + 1;
    const spare = rowBefore;
    rowBefore = rowPrevious;
    rowPrevious = rowCurrent;
    rowCurrent = spare;
  }
  let best = limit + 1;
  for (let j = Math.max(0, n - limit); j <= m; j += 1) if (rowPrevious[j] < best) best = rowPrevious[j];
  return best;
}

/**
 * A searchable value prepared once: its folded text, its words, those words joined without what
 * stood between them ("Pi-hole" -> "pihole") and where each word starts in that joined text.
 */
export function prepare(value) {
  const text = fold(value ?? '');
  const words = wordsOf(text);
  const starts = [];
  let at = 0;
  for (const word of words) {
    starts.push(at);
    at += word.length;
  }
  return { text, joined: words.join(''), starts, words, masks: words.map(letterMask) };
}

/** A query prepared once per keystroke; null when it holds nothing to look for. */
export function prepareQuery(query) {
  const text = fold(query ?? '').trim();
  const words = wordsOf(text);
  if (words.length === 0) return null;
  return {
    text,
    words,
    joined: words.join(''),
    masks: words.map(letterMask),
    allowances: words.map((word) => typoAllowance(word.length)),
  };
}

// How well one query word fits one prepared value: 4 a whole word, 3 the start of a word, 2 inside
// one, below 1 with typos (0.6 for one, 0.3 for two); 0 when it does not fit.
function wordScore(query, index, field, typos) {
  const word = query.words[index];
  if (field.text.includes(word)) {
    let best = 2;
    for (const candidate of field.words) {
      if (candidate === word) return 4;
      if (candidate.startsWith(word)) best = 3;
    }
    return best;
  }
  const allowance = typos ? query.allowances[index] : 0;
  if (allowance === 0) return 0;
  const mask = query.masks[index];
  let fewest = allowance + 1;
  for (let i = 0; i < field.words.length && fewest > 1; i += 1) {
    if (bitCount(mask & ~field.masks[i]) > allowance) continue;
    const distance = prefixDistance(word, field.words[i], allowance);
    if (distance < fewest) fewest = distance;
  }
  return fewest > allowance ? 0 : fewest === 1 ? 0.6 : 0.3;
}

// Whether `joined` (a query's words run together) stands in a field's joined words from the start of
// one of them across at least two: "pihole" in "Pi-hole", "homeassistant" in "Home Assistant", but not
// "ih" inside "pi hole".
function joinedFits(joined, field) {
  for (let at = field.joined.indexOf(joined); at >= 0; at = field.joined.indexOf(joined, at + 1)) {
    const first = field.starts.indexOf(at);
    if (first >= 0 && field.starts[first + 1] !== undefined && at + joined.length > field.starts[first + 1])
      return true;
  }
  return false;
}

/**
 * How well `query` fits a thing searched by several prepared `fields`, the first counting most
 * (each further field counts half the one before); 0 when it does not. Every word of the query has
 * to fit some field. Words run together fit too, either way round: a query of several words typed as
 * they are joined in a field ("home assistant" for "HomeAssistant") and a query that runs together
 * what a field writes apart ("pihole" for "Pi-hole", "homeassistant" for "Home Assistant"), so
 * spaces, hyphens, dots and underscores do not count. Typos count only in the first `typoFields`
 * fields (all by default): people mistype names, and forgiving them in long paths and addresses finds
 * mostly noise.
 */
export function score(query, fields, { typos = true, typoFields = fields.length } = {}) {
  let total = 0;
  for (let w = 0; w < query.words.length; w += 1) {
    let best = 0;
    let weight = 1;
    for (let f = 0; f < fields.length; f += 1) {
      const fit = wordScore(query, w, fields[f], typos && f < typoFields) * weight;
      if (fit > best) best = fit;
      weight /= 2;
    }
    if (best === 0) {
      total = 0;
      break;
    }
    total += best;
  }
  if (total > 0) return total;
  let weight = 1;
  for (const field of fields) {
    const fits = query.words.length > 1 ? field.joined.includes(query.joined) : joinedFits(query.joined, field);
    if (fits) return 2 * query.words.length * weight;
    weight /= 2;
  }
  return 0;
}

/**
 * The entries of `list` that fit `query`, best first (equal fits keep the list's order). `fieldsOf`
 * gives an entry's prepared fields, most telling first.
 */
export function rank(query, list, fieldsOf, options) {
  const prepared = typeof query === 'string' ? prepareQuery(query) : query;
  if (prepared === null) return [];
  const found = [];
  for (let i = 0; i < list.length; i += 1) {
    const fit = score(prepared, fieldsOf(list[i]), options);
    if (fit > 0) found.push({ entry: list[i], fit, i });
  }
  found.sort((a, b) => b.fit - a.fit || a.i - b.i);
  return found.map((hit) => hit.entry);
}
