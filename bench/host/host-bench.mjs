// Host benchmarks in the real web view, product against the bare WebKitGTK program, alternating
// runs in one session: start to first complete render, peak memory (UI process and the whole
// process tree), and the transfer of a 40 MB dashboard. Needs a display (bench/run-all uses xvfb-run).
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { killTree, processTree } from '../../tests/e2e/process-tree.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '..', '..');
const build = process.env.QUENZAR_BUILD_DIR ?? join(root, 'build');
const runs = Number(process.env.QUENZAR_BENCH_RUNS ?? 7);

const programs = {
  product: (script) => ({
    command: join(build, 'bench/host/quenzar-dashboard-bench'),
    args: [],
    env: { QUENZAR_BENCH_SCRIPT: script },
  }),
  bare: (script) => ({ command: join(build, 'bench/host/bare-webview'), args: [join(root, 'dist'), script], env: {} }),
};

function kib(pid, field) {
  try {
    const match = readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm'));
    return match ? Number(match[1]) : 0;
  } catch {
    return 0;
  }
}

// `home` keeps the cache folders of an earlier start (a warm start); without it the start is
// cold, in fresh folders removed afterwards.
function runOnce(kind, script, waitFor, home = null) {
  const { command, args, env } = programs[kind](script);
  const keepHome = home !== null;
  home ??= mkdtempSync(join(tmpdir(), 'quenzar-bench-'));
  const started = performance.timeOrigin + performance.now();
  const child = spawn(command, args, {
    env: {
      ...process.env,
      ...env,
      HOME: home,
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CACHE_HOME: join(home, 'cache'),
      XDG_CONFIG_HOME: join(home, 'config'),
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  return new Promise((done, fail) => {
    let buffer = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      fail(new Error(`${kind}: no report within 60 s`));
    }, 60000);
    // WebKit writes console messages to standard error.
    const onOutput = (chunk) => {
      buffer += chunk;
      const line = buffer.split('\n').find((l) => l.includes(`BENCH ${waitFor}`));
      if (!line) return;
      clearTimeout(timer);
      const tree = processTree(child.pid);
      const ui = kib(child.pid, 'VmHWM');
      const total = tree.reduce((sum, pid) => sum + kib(pid, 'VmHWM'), 0);
      killTree(child.pid, tree);
      child.once('exit', () => {
        if (!keepHome) rmSync(home, { recursive: true, force: true, maxRetries: 5 });
        done({ line: line.slice(line.indexOf('BENCH')), started, ui, total, processes: tree.length });
      });
    };
    child.stdout.on('data', onOutput);
    child.stderr.on('data', onOutput);
  });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function startup() {
  const script = join(here, 'first-render.js');
  const results = { product: [], bare: [] };
  const warm = { product: [], bare: [] };
  for (let i = 0; i < runs; i++) {
    for (const kind of ['bare', 'product']) {
      const home = mkdtempSync(join(tmpdir(), 'quenzar-bench-'));
      try {
        const cold = await runOnce(kind, script, 'first-render', home);
        results[kind].push({ ms: Number(cold.line.split(' ')[2]) - cold.started, ui: cold.ui, total: cold.total });
        const again = await runOnce(kind, script, 'first-render', home);
        warm[kind].push(Number(again.line.split(' ')[2]) - again.started);
      } finally {
        rmSync(home, { recursive: true, force: true, maxRetries: 5 });
      }
    }
  }
  const summary = {};
  for (const kind of ['bare', 'product']) {
    summary[kind] = {
      ms: median(results[kind].map((r) => r.ms)),
      warm: median(warm[kind]),
      ui: median(results[kind].map((r) => r.ui)),
      total: median(results[kind].map((r) => r.total)),
    };
  }
  console.log(
    `start to first complete render, cold (fresh cache folders; median of ${runs}): product ${summary.product.ms.toFixed(0)} ms, bare ${summary.bare.ms.toFixed(0)} ms, ratio ${(summary.product.ms / summary.bare.ms).toFixed(3)} (target <= 1.0)`,
  );
  console.log(
    `start to first complete render, warm (second start, same folders; median of ${runs}): product ${summary.product.warm.toFixed(0)} ms, bare ${summary.bare.warm.toFixed(0)} ms, ratio ${(summary.product.warm / summary.bare.warm).toFixed(3)} (target <= 1.0)`,
  );
  console.log(
    `peak memory, UI process: product ${(summary.product.ui / 1024).toFixed(1)} MiB, bare ${(summary.bare.ui / 1024).toFixed(1)} MiB, ratio ${(summary.product.ui / summary.bare.ui).toFixed(3)} (target <= 1.2)`,
  );
  console.log(
    `peak memory, process tree: product ${(summary.product.total / 1024).toFixed(1)} MiB, bare ${(summary.bare.total / 1024).toFixed(1)} MiB, ratio ${(summary.product.total / summary.bare.total).toFixed(3)} (target <= 1.2)`,
  );
}

async function transfer() {
  const script = join(here, 'transfer.js');
  const figures = {};
  for (const kind of ['bare', 'product']) {
    const r = await runOnce(kind, script, 'transfer');
    figures[kind] = Object.fromEntries([...r.line.matchAll(/(\w+)=([\d.]+)/g)].map((m) => [m[1], Number(m[2])]));
    if (!figures[kind].save) {
      console.log(`${kind}: ${r.line}`);
      return;
    }
  }
  const mb = (figures.product.bytes / 1e6).toFixed(1);
  for (const op of ['save', 'load']) {
    console.log(
      `${op}_dashboard of ${mb} MB through the web view: product ${figures.product[op].toFixed(1)} ms, bare ${figures.bare[op].toFixed(1)} ms, ratio ${(figures.product[op] / figures.bare[op]).toFixed(3)} (target <= 1.3)`,
    );
  }
}

await startup();
await transfer();
