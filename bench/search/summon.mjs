// Summon with "Resta attivo alla chiusura": the window hidden, `quenzar-dashboard --toggle` until the
// window is shown with the launcher focused, as the page sees it (visible and the launcher field
// focused, stamped by the page's clock, which is the system's); the command's own start, its
// hand-over to the running instance and the window's mapping are all inside.
// Floor: `xdotool windowactivate --sync` of the same window already mapped, the cost of asking the
// X server to bring a window forward at all.
// Run under a display and its own session bus:
//   `xvfb-run -a dbus-run-session -- node bench/search/summon.mjs` (QUENZAR_BENCH_REPEATS, 9).
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { APP_ID, automationBinary, sandboxEnvironment, startApp, stopApp } from '../../tests/e2e/harness.mjs';

const REPEATS = Number(process.env.QUENZAR_BENCH_REPEATS ?? 9);
const TARGET = 100;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const pause = (ms) => new Promise((done) => setTimeout(done, ms));

const app = await startApp({
  setup(sandbox) {
    const folder = join(sandbox.config, APP_ID);
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, 'settings.json'), JSON.stringify({ keepRunning: true }));
  },
});
let pass = true;
try {
  const environment = sandboxEnvironment(app.sandbox);
  const toggle = () => execFileSync(automationBinary, ['--toggle'], { env: environment, stdio: 'ignore' });
  // Stamps the moment the page is visible with the launcher field focused.
  await app.execute(`
    window.__summoned = null;
    const stamp = () => {
      const field = document.getElementById('launcher');
      if (document.visibilityState === 'visible' && field && document.activeElement === field) {
        window.__summoned ??= Date.now();
      }
    };
    document.addEventListener('visibilitychange', stamp);
    document.addEventListener('focusin', stamp);
    return true;`);
  const visible = () => app.execute('return document.visibilityState;');
  const waitFor = async (condition, what) => {
    const end = Date.now() + 10000;
    while (!(await condition())) {
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await pause(20);
    }
  };
  const summons = [];
  for (let i = 0; i < REPEATS; i += 1) {
    toggle();
    await waitFor(async () => (await visible()) === 'hidden', 'the window to hide');
    await pause(300);
    await app.execute('window.__summoned = null; return true;');
    const start = Date.now();
    toggle();
    await waitFor(async () => (await app.execute('return window.__summoned;')) !== null, 'the summon');
    summons.push((await app.execute('return window.__summoned;')) - start);
    await pause(300);
  }
  // The floor: the window is mapped; activating it once more is all the X server does.
  const window = spawnSync('xdotool', ['search', '--name', '^Quenzar$'], { encoding: 'utf8' })
    .stdout.trim()
    .split('\n')[0];
  const floors = [];
  for (let i = 0; i < REPEATS; i += 1) {
    const start = process.hrtime.bigint();
    spawnSync('xdotool', ['windowactivate', '--sync', window], { stdio: 'ignore', timeout: 5000 });
    floors.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  const summon = median(summons);
  const floor = median(floors);
  const verdict = summon <= TARGET ? 'ok' : 'OVER';
  console.log(`median of ${REPEATS} summons; the page's clock counts whole ms`);
  console.log(`  floor: xdotool windowactivate --sync      ${floor.toFixed(1).padStart(7)} ms`);
  console.log(
    `  --toggle to window shown, launcher focused ${summon.toFixed(1).padStart(7)} ms  target ${TARGET} ms  ` +
      `ratio ${(summon / TARGET).toFixed(3)}  x${(summon / floor).toFixed(2)} floor  ${verdict}`,
  );
  pass = summon <= TARGET;
} finally {
  await stopApp(app);
}
if (!pass && process.env.QUENZAR_BENCH_STRICT === '1') process.exitCode = 1;
