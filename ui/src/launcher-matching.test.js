// The cases the native desktop search is checked against too (tests/unit/search/): both read the
// same table, so the two matchers cannot drift apart.
import { describe, expect, it } from 'vitest';

import fixture from '../../tests/fixtures/search/launcher-matching.json';
import { launcherResults } from './launcher-search.js';

// A record's name in the table: its id, or "#<place>" when it has none or an earlier tile took it.
function keyed(items) {
  const taken = new Set();
  const records = [];
  items.forEach((entry, index) => {
    if (entry === null || typeof entry !== 'object' || Array.isArray(entry)) return;
    const own = typeof entry.id === 'string' && entry.id !== '' && !taken.has(entry.id);
    if (own) taken.add(entry.id);
    records.push({ ...entry, key: own ? entry.id : `#${index}` });
  });
  return records;
}

describe('the launcher matching shared with the desktop search', () => {
  const records = keyed(fixture.items);
  it.each(fixture.cases)('"$query": $why', ({ query, found }) => {
    expect(launcherResults(query, records, []).tiles.map((record) => record.key)).toEqual(found);
  });
});
