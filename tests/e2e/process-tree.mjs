// Processes by parenthood, read from /proc: what a test or benchmark started, children included.
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

// The pids of a process and all its descendants, parents first.
export function processTree(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // ended meanwhile
    }
  }
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) ?? []));
  return all;
}

// Kills a process tree, children first.
export function killTree(pid, tree = processTree(pid)) {
  for (const p of [...tree].reverse()) {
    try {
      process.kill(p, 'SIGKILL');
    } catch {
      // already gone
    }
  }
}

// Which of WebKit's processes a pid is: "web", "network", "ui" (the program itself) or "gone".
export function processRole(pid) {
  try {
    const comm = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
    if (comm.startsWith('WebKitWebProces')) return 'web';
    if (comm.startsWith('WebKitNetworkPr')) return 'network';
    return 'ui';
  } catch {
    return 'gone';
  }
}

// Writes one process into a fixture /proc (`proc`) as the kernel shows it: stat (with `ticks` of
// user time), status and cmdline.
export function writeProcess(proc, { pid, parent = 1, command, state = 'S', user, kib, line, ticks = 5 }) {
  const dir = join(proc, String(pid));
  mkdirSync(dir, { recursive: true });
  writeFileSync(
    join(dir, 'stat'),
    `${pid} (${command}) ${state} ${parent} 1 1 0 -1 4194560 10 0 0 0 ${ticks} 5 0 0 20 0 1 0 100 1000 10\n`,
  );
  writeFileSync(
    join(dir, 'status'),
    `Name:\t${command}\nState:\t${state}\nTgid:\t${pid}\nPid:\t${pid}\nUid:\t${user}\t${user}\t${user}\t${user}\nRssAnon:\t${kib} kB\n`,
  );
  writeFileSync(join(dir, 'cmdline'), line.map((arg) => `${arg}\0`).join(''));
}
