// What an open window costs while nobody touches it: CPU time of the program's process tree (UI,
// web and network processes) over an interval, with the window at 1400 x 900 showing 24 tiles and
// the live panels; visible and hidden (unmapped, as a window manager does for a minimised window
// or another workspace), each against the same page with its statistics polling stopped.
// CPU is the tree's own utime + stime from /proc, so other load on the machine does not count
// except through contention; each figure is the median of several intervals.
//
//   QUENZAR_IDLE_SECONDS  length of one interval (default 60)
//   QUENZAR_IDLE_REPEATS  intervals per condition (default 3)
//   QUENZAR_IDLE_ONLY     "visible" or "hidden": measure only that window state
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';

import { startApp, stopApp } from '../../tests/e2e/harness.mjs';
import { cpuShare, median, programPid } from './tree-cpu.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const SECONDS = Number(process.env.QUENZAR_IDLE_SECONDS ?? 60);
const REPEATS = Number(process.env.QUENZAR_IDLE_REPEATS ?? 3);
const SETTLE_SECONDS = 20;

function item(n) {
  return {
    id: `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`,
    title: `Accesso ${n + 1}`,
    target: n % 3 === 1 ? 'https://example.org' : '/usr/bin/true',
    kind: ['app', 'url', 'document'][n % 3],
    icon: ['star', 'globe', 'folder', 'terminal'][n % 4],
  };
}

// Polling stops for good: every timer of the page is cleared and no new one can start (the
// bridge object is frozen, so the requests themselves cannot be intercepted).
const STOP_POLLING = `window.setTimeout = () => 0;
  window.setInterval = () => 0;
  for (let id = 0; id < 100000; id += 1) {
    clearTimeout(id);
    clearInterval(id);
  }
  return true;`;

async function condition(name, { stopped, hidden }) {
  const app = await startApp({
    env: { MESA_SHADER_CACHE_DISABLE: 'true' },
    setup: (sandbox) =>
      sandbox.writeDashboard({ items: Array.from({ length: 24 }, (_, n) => item(n)), background: null }),
  });
  try {
    await app.setWindowRect({ width: 1400, height: 900 });
    await app.waitFor("return document.querySelectorAll('.tile[data-id]').length === 24", { timeout: 10000 });
    await app.waitFor("return document.getElementById('cpu-value')?.textContent.endsWith('%')", { timeout: 10000 });
    if (stopped) await app.execute(STOP_POLLING);
    const program = programPid(app);
    let windows = [];
    if (hidden) {
      windows = execFileSync('python3', [join(here, 'x11-window.py'), 'unmap', String(program)], { encoding: 'utf8' })
        .trim()
        .split('\n');
    }
    // Start-up work (decoding, shader and script compilation, the entrance animations) is over
    // well before this.
    await sleep(SETTLE_SECONDS * 1000);
    const shares = [];
    for (let i = 0; i < REPEATS; i += 1) shares.push(await cpuShare(program, SECONDS));
    if (hidden) execFileSync('python3', [join(here, 'x11-window.py'), 'map', ...windows]);
    const result = {};
    for (const key of ['ui', 'web', 'network', 'tree']) result[key] = median(shares.map((s) => s[key]));
    console.log(
      `${name.padEnd(34)} tree ${result.tree.toFixed(2)} % of one core (UI ${result.ui.toFixed(2)}, web ${result.web.toFixed(2)}, network ${result.network.toFixed(2)}); intervals ${shares.map((s) => s.tree.toFixed(2)).join(', ')}`,
    );
    return result;
  } finally {
    await stopApp(app);
  }
}

const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

console.log(
  `window 1400 x 900, 24 tiles; median of ${REPEATS} intervals of ${SECONDS} s; load average before: ${load()}`,
);
const ONLY = process.env.QUENZAR_IDLE_ONLY ?? '';
for (const [state, target] of [
  ['visible', 3],
  ['hidden', 0.2],
]) {
  if (ONLY !== '' && ONLY !== state) continue;
  const hidden = state === 'hidden';
  const live = await condition(`${state}, live panels`, { stopped: false, hidden });
  const stopped = await condition(`${state}, polling stopped`, { stopped: true, hidden });
  console.log(
    `${state}: ${live.tree.toFixed(2)} % (target <= ${target}), ${(live.tree - stopped.tree).toFixed(2)} points above polling stopped`,
  );
}
console.log(`load average after: ${load()}`);
