// The desktop search provider over 1,000 tiles, as the desktop asks it: on a private session bus
// that starts it from the build's service folder (dbus-run-session), each run with a fresh bus:
//   first answer  GetInitialResultSet that starts the provider (bus activation, reading the file);
//   later answer  the same call again, and a narrowing GetSubsearchResultSet;
//   floor         `gdbus call` of the bus's own GetId: the cost of the gdbus process itself, which
//                 the later answers include and which is subtracted from them.
// Run: `node bench/search/provider.mjs` after building (`QUENZAR_BENCH_RUNS`, 7 by default; medians).
// QUENZAR_BENCH_STRICT=1 makes a missed target end with status 1.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { buildDir } from '../../tests/e2e/harness.mjs';

const TILES = 1000;
const RUNS = Number(process.env.QUENZAR_BENCH_RUNS ?? 7);
const REPEATS = 20;
const TARGETS = { first: 150, later: 10 };
const WORDS = ['nextcloud', 'jellyfin', 'posta', 'terminale', 'grafana', 'router', 'stampante', 'backup', 'wiki'];

function dashboard() {
  const items = [];
  for (let i = 0; i < TILES; i += 1) {
    const word = WORDS[i % WORDS.length];
    items.push({
      id: `t${i}`,
      kind: i % 3 === 0 ? 'app' : 'url',
      title: `${word} ${i}`,
      target: `https://${word}${i}.example.invalid/`,
    });
  }
  return { items, background: null };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const call = (method, args) =>
  `gdbus call --session --dest it.quenzardashboard.app.SearchProvider --object-path /it/quenzardashboard/app/SearchProvider --method ${method} ${args} > /dev/null`;

// Prints one line "<name> <ms>" per timed step.
const SCRIPT = `
  ms() { echo $(( $(date +%s%N) / 1000 )); }
  t=$(ms); ${call('org.gnome.Shell.SearchProvider2.GetInitialResultSet', `"['nextclod']"`)}; echo "first $(( $(ms) - t ))"
  for i in $(seq ${REPEATS}); do
    t=$(ms); ${call('org.gnome.Shell.SearchProvider2.GetInitialResultSet', `"['posta']"`)}; echo "later $(( $(ms) - t ))"
    t=$(ms); ${call('org.gnome.Shell.SearchProvider2.GetSubsearchResultSet', `"['t1']" "['posta', '1']"`)}; echo "sub $(( $(ms) - t ))"
    t=$(ms); gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.GetId > /dev/null; echo "floor $(( $(ms) - t ))"
  done
`;

const root = mkdtempSync(join(tmpdir(), 'quenzar-search-bench-'));
try {
  const data = join(root, 'data', 'it.quenzardashboard.app');
  mkdirSync(data, { recursive: true });
  writeFileSync(join(data, 'dashboard.json'), JSON.stringify(dashboard()));
  const samples = { first: [], later: [], sub: [], floor: [] };
  for (let run = 0; run < RUNS; run += 1) {
    const output = execFileSync(
      'dbus-run-session',
      [`--config-file=${join(buildDir, 'test-session-bus.conf')}`, '--', 'sh', '-c', SCRIPT],
      {
        encoding: 'utf8',
        env: { ...process.env, XDG_DATA_HOME: join(root, 'data'), XDG_CONFIG_HOME: join(root, 'config') },
        stdio: ['ignore', 'pipe', 'ignore'],
      },
    );
    const perRun = { later: [], sub: [], floor: [] };
    for (const line of output.trim().split('\n')) {
      const [name, micros] = line.split(' ');
      if (name === 'first') samples.first.push(Number(micros) / 1000);
      else perRun[name].push(Number(micros) / 1000);
    }
    const floor = median(perRun.floor);
    samples.floor.push(floor);
    samples.later.push(median(perRun.later) - floor);
    samples.sub.push(median(perRun.sub) - floor);
  }
  const first = median(samples.first);
  const later = Math.max(median(samples.later), median(samples.sub));
  console.log(`search provider over ${TILES} tiles, medians of ${RUNS} runs:`);
  console.log(`  first answer of a bus-activated start  ${first.toFixed(1)} ms (target ${TARGETS.first} ms)`);
  console.log(`  later answer (initial)                 ${median(samples.later).toFixed(1)} ms beyond the gdbus floor`);
  console.log(`  later answer (narrowing)               ${median(samples.sub).toFixed(1)} ms beyond the gdbus floor`);
  console.log(`  gdbus floor (GetId of the bus)         ${median(samples.floor).toFixed(1)} ms`);
  if (process.env.QUENZAR_BENCH_STRICT === '1' && (first > TARGETS.first || later > TARGETS.later))
    process.exitCode = 1;
} finally {
  rmSync(root, { recursive: true, force: true });
}
