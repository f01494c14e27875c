// get_system_stats through the real web view: the sample's keys, order and types.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startApp, stopApp } from './harness.mjs';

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
    ]);
    assert.match(sample.network.ip, /\/\d+$/);
    assert.match(sample.network.mac, /^([0-9a-f]{2}:){5}[0-9a-f]{2}$/);
  }
  assert.match(sample.operatingSystem, /^Linux/);
}

test('get_system_stats returns complete samples twice in a row', async () => {
  checkSample(await sample());
  checkSample(await sample());
});
