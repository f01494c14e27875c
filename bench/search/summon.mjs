// Summon with "Resta attivo alla chiusura": the product running with its window hidden, then
// `quenzar-dashboard --toggle` until the display shows the window with the launcher open. The
// command's own start, its hand-over to the running instance over the session bus, the window's
// mapping and the page's frame are all inside. Floor: `xdotool windowactivate --sync` of an already
// mapped bare GTK window, the cost of asking the X server to bring a window forward at all.
// Run under a display: `xvfb-run -a node bench/search/summon.mjs` (QUENZAR_BENCH_REPEATS, 9); it
// starts its own session bus, so that the running instance is the sandbox's.
import { spawnSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { APP_ID, makeSandbox, productBinary, sandboxEnvironment } from '../../tests/e2e/harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const REPEATS = Number(process.env.QUENZAR_BENCH_REPEATS ?? 9);
const TARGET = 100;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const sandbox = makeSandbox();
try {
  const folder = join(sandbox.config, APP_ID);
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'settings.json'), JSON.stringify({ keepRunning: true }));
  const run = spawnSync(
    'dbus-run-session',
    ['--', '/usr/bin/python3', join(here, 'summon-watch.py'), productBinary, String(REPEATS)],
    { env: sandboxEnvironment(sandbox), encoding: 'utf8', timeout: 10 * 60 * 1000 },
  );
  const line = run.stdout.split('\n').find((text) => text.startsWith('{'));
  if (run.status !== 0 || line === undefined) throw new Error(`summon-watch failed: ${run.stderr}`);
  const { summons, handed, floors } = JSON.parse(line);
  const summon = median(summons);
  const floor = median(floors);
  const pass = summon <= TARGET;
  process.exitCode = pass ? 0 : 1;
  console.log(`median of ${REPEATS} summons, each read from the display`);
  console.log(`  floor: xdotool windowactivate, bare GTK     ${floor.toFixed(1).padStart(7)} ms`);
  console.log(`  --toggle's own run, to its hand-over        ${median(handed).toFixed(1).padStart(7)} ms`);
  console.log(
    `  --toggle to the window shown with launcher   ${summon.toFixed(1).padStart(7)} ms  target ${TARGET} ms  ` +
      `${pass ? 'ok' : 'OVER'}  (${(summon / floor).toFixed(1)} x floor; all: ${summons.map((v) => v.toFixed(0)).join(', ')})`,
  );
} finally {
  sandbox.remove();
}
