// CPU time of the program's process tree (UI, web and network processes) as the idle benchmarks
// measure it: the tree's own utime + stime from /proc, so that other load on the machine counts
// only through contention.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

import { processTree } from '../../tests/e2e/harness.mjs';
import { processRole } from '../../tests/e2e/process-tree.mjs';

export const TICKS = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

export function cpuTicks(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return Number(fields[11]) + Number(fields[12]);
  } catch {
    return 0;
  }
}

// The program is the driver's child; its tree is what the user's desktop would run.
export function programPid(session) {
  const tree = processTree(session.driver.pid);
  const program = tree.find((pid) => pid !== session.driver.pid && processRole(pid) === 'ui');
  if (!program) throw new Error('the program is not running');
  return program;
}

// CPU ticks so far of the program's tree, per role.
function snapshot(program) {
  const byRole = { ui: 0, web: 0, network: 0 };
  for (const pid of processTree(program)) {
    const role = processRole(pid);
    if (role in byRole) byRole[role] += cpuTicks(pid);
  }
  return byRole;
}

// Percent of one core per role and for the whole tree over `seconds`.
export async function cpuShare(program, seconds) {
  const before = snapshot(program);
  const start = performance.now();
  await sleep(seconds * 1000);
  const after = snapshot(program);
  const elapsed = (performance.now() - start) / 1000;
  const share = {};
  for (const key of Object.keys(before)) share[key] = ((after[key] - before[key]) / TICKS / elapsed) * 100;
  share.tree = share.ui + share.web + share.network;
  return share;
}

export function treeTicks(session) {
  let ticks = 0;
  for (const pid of processTree(programPid(session))) ticks += cpuTicks(pid);
  return ticks;
}

/** The tree's CPU over `repeats` intervals of `seconds`, each in percent of one core. */
export async function treePercents(session, seconds, repeats) {
  const percents = [];
  for (let r = 0; r < repeats; r += 1) {
    const before = treeTicks(session);
    const start = performance.now();
    await sleep(seconds * 1000);
    const elapsed = (performance.now() - start) / 1000;
    percents.push(((treeTicks(session) - before) / TICKS / elapsed) * 100);
  }
  return percents;
}

/** "0.123 % of one core   [0.120, 0.123, 0.130]" */
export function percentText(percents) {
  return `${median(percents).toFixed(3)} % of one core   [${percents.map((v) => v.toFixed(3)).join(', ')}]`;
}
