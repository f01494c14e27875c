// get_system_stats through the real web view: the sample's keys, order and types; and the
// temperature and battery cards over a fixture machine.
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { projectRoot, startApp, stopApp } from './harness.mjs';

const KEYS = [
  'cpuUsage',
  'cpuName',
  'memoryUsed',
  'memoryTotal',
  'swapUsed',
  'swapTotal',
  'diskUsed',
  'diskTotal',
  'gpu',
  'network',
  'operatingSystem',
  'cpuCores',
  'cpuFrequency',
  'temperatures',
  'fans',
  'battery',
];

let app;
before(async () => {
  app = await startApp();
});
after(async () => {
  await stopApp(app);
});

// Key order is read in the page: WebDriver's own transfer does not keep it.
async function sample() {
  const reply = await app.executePromise(`
    const sample = await window.quenzar.invoke('get_system_stats', {});
    return { sample, keys: Object.keys(sample), networkKeys: sample.network ? Object.keys(sample.network) : null };`);
  assert.equal(reply.ok, true, JSON.stringify(reply.value));
  return reply.value;
}

function checkSample({ sample, keys, networkKeys }) {
  assert.deepEqual(keys, KEYS);
  assert.equal(typeof sample.cpuUsage, 'number');
  assert.ok(sample.cpuUsage >= 0 && sample.cpuUsage <= 100);
  assert.equal(typeof sample.cpuName, 'string');
  for (const key of ['memoryUsed', 'memoryTotal', 'swapUsed', 'swapTotal', 'diskUsed', 'diskTotal']) {
    assert.ok(Number.isInteger(sample[key]) && sample[key] >= 0, key);
  }
  assert.ok(sample.memoryTotal > 0 && sample.memoryUsed <= sample.memoryTotal);
  assert.ok(sample.gpu === null || typeof sample.gpu.name === 'string');
  if (sample.network !== null) {
    assert.deepEqual(networkKeys, [
      'interface',
      'ip',
      'mac',
      'receivedPerSecond',
      'transmittedPerSecond',
      'totalReceived',
      'totalTransmitted',
      'kind',
      'ssid',
      'signal',
    ]);
    assert.match(sample.network.ip, /\/\d+$/);
    assert.match(sample.network.mac, /^([0-9a-f]{2}:){5}[0-9a-f]{2}$/);
    assert.ok(['ethernet', 'wifi', 'vpn', 'mobile'].includes(sample.network.kind), sample.network.kind);
    // A network's name and signal only for Wi-Fi, and only what NetworkManager says.
    const { ssid, signal } = sample.network;
    if (sample.network.kind === 'wifi') {
      assert.ok(ssid === null || typeof ssid === 'string', ssid);
      assert.ok(signal === null || (Number.isInteger(signal) && signal >= 0 && signal <= 100), String(signal));
    } else {
      assert.deepEqual([ssid, signal], [null, null]);
    }
  }
  assert.match(sample.operatingSystem, /^Linux/);
  assert.ok(sample.cpuCores.length > 0 && sample.cpuCores.every((core) => Number.isInteger(core) && core <= 100));
  assert.ok(Array.isArray(sample.temperatures) && Array.isArray(sample.fans));
}

test('get_system_stats returns complete samples twice in a row', async () => {
  checkSample(await sample());
  checkSample(await sample());
});

describe('sensors and battery of a fixture laptop', () => {
  const fixtures = join(projectRoot, 'tests/fixtures/monitor');
  let root;
  let laptop;
  before(async () => {
    // The bare machine with the sensors' tree and a discharging battery.
    root = mkdtempSync(join(tmpdir(), 'quenzar-laptop-'));
    cpSync(join(fixtures, 'bare'), root, { recursive: true });
    cpSync(join(fixtures, 'sensors/sys'), join(root, 'sys'), { recursive: true });
    cpSync(join(fixtures, 'power/discharging/sys'), join(root, 'sys'), { recursive: true });
    laptop = await startApp({ env: { QUENZAR_TEST_STATS_ROOT: root } });
  });
  after(async () => {
    await stopApp(laptop);
    rmSync(root, { recursive: true, force: true });
  });

  test('the hottest CPU sensor, warm above 80 °C, and the battery with its time left', async () => {
    await laptop.setWindowRect({ width: 1400, height: 1000 });
    const shown = await laptop.waitFor(
      `const text = (id) => document.getElementById(id)?.textContent;
       const card = document.getElementById('battery-card');
       if (text('temperature-value') !== '81 °C' || !card || card.hidden) return null;
       const value = document.getElementById('temperature-value');
       return {
         detail: text('temperature-detail').split('\\n'),
         warm: value.classList.contains('warm'),
         colour: getComputedStyle(value).color,
         plain: getComputedStyle(document.getElementById('cpu-value')).color,
         battery: [text('battery-value'), text('battery-detail')],
         batteryHeight: card.getBoundingClientRect().height,
         cores: document.getElementById('cpu-cores').dataset.levels,
       };`,
      { timeout: 10000, message: 'the temperature and battery cards' },
    );
    // Core 4 of coretemp at 81 °C; the sensor that fails to read is left out.
    assert.equal(shown.detail[0], 'coretemp Core 4');
    assert.ok(shown.detail.includes('nvme Composite 39 °C'), shown.detail.join(' | '));
    assert.ok(shown.detail.includes('amdgpu fan1 1180 rpm'), shown.detail.join(' | '));
    assert.ok(!shown.detail.some((line) => line.includes('CPUTIN')));
    assert.equal(shown.warm, true);
    assert.notEqual(shown.colour, shown.plain);
    assert.deepEqual(shown.battery, ['52%', 'A batteria · 2 h 10 min rimanenti']);
    assert.ok(shown.batteryHeight > 50, `battery card height ${shown.batteryHeight}`);
    // The bare machine has one CPU.
    assert.equal(shown.cores, '0');
  });
});
