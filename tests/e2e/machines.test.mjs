// Machine tiles in the real program: a node exporter page served on 127.0.0.1 by this test, its
// figures on the tile, and the tile greyed when the exporter stops.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { createSocket } from 'node:dgram';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { APP_ID, startApp, stopApp } from './harness.mjs';
import { pageOf } from './tile-page.mjs';

// A two-CPU machine busy a quarter of the time: each read finds both CPUs 3 s more idle and 1 s more
// in user mode. Memory and the root file system are three quarters full.
function exporterPage(reads) {
  const lines = [
    '# HELP node_cpu_seconds_total Seconds the CPUs spent in each mode.',
    '# TYPE node_cpu_seconds_total counter',
  ];
  for (const cpu of ['0', '1']) {
    lines.push(`node_cpu_seconds_total{cpu="${cpu}",mode="idle"} ${1000 + 3 * reads}`);
    lines.push(`node_cpu_seconds_total{cpu="${cpu}",mode="user"} ${500 + reads}`);
  }
  lines.push(
    'node_memory_MemTotal_bytes 8e+09',
    'node_memory_MemAvailable_bytes 2e+09',
    'node_filesystem_size_bytes{device="/dev/sda1",fstype="ext4",mountpoint="/"} 1e+11',
    'node_filesystem_avail_bytes{device="/dev/sda1",fstype="ext4",mountpoint="/"} 2.5e+10',
    'node_filesystem_size_bytes{device="tmpfs",fstype="tmpfs",mountpoint="/run"} 1e+09',
    'node_filesystem_avail_bytes{device="tmpfs",fstype="tmpfs",mountpoint="/run"} 1e+09',
    `node_network_receive_bytes_total{device="eth0"} ${1e6 + reads * 5000}`,
    `node_network_transmit_bytes_total{device="eth0"} ${2e6 + reads * 1000}`,
    'node_hwmon_temp_celsius{chip="coretemp",sensor="temp1"} 47',
    'node_boot_time_seconds 1.7e+09',
  );
  return lines.join('\n') + '\n';
}

