// "Processi" open over a fixture /proc of 400 processes, updating every 2 s:
//  1. the process tree's CPU (UI, web and network processes) over an interval while the dialog is
//     open in the real program, against the same window with the dialog closed;
//  2. the page's script time for one update, in WebKitGTK's MiniBrowser with the listing already
//     there (listings the program itself made over the same fixture).
// The fixture's CPU times move every second, so each update brings new figures and a new order.
//
//   QUENZAR_PROCESSES_SECONDS  length of one CPU interval (default 30)
//   QUENZAR_PROCESSES_REPEATS  intervals per condition (default 3)
// Usage: xvfb-run -a node bench/page/processes.mjs   (QUENZAR_BUILD_DIR selects the build)
import { cpSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { projectRoot, startApp, stopApp } from '../../tests/e2e/harness.mjs';
import { writeProcess } from '../../tests/e2e/process-tree.mjs';
import { cpuShare, median, programPid } from '../host/tree-cpu.mjs';
import { openBenchPage } from './mini-browser.mjs';

const PROCESSES = 400;
const SECONDS = Number(process.env.QUENZAR_PROCESSES_SECONDS ?? 30);
const REPEATS = Number(process.env.QUENZAR_PROCESSES_REPEATS ?? 3);
const TARGETS = { update: 2, cpu: 1 };
const me = process.getuid();

// 400 processes of 60 programs (a main process and its helpers), a third of them someone else's.
// Pids beyond any the kernel hands out, so none is a real process.
function fixture() {
  const list = [];
  for (let i = 0; i < PROCESSES; i += 1) {
    const program = i % 60;
    const main = 5100000 + program;
    const pid = i < 60 ? main : 5100000 + i;
    list.push({
      pid,
      parent: i < 60 ? 1 : main,
      command: `programma-${program}`,
      user: program % 3 === 2 ? me + 1 : me,
      kib: 1024 * (20 + ((i * 37) % 400)),
      line: [`/usr/lib/programma-${program}/programma-${program}`, i < 60 ? '--main' : `--helper=${i}`],
      ticks: 0,
    });
  }
  return list;
}

// Every process gains CPU time at a rate of its own that drifts, so the busiest ones change.
function churn(proc, list) {
  let round = 0;
  const timer = setInterval(() => {
    round += 1;
    for (const [i, entry] of list.entries()) {
      entry.ticks += ((i * 7 + round * 13) % 23) + (i % 60 === round % 60 ? 40 : 0);
      writeProcess(proc, entry);
    }
  }, 1000);
  return () => clearInterval(timer);
}

function row(name, value, unit, target) {
  const ratio = value / target;
  console.log(
    `${name.padEnd(52)} ${value.toFixed(3).padStart(9)} ${unit}  target <= ${target} ${unit}  ratio ${ratio.toFixed(3)}  ${ratio <= 1 ? 'ok' : 'OVER'}`,
  );
  return ratio <= 1;
}

async function treeShare(program) {
  const shares = [];
  for (let i = 0; i < REPEATS; i += 1) shares.push(await cpuShare(program, SECONDS));
  return { tree: median(shares.map((s) => s.tree)), all: shares.map((s) => s.tree.toFixed(2)).join(', ') };
}

const rowsOpen = `const rows = document.querySelectorAll('#processes-dialog .process-row');
  return rows.length === 10;`;

async function programFigures(root) {
  const app = await startApp({
    env: { QUENZAR_TEST_STATS_ROOT: root, MESA_SHADER_CACHE_DISABLE: 'true' },
    setup: (sandbox) => {
      // A few programs with desktop entries, so some rows are named and drawn after them.
      mkdirSync(join(sandbox.data, 'applications'), { recursive: true });
      for (let program = 0; program < 60; program += 6) {
        sandbox.addProgram(`programma-${program}`);
        writeFileSync(
          join(sandbox.data, 'applications', `org.example.programma${program}.desktop`),
          `[Desktop Entry]\nType=Application\nName=Programma ${program}\nExec=programma-${program} %u\n`,
        );
      }
    },
  });
  try {
    await app.setWindowRect({ width: 1400, height: 900 });
    await app.waitFor("return document.getElementById('cpu-value')?.textContent.endsWith('%')", { timeout: 10000 });
    const program = programPid(app);
    await sleep(5000);
    const closed = await treeShare(program);

    await app.click(await app.find('#cpu-card'));
    await app.waitFor(rowsOpen, { timeout: 10000, message: 'the dialog with ten rows' });
    await sleep(3000);
    const open = await treeShare(program);
    const stillOpen = await app.execute(rowsOpen);

    // Listings as the dialog receives them, two seconds apart, for the page's figure.
    const listings = [];
    for (let i = 0; i < 4; i += 1) {
      const listing = await app.invoke('list_processes', { order: i % 2 ? 'memory' : 'cpu' });
      if (!listing.ok) throw new Error(JSON.stringify(listing.value));
      listings.push(listing.value);
      await sleep(2000);
    }
    const apps = await app.invoke('list_applications', {});
    return { closed, open, stillOpen, listings, apps: apps.ok ? apps.value : [] };
  } finally {
    await stopApp(app);
  }
}

async function pageFigures(listings, apps) {
  const { session, close } = await openBenchPage('processes.html');
  try {
    const result = await session.executePromise('return window.runProcessesBench(args[0]);', {
      given: listings,
      apps,
    });
    if (!result.ok) throw new Error(JSON.stringify(result.value));
    return result.value;
  } finally {
    await close();
  }
}

if (!process.env.DISPLAY && !process.env.WAYLAND_DISPLAY) {
  console.error('no display: run under xvfb-run (bench/run-all does)');
  process.exit(1);
}
const root = mkdtempSync(join(tmpdir(), 'quenzar-processes-bench-'));
let stopChurn = () => {};
let pass = true;
try {
  cpSync(join(projectRoot, 'tests/fixtures/monitor/bare'), root, { recursive: true });
  const list = fixture();
  for (const entry of list) writeProcess(join(root, 'proc'), entry);
  stopChurn = churn(join(root, 'proc'), list);

  const figures = await programFigures(root);
  stopChurn();
  if (!figures.stillOpen) throw new Error('the dialog lost its rows during the interval');
  console.log(`${PROCESSES} fixture processes of 60 programs; median of ${REPEATS} intervals of ${SECONDS} s`);
  pass = row('process tree CPU, "Processi" open (% of one core)', figures.open.tree, '%', TARGETS.cpu) && pass;
  console.log(`  intervals: ${figures.open.all}`);
  console.log(
    `  the same window with the dialog closed: ${figures.closed.tree.toFixed(2)} % (${figures.closed.all}); ` +
      `the dialog adds ${(figures.open.tree - figures.closed.tree).toFixed(2)} points`,
  );

  // Listings that differ in their figures, so consecutive updates rewrite the rows.
  const variants = [];
  for (const [n, listing] of figures.listings.entries()) {
    for (let k = 0; k < 3; k += 1) {
      variants.push({
        ...listing,
        groups: listing.groups.map((group, g) => ({ ...group, cpu: (group.cpu ?? 0) + ((g + k + n) % 5) * 0.7 })),
      });
    }
  }
  const page = await pageFigures(variants, figures.apps);
  if (page.rows !== 10) throw new Error(`the benchmark dialog shows ${page.rows} rows, not 10`);
  const update = median(page.updates);
  pass = row('one update of the open dialog, page script (median)', update, 'ms', TARGETS.update) && pass;
  console.log(`  batches of 40 updates: ${page.updates.map((v) => v.toFixed(3)).join(', ')}`);
  console.log(`  rows: ${page.named.join(', ')}`);
} finally {
  stopChurn();
  rmSync(root, { recursive: true, force: true });
}
console.log(pass ? 'all targets met' : 'a target was missed (see OVER above)');
if (!pass && process.env.QUENZAR_BENCH_STRICT === '1') process.exitCode = 1;
