// Private memory (RssAnon + RssShmem from /proc/<pid>/status: what the process alone keeps in
// RAM, shared library pages excluded) of each process and of the tree, the product against the
// bare WebKitGTK program, both running side by side: shortly after the first render and after a
// stretch of polling. Needs a display (bench/run-all uses xvfb-run).
//
//   QUENZAR_MEMORY_MINUTES   how long the programs run before the second reading (default 10)
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';

import { killTree, processRole, processTree } from '../../tests/e2e/process-tree.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '..', '..');
const build = process.env.QUENZAR_BUILD_DIR ?? join(root, 'build');
const MINUTES = Number(process.env.QUENZAR_MEMORY_MINUTES ?? 10);
const SETTLE_MS = 10000;
const script = join(here, 'first-render.js');

const programs = {
  product: {
    command: join(build, 'bench/host/quenzar-dashboard-bench'),
    args: [],
    env: { QUENZAR_BENCH_SCRIPT: script },
  },
  bare: { command: join(build, 'bench/host/bare-webview'), args: [join(root, 'dist'), script], env: {} },
};

function statusKib(pid, field) {
  try {
    const match = readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm'));
    return match ? Number(match[1]) : 0;
  } catch {
    return 0;
  }
}

function privateMemory(pid) {
  const figures = { ui: 0, web: 0, network: 0 };
  for (const p of processTree(pid)) {
    const r = processRole(p);
    if (r in figures) figures[r] += statusKib(p, 'RssAnon') + statusKib(p, 'RssShmem');
  }
  figures.tree = figures.ui + figures.web + figures.network;
  return figures;
}

function start(kind) {
  const { command, args, env } = programs[kind];
  const home = mkdtempSync(join(tmpdir(), 'quenzar-memory-'));
  const child = spawn(command, args, {
    env: {
      ...process.env,
      ...env,
      HOME: home,
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CACHE_HOME: join(home, 'cache'),
      XDG_CONFIG_HOME: join(home, 'config'),
      MESA_SHADER_CACHE_DISABLE: 'true',
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const rendered = new Promise((done, fail) => {
    let buffer = '';
    const timer = setTimeout(() => fail(new Error(`${kind}: no first render within 60 s`)), 60000);
    const onOutput = (chunk) => {
      buffer = (buffer + chunk).slice(-4096);
      if (buffer.includes('BENCH first-render')) {
        clearTimeout(timer);
        done();
      }
    };
    child.stdout.on('data', onOutput);
    child.stderr.on('data', onOutput);
  });
  return { kind, child, home, rendered };
}

const mib = (kib) => (kib / 1024).toFixed(1);

function report(label, product, bare) {
  console.log(
    `${label}: tree product ${mib(product.tree)} MiB, bare ${mib(bare.tree)} MiB, ratio ${(product.tree / bare.tree).toFixed(3)} (target <= 0.8)`,
  );
  for (const key of ['ui', 'web', 'network']) {
    console.log(
      `  ${key.padEnd(8)} product ${mib(product[key]).padStart(7)} MiB, bare ${mib(bare[key]).padStart(7)} MiB`,
    );
  }
}

const runs = [start('bare'), start('product')];
try {
  await Promise.all(runs.map((r) => r.rendered));
  await sleep(SETTLE_MS);
  const [bareStart, productStart] = runs.map((r) => privateMemory(r.child.pid));
  report(`after start (+${SETTLE_MS / 1000} s)`, productStart, bareStart);
  await sleep(MINUTES * 60000);
  const [bareLater, productLater] = runs.map((r) => privateMemory(r.child.pid));
  report(`after ${MINUTES} min`, productLater, bareLater);
  console.log(
    `web process growth over ${MINUTES} min: product ${mib(productLater.web - productStart.web)} MiB (target <= 5), bare ${mib(bareLater.web - bareStart.web)} MiB`,
  );
} finally {
  for (const r of runs) {
    killTree(r.child.pid);
    rmSync(r.home, { recursive: true, force: true, maxRetries: 5 });
  }
}
