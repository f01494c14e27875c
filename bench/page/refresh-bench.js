// One refresh of the panels in WebKitGTK with an answer that is already there, so only the
// page's own work is timed: appending the samples, formatting, and writing the panels (all of
// it at once here; the page spreads the writes over animation frames).
import '../../ui/src/styles/index.css';
import { sampleWrites } from '../../ui/src/panels.js';
import { mountPage } from '../../ui/src/page.js';
import { createStore } from '../../ui/src/store.js';

const GiB = 1024 ** 3;
let tick = 0;

function sample() {
  tick += 1;
  return {
    cpuUsage: 20 + 15 * Math.sin(tick / 3),
    cpuName: 'AMD Ryzen 7 5800X 8-Core Processor',
    memoryUsed: 9.4 * GiB + tick * 4096,
    memoryTotal: 31.2 * GiB,
    swapUsed: 0.3 * GiB,
    swapTotal: 2 * GiB,
    diskUsed: 412 * GiB,
    diskTotal: 931 * GiB,
    gpu: { name: 'AMD Radeon RX 6600', usage: 31 + (tick % 7) },
    network: {
      interface: 'enp5s0',
      ip: '192.168.1.24',
      mac: '2c:f0:5d:11:a4:9e',
      receivedPerSecond: 40000 + 30000 * Math.abs(Math.sin(tick)),
      transmittedPerSecond: 8000 + 5000 * Math.abs(Math.cos(tick / 2)),
      totalReceived: 5.3 * GiB + tick * 40000,
      totalTransmitted: 0.8 * GiB + tick * 8000,
    },
    operatingSystem: 'Debian GNU/Linux 12 (bookworm)',
  };
}

window.quenzar = {
  invoke(command) {
    if (command !== 'get_system_stats') return Promise.resolve(null);
    return Promise.resolve(sample());
  },
};

const store = createStore();
store.load({
  items: Array.from({ length: 24 }, (_, n) => ({
    id: `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`,
    title: `Accesso ${n + 1}`,
    target: 'https://example.org',
    kind: ['app', 'url', 'document'][n % 3],
    icon: 'star',
  })),
  background: null,
});
mountPage(document.getElementById('app'), store);

async function timeBatch(count, body) {
  const start = performance.now();
  for (let i = 0; i < count; i += 1) await body();
  return (performance.now() - start) / count;
}

// The least a refresh must do: await the answer, then write the same 22 texts and 7 chart
// attributes that one refresh writes, already formatted.
function writesOfOneRefresh() {
  const texts = [...document.querySelectorAll('[id$="-value"], [id$="-detail"], #os-name, [id^="network-"]')].map(
    (element) => [element, element.textContent],
  );
  const charts = [...document.querySelectorAll('[id$="-chart"]')].map((element) => {
    const name = element.localName === 'canvas' ? 'data-points' : 'data-share';
    return [element, name, element.getAttribute(name)];
  });
  return async (answer) => {
    await answer;
    for (const [element, text] of texts) element.textContent = text;
    for (const [element, name, value] of charts) element.setAttribute(name, value);
  };
}

// Mean milliseconds per call over batches: the clock of the web view counts whole
// milliseconds, too coarse for a single call.
window.runRefreshBench = async ({ batches = 15, perBatch = 200 } = {}) => {
  for (let i = 0; i < 60; i += 1) for (const write of sampleWrites(sample())) write(); // full 45-sample histories
  const baselineStep = writesOfOneRefresh();
  const refresh = [];
  const baseline = [];
  for (let b = 0; b < batches; b += 1) {
    const answers = Array.from({ length: perBatch }, sample);
    let next = 0;
    refresh.push(
      await timeBatch(perBatch, async () => {
        const answer = await Promise.resolve(answers[next++]);
        for (const write of sampleWrites(answer)) write();
      }),
    );
    next = 0;
    baseline.push(await timeBatch(perBatch, () => baselineStep(Promise.resolve(answers[next++]))));
    await new Promise((done) => requestAnimationFrame(done));
  }
  return { refresh, baseline };
};
window.benchReady = true;
