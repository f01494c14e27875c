// The web tiles' service checks in the real program: loopback servers this test starts and stops,
// the tiles' status, the notifications (recorded by the automation build in a file), the switch
// that keeps a tile unchecked, public sites left unchecked, a self-signed certificate accepted in
// the editor and the window that checks nothing while hidden.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { createServer } from 'node:http';
import { createServer as createSecureServer } from 'node:https';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { APP_ID, processTree, projectRoot, startApp, stopApp } from './harness.mjs';
import { pageOf } from './tile-page.mjs';

const INTERVAL_SECONDS = 0.5;
const X11_WINDOW = join(projectRoot, 'bench', 'host', 'x11-window.py');

// An HTTP server on 127.0.0.1 that records every request; it can be stopped and started again on
// the same port.
function loopbackServer() {
  const requests = [];
  let server = null;
  let port = 0;
  const sockets = new Set();
  return {
    requests,
    get url() {
      return `http://127.0.0.1:${port}/`;
    },
    async start() {
      server = createServer((request, response) => {
        requests.push({ method: request.method, agent: request.headers['user-agent'], at: Date.now() });
        response.writeHead(200, { 'content-type': 'text/plain' });
        response.end('ok');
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

function dashboard(servers) {
  return {
    background: null,
    items: [
      { id: 'nas', title: 'NAS', target: servers.nas.url, kind: 'url', icon: 'star' },
      { id: 'quiet', title: 'Quieto', target: servers.quiet.url, kind: 'url', icon: 'star', check: false },
      { id: 'calc', title: 'Calcolatrice', target: 'org.gnome.Calculator', kind: 'app', icon: 'star' },
    ],
  };
}

function statusOf(app, id) {
  return app.execute(`return document.querySelector('.tile[data-id="${id}"]')?.dataset.status ?? null;`);
}

function waitForStatus(app, id, status, timeout = 10000) {
  return app.waitFor(`return document.querySelector('.tile[data-id="${id}"]')?.dataset.status === '${status}';`, {
    timeout,
    message: `tile ${id} "${status}"`,
  });
}

function notifications(file) {
  if (!existsSync(file)) return [];
  return readFileSync(file, 'utf8')
    .trim()
    .split('\n')
    .filter(Boolean)
    .map((line) => JSON.parse(line));
}

// The automation build's process among those the driver started.
function programPid(app) {
  const pid = processTree(app.driver.pid).find((candidate) => {
    try {
      return readlinkSync(`/proc/${candidate}/exe`).endsWith('quenzar-dashboard-automation');
    } catch {
      return false;
    }
  });
  assert.ok(pid, 'the program is running');
  return pid;
}

describe('a web tile whose service answers, stops and comes back', () => {
  const servers = { nas: loopbackServer(), quiet: loopbackServer() };
  let app;
  const folder = mkdtempSync(join(tmpdir(), 'quenzar-notes-'));
  const notes = join(folder, 'notifications.jsonl');
  before(async () => {
    await servers.nas.start();
    await servers.quiet.start();
    app = await startApp({
      setup: (sandbox) => sandbox.writeDashboard(dashboard(servers)),
      env: { QUENZAR_TEST_STATUS_INTERVAL: String(INTERVAL_SECONDS), QUENZAR_TEST_NOTIFICATIONS: notes },
    });
  });
  after(async () => {
    await stopApp(app);
    rmSync(folder, { recursive: true, force: true });
    await servers.nas.stop().catch(() => {});
    await servers.quiet.stop();
  });

  test('turns "up", with what was seen in its tooltip; a tile switched off stays "off" and is never asked', async () => {
    await waitForStatus(app, 'nas', 'up');
    const tooltip = await app.execute(`return document.querySelector('.tile[data-id="nas"]').title;`);
    assert.match(
      tooltip,
      /^http:\/\/127\.0\.0\.1:\d+\/\S*\nRisponde · HTTP 200 in \d+ ms\nControllato alle \d\d:\d\d:\d\d\nDisponibile il 100,0 % nelle ultime 24 ore$/,
    );
    assert.equal(await statusOf(app, 'quiet'), 'off');
    assert.equal(await statusOf(app, 'calc'), null);
    await app.screenshot('service-status.png');
    // Several rounds later: the checks go on, HEAD only, naming the program; the other server has
    // seen nothing.
    await app.waitUntil(() => servers.nas.requests.length >= 3, {
      timeout: INTERVAL_SECONDS * 8000,
      message: 'three checks',
    });
    for (const request of servers.nas.requests) {
      assert.equal(request.method, 'HEAD');
      assert.match(request.agent, /^Quenzar-Dashboard\/\d+\.\d+\.\d+$/);
    }
    assert.deepEqual(servers.quiet.requests, []);
    assert.deepEqual(notifications(notes), []);
  });

  test('stopped, it turns "down" and the desktop hears it once; started again, it is "up" and said so', async () => {
    await servers.nas.stop();
    await waitForStatus(app, 'nas', 'down');
    const tooltip = await app.execute(`return document.querySelector('.tile[data-id="nas"]').title;`);
    assert.match(tooltip, /\nNon risponde · Connessione rifiutata\n/);
    await app.waitUntil(() => notifications(notes).length > 0, { timeout: 10000, message: 'the notification' });
    await sleep(INTERVAL_SECONDS * 4000);
    assert.deepEqual(notifications(notes), [
      { id: 'services-127.0.0.1', title: 'NAS non risponde', body: 'Connessione rifiutata' },
    ]);

    await servers.nas.start();
    await waitForStatus(app, 'nas', 'up');
    await app.waitUntil(() => notifications(notes).length > 1, { timeout: 10000, message: 'the second notification' });
    assert.deepEqual(notifications(notes)[1], {
      id: 'services-127.0.0.1',
      title: 'NAS risponde di nuovo',
      body: 'HTTP 200',
    });
  });

  test('hidden, with notifications on, it is still checked, five times less often', async () => {
    await waitForStatus(app, 'nas', 'up');
    const windows = execFileSync('python3', [X11_WINDOW, 'unmap', String(programPid(app))], { encoding: 'utf8' })
      .trim()
      .split('\n');
    try {
      await sleep(1000);
      const before = servers.nas.requests.length;
      // Visible, this would be a dozen rounds; hidden, one every 2.5 s (within a tenth either way).
      await sleep(INTERVAL_SECONDS * 12000);
      const during = servers.nas.requests.length - before;
      assert.ok(during >= 1 && during <= 3, `${during} checks while hidden`);
    } finally {
      execFileSync('python3', [X11_WINDOW, 'map', ...windows]);
    }
  });
});

describe('a hidden window', () => {
  const servers = { nas: loopbackServer(), quiet: loopbackServer() };
  let app;
  before(async () => {
    await servers.nas.start();
    await servers.quiet.start();
    app = await startApp({
      setup(sandbox) {
        sandbox.writeDashboard(dashboard(servers));
        // Without notifications nothing at all is checked while the window is hidden.
        const folder = join(sandbox.config, APP_ID);
        mkdirSync(folder, { recursive: true });
        writeFileSync(join(folder, 'settings.json'), JSON.stringify({ notifications: false }));
      },
      env: { QUENZAR_TEST_STATUS_INTERVAL: String(INTERVAL_SECONDS) },
    });
  });
  after(async () => {
    await stopApp(app);
    await servers.nas.stop();
    await servers.quiet.stop();
  });

  test('makes no requests, and checks at once when shown again', async () => {
    await waitForStatus(app, 'nas', 'up');
    const windows = execFileSync('python3', [X11_WINDOW, 'unmap', String(programPid(app))], { encoding: 'utf8' })
      .trim()
      .split('\n');
    // A check already under way may still land.
    await sleep(1000);
    const before = servers.nas.requests.length;
    await sleep(INTERVAL_SECONDS * 8000);
    assert.equal(servers.nas.requests.length, before, 'requests while hidden');

    const shown = Date.now();
    execFileSync('python3', [X11_WINDOW, 'map', ...windows]);
    // No round is planned while hidden, so any request now is the check made on showing.
    await app.waitUntil(() => servers.nas.requests.length > before, {
      timeout: 10000,
      message: 'a check after showing',
    });
    const first = servers.nas.requests[before].at - shown;
    console.log(`# first check ${first} ms after the window was shown (interval ${INTERVAL_SECONDS * 1000} ms)`);
    assert.deepEqual(servers.quiet.requests, []);
  });
});

// An https server on 127.0.0.1 with a certificate made for this run (keeping connections open and
// resuming sessions, as common servers do).
function secureServer(folder) {
  const key = join(folder, 'key.pem');
  const cert = join(folder, 'cert.pem');
  execFileSync(
    'openssl',
    [
      'req',
      '-x509',
      '-newkey',
      'rsa:2048',
      '-nodes',
      '-days',
      // Long enough that only the trust is in question, not the end of the certificate.
      '365',
      '-subj',
      '/CN=127.0.0.1',
      '-keyout',
      key,
      '-out',
      cert,
    ],
    { stdio: 'ignore' },
  );
  const requests = [];
  const server = createSecureServer({ key: readFileSync(key), cert: readFileSync(cert) }, (request, response) => {
    requests.push(request.method);
    response.writeHead(200);
    response.end('ok');
  });
  return {
    requests,
    get url() {
      return `https://127.0.0.1:${server.address().port}/`;
    },
    start: () => new Promise((resolve) => server.listen(0, '127.0.0.1', resolve)),
    stop: () => new Promise((resolve) => server.close(resolve)),
  };
}

describe('tiles on public sites, and a self-signed certificate', () => {
  const folder = mkdtempSync(join(tmpdir(), 'quenzar-tls-'));
  const secure = secureServer(folder);
  let app;
  let page;
  before(async () => {
    await secure.start();
    app = await startApp({
      setup: (sandbox) =>
        sandbox.writeDashboard({
          background: null,
          items: [
            { id: 'secure', title: 'Pannello', target: secure.url, kind: 'url', icon: 'star' },
            // Public names (under .invalid, so no lookup can reach anything): unchecked by default,
            // checked when the tile asks.
            { id: 'shop', title: 'Negozio', target: 'https://shop.example.invalid/', kind: 'url', icon: 'star' },
            {
              id: 'asked',
              title: 'Portale',
              target: 'https://portal.example.invalid/',
              kind: 'url',
              icon: 'star',
              check: true,
            },
          ],
        }),
      env: { QUENZAR_TEST_STATUS_INTERVAL: String(INTERVAL_SECONDS) },
    });
    page = pageOf(app);
  });
  after(async () => {
    await stopApp(app);
    await secure.stop();
    rmSync(folder, { recursive: true, force: true });
  });

  test('a public site shows no dot unless its tile asks to be checked', async () => {
    await waitForStatus(app, 'asked', 'down');
    const tooltip = await app.execute(`return document.querySelector('.tile[data-id="asked"]').title;`);
    assert.match(tooltip, /Nome host sconosciuto/);
    assert.equal(await statusOf(app, 'shop'), 'off');
  });

  test('a self-signed certificate is said every time, until accepted in the editor; then the tile is "up"', async () => {
    await waitForStatus(app, 'secure', 'slow');
    const title = () => app.execute(`return document.querySelector('.tile[data-id="secure"]').title;`);
    // Round after round, the same answer.
    const before = secure.requests.length;
    await app.waitUntil(() => secure.requests.length >= before + 4, { timeout: 10000, message: 'four more checks' });
    await sleep(300);
    assert.equal(await statusOf(app, 'secure'), 'slow');
    assert.match(await title(), /\nRisponde · HTTP 200 in \d+ ms · Certificato non attendibile\n/);

    await page.rightPress('.tile[data-id="secure"]');
    await page.click('#context [data-action="edit"]');
    await app.waitFor(`return !document.getElementById('accept-certificate').hidden;`, {
      message: 'the offer to accept the certificate',
    });
    assert.equal(
      await app.execute(`return document.getElementById('accept-certificate').textContent;`),
      'Accetta il certificato di questo server',
    );
    await page.click('#accept-certificate');
    await waitForStatus(app, 'secure', 'up');
    assert.match(await title(), /\nRisponde · HTTP 200 in \d+ ms\n/);
    const stored = JSON.parse(readFileSync(join(app.sandbox.config, APP_ID, 'settings.json'), 'utf8'));
    const endpoint = `127.0.0.1:${new URL(secure.url).port}`;
    assert.deepEqual(Object.keys(stored.pinnedCertificates), [endpoint]);
    assert.match(stored.pinnedCertificates[endpoint], /^[0-9a-f]{64}$/);
    // And it stays so.
    const later = secure.requests.length;
    await app.waitUntil(() => secure.requests.length >= later + 3, { timeout: 10000, message: 'three more checks' });
    await sleep(300);
    assert.equal(await statusOf(app, 'secure'), 'up');
  });
});