function exporter() {
  let server = null;
  let port = 0;
  let reads = 0;
  const sockets = new Set();
  return {
    get url() {
      return `http://127.0.0.1:${port}/metrics`;
    },
    get reads() {
      return reads;
    },
    async start() {
      server = createServer((request, response) => {
        if (request.url !== '/metrics') {
          response.writeHead(404).end();
          return;
        }
        reads += 1;
        response.writeHead(200, { 'content-type': 'text/plain; version=0.0.4' });
        response.end(exporterPage(reads));
      });
      server.on('connection', (socket) => {
        sockets.add(socket);
        socket.on('close', () => sockets.delete(socket));
      });
      await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
      port = server.address().port;
    },
    async stop() {
      for (const socket of sockets) socket.destroy();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

const attributes = (app, id) =>
  app.execute(`
    const tile = document.querySelector('.tile[data-id="${id}"]');
    if (!tile) return null;
    return {
      status: tile.dataset.status, cpu: tile.dataset.cpu, memory: tile.dataset.memory, disk: tile.dataset.disk,
      text: tile.querySelector('.machine-figures')?.textContent ?? '',
    };`);

describe('a machine tile over a node exporter', () => {
  const nas = exporter();
  let app;
  before(async () => {
    await nas.start();
    app = await startApp({
      setup: (sandbox) => {
        sandbox.writeDashboard({
          background: null,
          items: [
            { id: 'nas', title: 'NAS', kind: 'machine', source: 'node_exporter', target: nas.url, icon: 'server' },
          ],
        });
        mkdirSync(join(sandbox.config, APP_ID), { recursive: true });
        writeFileSync(join(sandbox.config, APP_ID, 'settings.json'), JSON.stringify({ machineInterval: 2 }));
      },
    });
  });
  after(async () => {
    await stopApp(app);
    await nas.stop().catch(() => {});
  });

  test("shows the machine's percentages, rates and temperature", async () => {
    await app.waitFor(`return document.querySelector('.tile[data-id="nas"]')?.dataset.cpu === '25';`, {
      timeout: 15000,
      message: 'the CPU from two reads',
    });
    const shown = await attributes(app, 'nas');
    assert.equal(shown.status, 'up');
    assert.equal(shown.memory, '75');
    assert.equal(shown.disk, '75');
    assert.match(shown.text, /25%.*75%.*75%/);
    assert.match(shown.text, /47 °C/);
    assert.match(shown.text, /↑ \d/);
    await app.screenshot('machine-tile.png');
  });

  test('goes to "Non raggiungibile" when the exporter stops, keeping its last figures', async () => {
    await nas.stop();
    await app.waitFor(`return document.querySelector('.tile[data-id="nas"]')?.dataset.status === 'down';`, {
      timeout: 15000,
      message: 'the machine down',
    });
    const shown = await attributes(app, 'nas');
    assert.match(shown.text, /Non raggiungibile da \d\d:\d\d/);
    assert.equal(shown.memory, '75');
    assert.equal(shown.cpu, '25');
    const look = await app.execute(
      `return getComputedStyle(document.querySelector('.tile[data-id="nas"] .machine-rings')).filter;`,
    );
    assert.match(look, /grayscale/);
  });

  test('"Cronologia…" shows the outage, still going, and the machine\'s figures before it', async () => {
    await pageOf(app).rightPress('.tile[data-id="nas"]');
    await app.execute(`document.querySelector('#context [data-action="history"]').click();`);
    await app.waitFor(`return !document.getElementById('history-backdrop')?.hidden;`, { message: 'the history' });
    const shown = await app.execute(`
      const dialog = document.getElementById('history-backdrop');
      return {
        title: dialog.querySelector('h3').textContent,
        outages: [...dialog.querySelectorAll('.history-outages li')].map((li) => li.textContent),
        cpu: dialog.querySelectorAll('.history-cpu').length,
        availability: dialog.querySelector('.modal-sub').textContent,
      };`);
    assert.equal(shown.title, 'Cronologia di NAS');
    assert.equal(shown.outages.length, 1);
    assert.match(shown.outages[0], /^Dal \d\d\/\d\d \d\d:\d\d · in corso da \d+ s$/);
    assert.equal(shown.cpu, 2);
    assert.match(shown.availability, /^Disponibile il \d+,\d % nelle ultime 24 ore$/);
    await app.screenshot('machine-history.png');
  });
});

describe('"Accendi" on a tile that knows its MAC address', () => {
  const packets = [];
  const listener = createSocket('udp4');
  let app;
  before(async () => {
    listener.on('message', (message) => packets.push(message));
    await new Promise((resolve) => listener.bind(0, '127.0.0.1', resolve));
    const { port } = listener.address();
    app = await startApp({
      setup: (sandbox) =>
        sandbox.writeDashboard({
          background: null,
          items: [
            {
              id: 'pc',
              title: 'Fisso',
              kind: 'url',
              target: 'http://pc.invalid/',
              icon: 'star',
              // The listener stands for the broadcast address: nothing leaves this machine.
              wake: { mac: '00:11:22:33:44:55', address: '127.0.0.1', port },
            },
          ],
        }),
    });
  });
  after(async () => {
    await stopApp(app);
    listener.close();
  });

  test('sends the magic packet to the address and port of the tile, and says so', async () => {
    const page = pageOf(app);
    await page.rightPress('.tile[data-id="pc"]');
    await app.execute(`document.querySelector('#context [data-action="wake"]').click();`);
    await app.waitFor(
      `return document.querySelector('.toast')?.textContent === 'Pacchetto di accensione inviato a Fisso';`,
      {
        message: 'the notice',
      },
    );
    const deadline = Date.now() + 5000;
    while (packets.length === 0 && Date.now() < deadline) await new Promise((resolve) => setImmediate(resolve));
    assert.equal(packets.length, 1);
    const expected = Buffer.concat([
      Buffer.alloc(6, 0xff),
      ...Array(16).fill(Buffer.from([0, 0x11, 0x22, 0x33, 0x44, 0x55])),
    ]);
    assert.deepEqual(packets[0], expected);
  });
});

describe('"Accendi e apri" on a tile whose machine sleeps', () => {
  const packets = [];
  const listener = createSocket('udp4');
  // The service behind the tile: it drops every connection until the packet has arrived.
  const sockets = new Set();
  const service = createServer((request, response) => {
    response.writeHead(200, { 'content-type': 'text/plain' }).end('ok');
  });
  service.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
    if (packets.length === 0) socket.destroy();
  });
  let app;
  let target;
  before(async () => {
    listener.on('message', (message) => packets.push(message));
    await new Promise((resolve) => listener.bind(0, '127.0.0.1', resolve));
    await new Promise((resolve) => service.listen(0, '127.0.0.1', resolve));
    target = `http://127.0.0.1:${service.address().port}/`;
    app = await startApp({
      setup: (sandbox) =>
        sandbox.writeDashboard({
          background: null,
          items: [
            {
              id: 'pc',
              title: 'Fisso',
              kind: 'url',
              target,
              icon: 'star',
              wake: { mac: '00:11:22:33:44:55', address: '127.0.0.1', port: listener.address().port },
            },
          ],
        }),
    });
  });
  after(async () => {
    await stopApp(app);
    listener.close();
    for (const socket of sockets) socket.destroy();
    await new Promise((resolve) => service.close(resolve));
  });

  test('wakes the machine, waits for its service to answer, then opens it', async () => {
    const page = pageOf(app);
    await app.waitFor(`return document.querySelector('.tile[data-id="pc"]')?.dataset.status === 'down';`, {
      message: 'the service seen down',
      timeout: 15000,
    });
    const before = app.sandbox.opened().length;
    await page.click('.tile[data-id="pc"]');
    await app.waitFor(
      `const toast = document.querySelector('.toast.visible');
       return toast?.querySelector('.toast-text')?.textContent === 'Fisso non risponde' &&
         toast.querySelector('.toast-action')?.textContent === 'Accendi e apri';`,
      { message: 'the offer' },
    );
    // A click on a sleeping machine opens nothing by itself.
    assert.equal(app.sandbox.opened().length, before);
    await app.execute(`document.querySelector('.toast .toast-action').click();`);
    await app.waitFor(
      `return document.querySelector('.toast.visible .toast-text')?.textContent === 'Accensione di Fisso…';`,
      {
        message: 'the progress notice',
      },
    );
    const opened = await app.waitUntil(() => app.sandbox.opened()[before], {
      message: 'the target opened',
      timeout: 20000,
    });
    assert.equal(packets.length, 1);
    assert.deepEqual(opened.args, [target]);
    assert.equal(await app.execute(`return document.querySelector('.tile[data-id="pc"]').dataset.status;`), 'up');
  });
});
