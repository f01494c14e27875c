// Web tiles with a widget in the real program: one loopback server per preset answering as that
// service's API documentation says, the values shown formatted, a change shown within the refresh
// interval, a refused key's reason, and a key typed in the editor that reaches the service's header
// but no file of the data folder and nothing the page can see. No Secret Service answers here: the
// keys live in the owner-only file of the sandbox's preferences folder.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync, mkdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { APP_ID, startApp, stopApp } from './harness.mjs';
import { pageOf } from './tile-page.mjs';

const json = (body, status = 200, headers = {}) => ({ status, headers, body: JSON.stringify(body) });
const refused = { status: 401, headers: {}, body: '{"error":"unauthorized"}' };
const basic = (user, password) => `Basic ${Buffer.from(`${user}:${password}`).toString('base64')}`;

// Each preset: its widget, the key kept for it, and the answer its API gives to a request.
const PRESETS = [
  {
    type: 'pihole',
    widget: { key: { secret: 'pihole' } },
    secret: 'pi-pass',
    answer(request, body) {
      if (request.method === 'POST' && request.url === '/api/auth') {
        return JSON.parse(body).password === 'pi-pass' ? json({ session: { valid: true, sid: 'S1' } }) : refused;
      }
      if (request.url !== '/api/stats/summary' || request.headers['x-ftl-sid'] !== 'S1') return refused;
      return json({
        queries: { total: 12345, blocked: 2345, percent_blocked: 19 },
        gravity: { domains_being_blocked: 123456 },
      });
    },
    values: ['12.345', '2.345', '19 %', '123.456'],
  },
  {
    type: 'adguard',
    widget: { user: 'admin', password: { secret: 'adguard' } },
    secret: 'ag-pass',
    answer: (request) =>
      request.url === '/control/stats' && request.headers.authorization === basic('admin', 'ag-pass')
        ? json({ num_dns_queries: 5000, num_blocked_filtering: 250, avg_processing_time: 0.0123 })
        : refused,
    values: ['5.000', '250', '12,3 ms'],
  },
  ...['jellyfin', 'emby'].map((type) => ({
    type,
    widget: { key: { secret: type } },
    secret: `${type}-token`,
    answer: (request) =>
      request.url === (type === 'emby' ? '/emby/Items/Counts' : '/Items/Counts') &&
      request.headers['x-emby-token'] === `${type}-token`
        ? json({ MovieCount: 120, SeriesCount: 30, EpisodeCount: 1500, SongCount: 0 })
        : refused,
    values: ['120', '30', '1.500', '0'],
  })),
  {
    type: 'plex',
    widget: { key: { secret: 'plex' } },
    secret: 'plex-token',
    answer: (request) =>
      request.url === '/status/sessions' && request.headers['x-plex-token'] === 'plex-token'
        ? json({ MediaContainer: { size: 2 } })
        : refused,
    values: ['2'],
  },
  ...[
    ['sonarr', '/api/v3/queue/status', ['3', '0', 'no', 'sì']],
    ['radarr', '/api/v3/queue/status', ['3', '0', 'no', 'sì']],
    ['lidarr', '/api/v1/queue/status', ['3', 'no', 'sì']],
  ].map(([type, path, values]) => ({
    type,
    widget: { key: { secret: type } },
    secret: `${type}-key`,
    answer: (request) =>
      request.url === path && request.headers['x-api-key'] === `${type}-key`
        ? json({ totalCount: 3, count: 3, unknownCount: 0, errors: false, warnings: true })
        : refused,
    values,
  })),
  {
    type: 'qbittorrent',
    widget: { user: 'admin', password: { secret: 'qbittorrent' } },
    secret: 'qb&pass',
    answer(request, body) {
      if (request.method === 'POST' && request.url === '/api/v2/auth/login') {
        const form = new URLSearchParams(body);
        if (form.get('username') !== 'admin' || form.get('password') !== 'qb&pass') return json('Fails.');
        return { status: 200, headers: { 'set-cookie': 'SID=qb1; HttpOnly; path=/' }, body: 'Ok.' };
      }
      if (request.url !== '/api/v2/transfer/info' || request.headers.cookie !== 'SID=qb1') return refused;
      return json({ dl_info_speed: 1250000, up_info_speed: 0, dl_info_data: 3200000000 });
    },
    values: ['10 Mbit/s', '0 bit/s', '3,2 GB'],
  },
  {
    type: 'transmission',
    widget: {},
    answer(request, body) {
      if (request.url !== '/transmission/rpc' || request.method !== 'POST') return refused;
      if (request.headers['x-transmission-session-id'] !== 'tr1') {
        return { status: 409, headers: { 'x-transmission-session-id': 'tr1' }, body: '' };
      }
      if (JSON.parse(body).method !== 'session-stats') return refused;
      return json({
        result: 'success',
        arguments: { downloadSpeed: 512500, uploadSpeed: 1000, activeTorrentCount: 2, torrentCount: 9 },
      });
    },
    values: ['4,1 Mbit/s', '8 kbit/s', '2', '9'],
  },
  {
    type: 'proxmox',
    widget: { user: 'root@pam!dash', key: { secret: 'proxmox' } },
    secret: 'pve-uuid',
    answer: (request) =>
      request.url === '/api2/json/nodes' && request.headers.authorization === 'PVEAPIToken=root@pam!dash=pve-uuid'
        ? json({ data: [{ node: 'pve', cpu: 0.125, mem: 4200000000, uptime: 7500 }] })
        : refused,
    values: ['12,5 %', '4,2 GB', '2 h 5 min'],
  },
  {
    type: 'homeassistant',
    widget: { key: { secret: 'homeassistant' } },
    secret: 'ha-token',
    answer: (request) =>
      request.url === '/api/config' && request.headers.authorization === 'Bearer ha-token'
        ? json({ location_name: 'Casa mia', version: '2026.12.1', state: 'RUNNING' })
        : refused,
    values: ['Casa mia', '2026.12.1', 'RUNNING'],
  },
  {
    type: 'nextcloud',
    widget: { key: { secret: 'nextcloud' } },
    secret: 'nc-token',
    answer: (request) =>
      request.url === '/ocs/v2.php/apps/serverinfo/api/v1/info?format=json' &&
      request.headers['nc-token'] === 'nc-token'
        ? json({
            ocs: {
              data: {
                nextcloud: { system: { freespace: 52000000000 }, storage: { num_files: 4321 } },
                activeUsers: { last24hours: 3 },
              },
            },
          })
        : refused,
    values: ['52 GB', '3', '4.321'],
  },
  {
    type: 'immich',
    widget: { key: { secret: 'immich' } },
    secret: 'im-key',
    answer: (request) =>
      request.url === '/api/server/statistics' && request.headers['x-api-key'] === 'im-key'
        ? json({ photos: 1234, videos: 56, usage: 3200000000, usageByUser: [] })
        : refused,
    values: ['1.234', '56', '3,2 GB'],
  },
  {
    type: 'overseerr',
    widget: { key: { secret: 'overseerr' } },
    secret: 'ov-key',
    answer: (request) =>
      request.url === '/api/v1/request/count' && request.headers['x-api-key'] === 'ov-key'
        ? json({ pending: 1, approved: 2, available: 3, total: 6 })
        : refused,
    values: ['1', '2', '3', '6'],
  },
  {
    type: 'tautulli',
    widget: { key: { secret: 'tautulli' } },
    secret: 'ta-key',
    answer: (request) =>
      request.url === '/api/v2?apikey=ta-key&cmd=get_activity'
        ? json({ response: { result: 'success', data: { stream_count: '2', wan_bandwidth: 4100 } } })
        : refused,
    values: ['2', '4,1 Mbit/s'],
  },
  {
    type: 'paperless',
    widget: { key: { secret: 'paperless' } },
    secret: 'pa-token',
    answer: (request) =>
      request.url === '/api/statistics/' && request.headers.authorization === 'Token pa-token'
        ? json({ documents_total: 789, documents_inbox: 4 })
        : refused,
    values: ['789', '4'],
  },
];

