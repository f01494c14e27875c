// What five machine tiles cost while the window is visible: CPU time of the program's process tree
// over an interval with five machines read every 5 s (the default) from five loopback node exporters
// serving a real-sized page (tests/fixtures/machines/node-exporter.txt, about 300 KB), against the
// same dashboard without them. The exporters run in another process, so their CPU time does not
// count. Each figure is the median of several intervals.
//
//   QUENZAR_MACHINES_SECONDS  length of one interval (default 60)
//   QUENZAR_MACHINES_REPEATS  intervals per condition (default 3)
import { spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';

import { startApp, stopApp } from '../../tests/e2e/harness.mjs';
import { median, percentText, treePercents } from '../host/tree-cpu.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const PAGE = join(here, '../../tests/fixtures/machines/node-exporter.txt');
const SECONDS = Number(process.env.QUENZAR_MACHINES_SECONDS ?? 60);
const REPEATS = Number(process.env.QUENZAR_MACHINES_REPEATS ?? 3);
const SETTLE_SECONDS = 15;
const MACHINES = 5;
const TARGET_PERCENT = 0.3;

// The exporters: one Node process answering on five loopback ports; `/reads` counts the pages served.
async function startExporters() {
  const child = spawn(
    process.execPath,
    [
      '-e',
      `const http = require('node:http');
       const page = require('node:fs').readFileSync(${JSON.stringify(PAGE)});
       let reads = 0;
       const ports = [];
       let open = 0;
       for (let i = 0; i < ${MACHINES}; i += 1) {
         const server = http.createServer((request, response) => {
           if (request.url === '/reads') return response.end(String(reads));
           reads += 1;
           response.writeHead(200, { 'content-type': 'text/plain; version=0.0.4' });
           response.end(page);
         });
         server.listen(0, '127.0.0.1', () => {
           ports[i] = server.address().port;
           open += 1;
           if (open === ${MACHINES}) console.log(JSON.stringify(ports));
         });
       }`,
    ],
    { stdio: ['ignore', 'pipe', 'inherit'] },
  );
  const ports = await new Promise((resolve) => child.stdout.once('data', (chunk) => resolve(JSON.parse(chunk))));
  const reads = async () => Number(await (await fetch(`http://127.0.0.1:${ports[0]}/reads`)).text());
  return { ports, reads, stop: () => child.kill() };
}

function dashboard(ports, withMachines) {
  // The tiles both dashboards share.
  const items = Array.from({ length: 10 }, (_, n) => ({
    id: `app-${n}`,
    title: `Accesso ${n + 1}`,
    target: '/usr/bin/true',
    kind: 'app',
    icon: 'star',
  }));
  if (withMachines) {
    ports.forEach((port, n) =>
      items.push({
        id: `machine-${n}`,
        title: `Macchina ${n + 1}`,
        kind: 'machine',
        source: 'node_exporter',
        target: `http://127.0.0.1:${port}/metrics`,
        icon: 'server',
      }),
    );
  }
  return { items, background: null };
}

async function measure(exporters, withMachines) {
  const app = await startApp({ setup: (sandbox) => sandbox.writeDashboard(dashboard(exporters.ports, withMachines)) });
  try {
    await app.setWindowRect({ width: 1400, height: 900 });
    if (withMachines) {
      await app.waitFor(`return document.querySelectorAll('.tile[data-status="up"]').length === ${MACHINES};`, {
        timeout: 20000,
        message: 'the machines read',
      });
    }
    await sleep(SETTLE_SECONDS * 1000);
    const readsBefore = await exporters.reads();
    const percents = await treePercents(app, SECONDS, REPEATS);
    return { percents, reads: (await exporters.reads()) - readsBefore };
  } finally {
    await stopApp(app);
  }
}

const exporters = await startExporters();
try {
  const without = await measure(exporters, false);
  const withMachines = await measure(exporters, true);
  const added = median(withMachines.percents) - median(without.percents);
  const perMinute = (withMachines.reads / (SECONDS * REPEATS)) * 60;
  console.log(`${MACHINES} machines read every 5 s, window visible (median of ${REPEATS} intervals of ${SECONDS} s)`);
  console.log(`  dashboard without them      ${percentText(without.percents)}`);
  console.log(`  with ${MACHINES} machine tiles      ${percentText(withMachines.percents)}`);
  console.log(`  pages read                  ${perMinute.toFixed(1)} a minute (${(60 / 5) * MACHINES} expected)`);
  console.log(
    `  added by the machines       ${added.toFixed(3)} % (target <= ${TARGET_PERCENT} %: ${added <= TARGET_PERCENT ? 'met' : 'MISSED'})`,
  );
  if (withMachines.reads === 0) throw new Error('no machine was read while measuring');
} finally {
  exporters.stop();
}
