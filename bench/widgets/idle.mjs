// What 20 widgets refreshing every 10 s cost while the window is visible: CPU time of the program's
// process tree (UI, web and network processes) over an interval, against the same page whose tiles
// carry no widget. Each widget is a generic JSON block on a loopback server of this script's own
// (in another process, so its CPU time does not count) whose values change at every request.
// CPU is the tree's own utime + stime from /proc; each figure is the median of several intervals.
//
//   QUENZAR_WIDGET_SECONDS  length of one interval (default 60)
//   QUENZAR_WIDGET_REPEATS  intervals per condition (default 3)
import { spawn } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';

import { startApp, stopApp } from '../../tests/e2e/harness.mjs';
import { median, treePercents } from '../host/tree-cpu.mjs';

const SECONDS = Number(process.env.QUENZAR_WIDGET_SECONDS ?? 60);
const REPEATS = Number(process.env.QUENZAR_WIDGET_REPEATS ?? 3);
const SETTLE_SECONDS = 15;
const WIDGETS = 20;
const TARGET_PERCENT = 0.3;

// The services: one Node process answering on 20 loopback ports.
async function startServices() {
  const child = spawn(
    process.execPath,
    [
      '-e',
      `const http = require('node:http');
       let n = 0;
       const ports = [];
       let open = 0;
       for (let i = 0; i < ${WIDGETS}; i += 1) {
         const server = http.createServer((request, response) => {
           n += 1;
           response.writeHead(200, { 'content-type': 'application/json' });
           response.end(JSON.stringify({ data: { queries: 10000 + n, blocked: n * 7, ratio: (n % 100) / 3, items: [{ total: n }] } }));
         });
         server.listen(0, '127.0.0.1', () => {
           ports[i] = server.address().port;
           open += 1;
           if (open === ${WIDGETS}) console.log(JSON.stringify(ports));
         });
       }`,
    ],
    { stdio: ['ignore', 'pipe', 'inherit'] },
  );
  const ports = await new Promise((resolve) => child.stdout.once('data', (chunk) => resolve(JSON.parse(chunk))));
  return { ports, stop: () => child.kill() };
}

function dashboard(ports, withWidgets) {
  const items = ports.map((port, n) => {
    const item = {
      id: `tile-${n}`,
      title: `Servizio ${n + 1}`,
      target: `http://127.0.0.1:${port}/`,
      kind: 'url',
      icon: 'globe',
      check: false,
    };
    if (withWidgets) {
      item.widget = {
        type: 'customapi',
        url: `http://127.0.0.1:${port}/stats`,
        refreshInterval: 10000,
        mappings: [
          { field: 'data.queries', label: 'Richieste', format: 'number' },
          { field: 'data.blocked', label: 'Bloccate', format: 'number' },
          { field: 'data.ratio', label: 'Quota', format: 'percent' },
          { field: 'data.items.0.total', label: 'Totale' },
        ],
      };
    }
    return item;
  });
  return { items, background: null };
}

async function measure(ports, withWidgets) {
  const app = await startApp({ setup: (sandbox) => sandbox.writeDashboard(dashboard(ports, withWidgets)) });
  try {
    if (withWidgets) {
      await app.waitFor(`return document.querySelectorAll('.tile-widget:not(.stale)').length > 0;`, {
        timeout: 20000,
        message: 'the widgets fetched',
      });
    }
    await sleep(SETTLE_SECONDS * 1000);
    return await treePercents(app, SECONDS, REPEATS);
  } finally {
    await stopApp(app);
  }
}

const services = await startServices();
try {
  const without = await measure(services.ports, false);
  const withWidgets = await measure(services.ports, true);
  const added = median(withWidgets) - median(without);
  console.log(`${WIDGETS} widgets every 10 s, window visible (median of ${REPEATS} intervals of ${SECONDS} s)`);
  console.log(
    `  page without widgets        ${median(without).toFixed(3)} % of one core   [${without.map((v) => v.toFixed(3)).join(', ')}]`,
  );
  console.log(
    `  with ${WIDGETS} widgets             ${median(withWidgets).toFixed(3)} % of one core   [${withWidgets.map((v) => v.toFixed(3)).join(', ')}]`,
  );
  console.log(
    `  added by the widgets        ${added.toFixed(3)} % (target <= ${TARGET_PERCENT} %: ${added <= TARGET_PERCENT ? 'met' : 'MISSED'})`,
  );
} finally {
  services.stop();
}
