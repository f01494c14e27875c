// list_applications over 300 generated desktop entries, each with its own SVG icon, in the real program
// (the automation build under WebKitWebDriver), timed in the page around window.quenzar.invoke:
//   first call    a fresh program's first request: listing, icon look-up, SVG drawing, PNG encoding;
//   repeated call the same request again, answered from the cache.
// The same list without the web view (app_list_bench list), and baselines in the same run, fresh
// processes over the same folder (app_list_bench baseline): GIO's listing alone, and the icons drawn
// one after another on one thread with GTK's default theme.
// Run under a display: `xvfb-run -a node bench/desktop/run.mjs`. QUENZAR_BENCH_RUNS sets the runs
// (5 by default); medians are printed. QUENZAR_BENCH_STRICT=1 makes a missed target end with status 1.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';

import { buildDir, startApp, stopApp } from '../../tests/e2e/harness.mjs';

const ENTRIES = 300;
const RUNS = Number(process.env.QUENZAR_BENCH_RUNS ?? 5);
const REPEATS = 15;
const TARGETS = { first: 300, repeated: 20 };

// An application icon in the usual style: a rounded tile with gradients, a few shapes and a shadow path.
function icon(i) {
  const hue = (i * 37) % 360;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">
  <defs>
    <linearGradient id="bg" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="hsl(${hue},70%,62%)"/><stop offset="1" stop-color="hsl(${hue},70%,38%)"/>
    </linearGradient>
    <radialGradient id="shine" cx="0.3" cy="0.25" r="0.8">
      <stop offset="0" stop-color="#fff" stop-opacity="0.55"/><stop offset="1" stop-color="#fff" stop-opacity="0"/>
    </radialGradient>
  </defs>
  <rect x="8" y="12" width="112" height="108" rx="22" fill="#000" opacity="0.18"/>
  <rect x="8" y="8" width="112" height="108" rx="22" fill="url(#bg)"/>
  <rect x="8" y="8" width="112" height="108" rx="22" fill="url(#shine)"/>
  <path d="M36 88 L64 30 L92 88 Z" fill="#fff" opacity="0.9"/>
  <circle cx="64" cy="70" r="${10 + (i % 7)}" fill="hsl(${(hue + 180) % 360},80%,50%)"/>
  <path d="M24 100 C 44 ${80 + (i % 13)}, 84 ${120 - (i % 11)}, 104 100" stroke="#fff" stroke-width="4" fill="none"/>
</svg>`;
}

function generate() {
  const root = mkdtempSync(join(tmpdir(), 'quenzar-apps-bench-'));
  const applications = join(root, 'applications');
  const icons = join(root, 'icons', 'hicolor', 'scalable', 'apps');
  mkdirSync(applications, { recursive: true });
  mkdirSync(icons, { recursive: true });
  // Only the generated entries in the data folder, with the system's MIME database and settings
  // schemas, which GIO and gdk-pixbuf find there.
  symlinkSync('/usr/share/mime', join(root, 'mime'));
  symlinkSync('/usr/share/glib-2.0', join(root, 'glib-2.0'));
  writeFileSync(
    join(root, 'icons', 'hicolor', 'index.theme'),
    '[Icon Theme]\nName=Hicolor\nDirectories=scalable/apps\n\n[scalable/apps]\nSize=128\nMinSize=8\nMaxSize=512\nContext=Applications\nType=Scalable\n',
  );
  for (let i = 0; i < ENTRIES; i += 1) {
    const id = `org.quenzar.bench.App${String(i).padStart(3, '0')}`;
    writeFileSync(
      join(applications, `${id}.desktop`),
      `[Desktop Entry]\nType=Application\nName=Applicazione ${(i * 7919) % 1000}\nExec=true\nIcon=${id}\nCategories=Utility;\n`,
    );
    writeFileSync(join(icons, `${id}.svg`), icon(i));
  }
  return root;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function programRun(folder) {
  const app = await startApp({ env: { XDG_DATA_DIRS: folder } });
  try {
    const timed = await app.executePromise(`
      const started = performance.now();
      const list = await window.quenzar.invoke('list_applications');
      const first = performance.now() - started;
      const repeated = [];
      for (let i = 0; i < ${REPEATS}; i += 1) {
        const t = performance.now();
        await window.quenzar.invoke('list_applications');
        repeated.push(performance.now() - t);
      }
      return { first, repeated, entries: list.length, icons: list.filter((item) => item.icon).length,
               bytes: JSON.stringify(list).length };`);
    if (!timed.ok) throw new Error(JSON.stringify(timed.value));
    return timed.value;
  } finally {
    await stopApp(app);
  }
}

// One fresh app_list_bench process: "list" (the program's list without the web view) or "baseline".
function nativeRun(folder, mode) {
  const home = mkdtempSync(join(tmpdir(), 'quenzar-apps-native-'));
  try {
    const out = execFileSync(join(buildDir, 'bench/desktop/app_list_bench'), [mode], {
      env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_DATA_DIRS: folder },
      encoding: 'utf8',
    });
    const figures = {};
    for (const [, key, value] of out.matchAll(/(\w+) (\S+)/g)) figures[key] = Number(value);
    return figures;
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

function row(name, value, target, note = '') {
  const ratio = value / target;
  console.log(
    `${name.padEnd(50)} ${value.toFixed(1).padStart(8)} ms  target < ${target} ms  ratio ${ratio.toFixed(3)}  ${ratio < 1 ? 'ok' : 'OVER'}${note}`,
  );
  return ratio < 1;
}

const folder = generate();
try {
  const page = { first: [], repeated: [] };
  const native = { first: [], cpu: [], main: [], repeated: [] };
  const baseline = { getAll: [], icons: [], cpu: [] };
  let shape = null;
  let counts = null;
  // Alternating, so that the machine's load falls on every kind alike.
  for (let run = 0; run < RUNS; run += 1) {
    const result = await programRun(folder);
    page.first.push(result.first);
    page.repeated.push(median(result.repeated));
    shape = result;
    const own = nativeRun(folder, 'list');
    native.first.push(own.first);
    native.cpu.push(own.first_cpu);
    native.main.push(own.first_main);
    native.repeated.push(own.repeated);
    const base = nativeRun(folder, 'baseline');
    baseline.getAll.push(base.get_all);
    baseline.icons.push(base.icons);
    baseline.cpu.push(base.cpu);
    counts = base;
  }
  console.log(
    `${shape.entries} entries listed, ${shape.icons} with an icon, ${(shape.bytes / 1024).toFixed(0)} KiB of JSON; ` +
      `${RUNS} fresh programs of each kind, medians (repeated calls: median of ${REPEATS} per program, then across programs)`,
  );
  const ok = [
    row('list_applications from the page, first call', median(page.first), TARGETS.first),
    row('list_applications from the page, repeated call', median(page.repeated), TARGETS.repeated),
  ].every(Boolean);
  const nativeFirst = median(native.first);
  const getAll = median(baseline.getAll);
  const serial = median(baseline.icons);
  console.log(`native list, first request (no web view)             ${nativeFirst.toFixed(1).padStart(8)} ms`);
  console.log(
    `native list, main thread busy during the first request ${median(native.main).toFixed(2).padStart(6)} ms (the rest runs on worker threads)`,
  );
  console.log(
    `native list, repeated request                        ${median(native.repeated).toFixed(3).padStart(8)} ms`,
  );
  console.log(
    `baseline g_app_info_get_all + should_show (${counts.entries})      ${getAll.toFixed(1).padStart(8)} ms  ` +
      `native first / baseline ${(nativeFirst / getAll).toFixed(2)}`,
  );
  console.log(
    `baseline + ${counts.drawn} icons drawn serially, default theme  ${(getAll + serial).toFixed(1).padStart(8)} ms  ` +
      `native first / baseline ${(nativeFirst / (getAll + serial)).toFixed(3)}`,
  );
  const ownCpu = median(native.cpu);
  const baseCpu = median(baseline.cpu);
  console.log(
    `processor time (all threads): native first request ${ownCpu.toFixed(1)} ms, serial baseline ${baseCpu.toFixed(1)} ms, ratio ${(ownCpu / baseCpu).toFixed(3)}`,
  );
  console.log(
    `page first-call samples: ${page.first.map((v) => v.toFixed(0)).join(' ')} ms; load average ${loadavg()[0].toFixed(1)}`,
  );
  if (!ok && process.env.QUENZAR_BENCH_STRICT === '1') process.exitCode = 1;
} finally {
  rmSync(folder, { recursive: true, force: true });
}