// An HTTP server on 127.0.0.1 answering through `answer(request, body)`; it records what it saw.
async function loopbackServer(answer) {
  const requests = [];
  const server = createServer((request, response) => {
    let body = '';
    request.on('data', (chunk) => (body += chunk));
    request.on('end', () => {
      requests.push({ method: request.method, url: request.url, headers: request.headers, body });
      const { status, headers, body: text } = answer(request, body);
      response.writeHead(status, { 'content-type': 'application/json', ...headers });
      response.end(text);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    requests,
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

function filesUnder(folder) {
  const files = [];
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) files.push(...filesUnder(path));
    else if (entry.isFile()) files.push(path);
  }
  return files;
}

function widgetValues(app, id) {
  return app.execute(
    `return [...document.querySelectorAll('.tile[data-id="' + arguments[0] + '"] .tile-widget .widget-field')].map((f) => f.textContent);`,
    id,
  );
}

// The origin a key is stored for, as the native side writes it: scheme, host and port.
function originOf(url) {
  const parsed = new URL(url);
  return `${parsed.protocol}//${parsed.hostname}:${parsed.port || (parsed.protocol === 'https:' ? 443 : 80)}`;
}

describe('widgets of web tiles', { timeout: 120000 }, () => {
  let app;
  let page;
  const servers = {};
  let counter = 1;
  let custom;
  let editorServer;

  before(async () => {
    for (const preset of PRESETS) servers[preset.type] = await loopbackServer(preset.answer);
    custom = await loopbackServer((request) =>
      request.url === '/stats' ? json({ data: { items: [{ total: counter }] } }) : refused,
    );
    editorServer = await loopbackServer((request) =>
      request.headers['x-api-key'] === 'typed-k3y-9'
        ? json({ totalCount: 7, unknownCount: 1, errors: false, warnings: false })
        : refused,
    );
    const items = PRESETS.map((preset) => ({
      id: preset.type,
      title: preset.type,
      target: servers[preset.type].url,
      kind: 'url',
      icon: 'star',
      widget: { type: preset.type, ...preset.widget },
    }));
    items.push({
      id: 'custom',
      title: 'Personale',
      target: custom.url,
      kind: 'url',
      icon: 'star',
      widget: {
        type: 'customapi',
        url: `${custom.url}stats`,
        refreshInterval: 2000,
        mappings: [{ field: 'data.items.0.total', label: 'Totale', format: 'number', suffix: ' q' }],
      },
    });
    items.push({
      id: 'wrong',
      title: 'Chiave sbagliata',
      target: servers.sonarr.url,
      kind: 'url',
      icon: 'star',
      widget: { type: 'sonarr', key: { secret: 'wrong' } },
    });
    // Sonarr's key on a tile that was pointed at another service.
    items.push({
      id: 'moved',
      title: 'Altrove',
      target: editorServer.url,
      kind: 'url',
      icon: 'star',
      widget: { type: 'sonarr', key: { secret: 'sonarr' } },
    });
    app = await startApp({
      setup(sandbox) {
        sandbox.writeDashboard({ background: null, items });
        const folder = join(sandbox.config, APP_ID);
        mkdirSync(folder, { recursive: true });
        const secrets = {
          wrong: { value: 'not-the-key', label: 'Chiave sbagliata', origin: originOf(servers.sonarr.url) },
        };
        for (const preset of PRESETS) {
          if (preset.secret) {
            secrets[preset.type] = {
              value: preset.secret,
              label: preset.type,
              origin: originOf(servers[preset.type].url),
            };
          }
        }
        writeFileSync(join(folder, 'widget-secrets.json'), JSON.stringify(secrets), { mode: 0o600 });
      },
      // No Secret Service: the sandbox's owner-only file, never the user's keyring.
      env: { DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/quenzar-e2e-bus' },
    });
    page = pageOf(app);
  });

  after(async () => {
    await stopApp(app);
    for (const server of [...Object.values(servers), custom, editorServer]) await server?.close();
  });

  test('every preset shows its service values, formatted, each with its label and field', async () => {
    for (const preset of PRESETS) {
      await app.waitUntil(
        async () => JSON.stringify(await widgetValues(app, preset.type)) === JSON.stringify(preset.values),
        { timeout: 15000, message: `the values of ${preset.type}: ${preset.values.join(', ')}` },
      );
    }
    const field = await app.execute(
      `const f = document.querySelector('.tile[data-id="proxmox"] .widget-field');
       return [f.dataset.label, f.dataset.field, f.closest('.tile-widget').classList.contains('stale')];`,
    );
    assert.deepEqual(field, ['CPU', 'data.0.cpu', false]);
  });

  test('a tile with four values still shows its whole name above them, inside the tile', async () => {
    const crowded = PRESETS.filter((preset) => preset.values.length === 4);
    assert.ok(crowded.length > 0, 'a preset with four values');
    for (const preset of crowded) {
      await app.waitUntil(async () => (await widgetValues(app, preset.type)).length === 4, {
        timeout: 15000,
        message: `the four values of ${preset.type}`,
      });
      // Tiles far from the view have their contents hidden: bring this one into it.
      await app.execute(
        `document.querySelector('.tile[data-id="' + arguments[0] + '"]').scrollIntoView({ block: 'center' }); return true;`,
        preset.type,
      );
      await app.waitUntil(
        () =>
          app.execute(
            `return !document.querySelector('.tile[data-id="' + arguments[0] + '"]').classList.contains('far');`,
            preset.type,
          ),
        { message: `${preset.type} in view` },
      );
      const boxes = await app.execute(
        `const tile = document.querySelector('.tile[data-id="' + arguments[0] + '"]');
         const box = (selector) => { const r = (selector ? tile.querySelector(selector) : tile).getBoundingClientRect();
           return { top: r.top, bottom: r.bottom, height: r.height }; };
         const title = tile.querySelector('.tile-title');
         return { tile: box(''), icon: box('.tile-icon'), title: box('.tile-title'),
           widget: box('.tile-widget'), titleCut: title.scrollHeight > title.clientHeight + 1 };`,
        preset.type,
      );
      const { tile, icon, title, widget } = boxes;
      assert.ok(title.height > 0, `${preset.type}: the name is shown`);
      assert.equal(boxes.titleCut, false, `${preset.type}: the name is not cut`);
      assert.ok(title.top >= icon.bottom, `${preset.type}: the name is under the icon`);
      assert.ok(title.bottom <= widget.top, `${preset.type}: the values are under the name`);
      assert.ok(widget.bottom <= tile.bottom, `${preset.type}: the values end inside the tile`);
    }
    await app.screenshot('widget-four-values.png');
  });

  test('a new value is shown within the refresh interval', async () => {
    await app.waitUntil(async () => (await widgetValues(app, 'custom'))[0] === '1 q', { timeout: 10000 });
    counter = 4321;
    const changed = Date.now();
    await app.waitUntil(async () => (await widgetValues(app, 'custom'))[0] === '4.321 q', {
      timeout: 4000,
      interval: 100,
      message: 'the new value',
    });
    assert.ok(Date.now() - changed < 4000);
  });

  test('a wrong key says so in the tooltip', async () => {
    const reason = await app.waitFor(
      `const box = document.querySelector('.tile[data-id="wrong"] .tile-widget');
       return box?.classList.contains('stale') ? box.getAttribute('title') : null;`,
      { timeout: 10000, message: 'the refused key' },
    );
    assert.equal(reason, 'Widget: HTTP 401 — chiave non valida');
  });

  test('a key is never sent to another address than the one it was stored for', async () => {
    const reason = await app.waitFor(
      `const box = document.querySelector('.tile[data-id="moved"] .tile-widget');
       return box?.classList.contains('stale') ? box.getAttribute('title') : null;`,
      { timeout: 10000, message: 'the refused address' },
    );
    assert.equal(reason, 'Widget: la chiave è stata salvata per un altro indirizzo');
    const key = PRESETS.find((preset) => preset.type === 'sonarr').secret;
    assert.ok(key);
    assert.ok(!editorServer.requests.some((request) => JSON.stringify(request).includes(key)));
  });

  test('a key typed in the editor reaches the service and nothing else', async () => {
    await page.openEditorForNew();
    await page.click('.kind-switch [data-kind="url"]');
    await page.type('#item-title', 'Serie');
    await page.type('#item-target', editorServer.url);
    await app.waitFor(`return [...document.getElementById('widget-type').options].some((o) => o.value === 'sonarr');`);
    await app.execute(`const select = document.getElementById('widget-type');
      select.value = 'sonarr';
      select.dispatchEvent(new Event('input', { bubbles: true }));`);
    await page.type('#widget-key', 'typed-k3y-9');
    await page.click('#widget-test');
    await app.waitFor(`return document.getElementById('widget-test-result').textContent.includes('In coda: 7');`, {
      timeout: 10000,
      message: 'the test fetch',
    });
    // Without a Secret Service the notice says where the key went instead.
    await page.save('Portachiavi non disponibile: chiave salvata in un file leggibile solo da te');
    const id = await app.waitFor(
      `const tile = [...document.querySelectorAll('.tile[data-id]')].find((t) => t.querySelector('.tile-title')?.textContent === 'Serie');
       return tile && tile.querySelector('.widget-field')?.textContent === '7' ? tile.dataset.id : null;`,
      { timeout: 10000, message: 'the new tile with its value' },
    );
    assert.ok(editorServer.requests.some((request) => request.headers['x-api-key'] === 'typed-k3y-9'));
    const saved = page.stored().find((item) => item.id === id);
    assert.equal(saved.widget.type, 'sonarr');
    assert.equal(typeof saved.widget.key.secret, 'string');
    for (const file of filesUnder(app.sandbox.data)) {
      assert.ok(!readFileSync(file).includes('typed-k3y-9'), `the key is in ${file}`);
    }
    const secrets = join(app.sandbox.config, APP_ID, 'widget-secrets.json');
    assert.ok(readFileSync(secrets, 'utf8').includes('typed-k3y-9'));
    assert.equal(statSync(secrets).mode & 0o777, 0o600);
    const seen = await app.execute(`return document.documentElement.outerHTML;`);
    assert.ok(!seen.includes('typed-k3y-9'));
    // Every reply the page can get about widgets holds references only.
    const replies = await app.execute(`return Promise.all([
        window.quenzar.invoke('set_widgets', { widgets: [] }),
        window.quenzar.invoke('list_widget_presets', {}),
      ]).then((r) => JSON.stringify(r));`);
    assert.ok(!replies.includes('typed-k3y-9'));
  });
});
