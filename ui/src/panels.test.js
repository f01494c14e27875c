import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import {
  donutCardMarkup,
  metricCardMarkup,
  networkPanelMarkup,
  refreshStats,
  sampleWrites,
  resourcesPanelMarkup,
  updateMetric,
} from './panels.js';
import { state } from './state.js';
import { installFakeBridge, sampleStats } from './testing/fake-bridge.js';

const text = (id) => document.getElementById(id).textContent;
const attr = (id, name) => document.getElementById(id).getAttribute(name);

function mountPanels() {
  document.body.innerHTML = `<div id="app"><section class="dashboard-workspace">${resourcesPanelMarkup()}${networkPanelMarkup()}</section></div>`;
}

function clearHistory() {
  for (const key of Object.keys(state.history)) state.history[key] = [];
}

beforeEach(() => {
  clearHistory();
  mountPanels();
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('markup', () => {
  test('a donut card holds the head, the ring and the detail with their placeholders', () => {
    document.body.innerHTML = donutCardMarkup('cpu', 'CPU');
    const card = document.querySelector('article');
    expect([...card.classList]).toEqual(['metric-card', 'donut-card']);
    expect(card.querySelector('.metric-head span').textContent).toBe('CPU');
    expect(card.querySelector('.metric-head strong#cpu-value').textContent).toBe('--');
    const chart = card.querySelector('.donut-body .donut-chart');
    expect(chart.getAttribute('aria-hidden')).toBe('true');
    const ring = chart.querySelector('.donut-value');
    expect(ring.id).toBe('cpu-chart');
    expect(ring.dataset.share).toBe('0');
    expect(ring.querySelectorAll('.ring-half > i')).toHaveLength(2);
    expect(ring.querySelectorAll('.ring-end')).toHaveLength(2);
    expect(card.querySelector('.donut-body small#cpu-detail').textContent).toBe('Rilevamento…');
  });

  test('a sparkline card stretches its chart and escapes its detail', () => {
    document.body.innerHTML = metricCardMarkup('download', 'DOWNLOAD', '<i>x</i>');
    const chart = document.querySelector('article.metric-card > canvas.sparkline#download-chart');
    expect(chart.getAttribute('aria-hidden')).toBe('true');
    expect(chart.hasAttribute('data-points')).toBe(false);
    expect(text('download-detail')).toBe('<i>x</i>');
    document.body.innerHTML = metricCardMarkup('upload', 'UPLOAD');
    expect(text('upload-detail')).toBe('Rilevamento…');
  });

  test('the panels list their cards in order with their placeholders', () => {
    const resources = document.querySelector('aside.metrics-panel.resources-panel');
    expect(resources.querySelector('.panel-heading span').textContent).toBe('RISORSE');
    expect(text('os-name')).toBe('Sistema');
    expect([...resources.querySelectorAll('.metric-head span')].map((s) => s.textContent)).toEqual([
      'CPU',
      'RAM',
      'GPU',
      'ARCHIVIAZIONE',
      'SWAP',
    ]);
    const network = document.querySelector('aside.metrics-panel.network-panel');
    expect(network.querySelector('.panel-heading span').textContent).toBe('RETE');
    expect(network.querySelector('.panel-heading i#network-status').textContent).toBe('');
    expect(network.querySelector('.network-device span').textContent).toBe('CONNESSIONE ATTIVA');
    expect(text('network-interface')).toBe('Rilevamento…');
    expect([text('network-address'), text('network-mac')]).toEqual(['--', '--']);
    expect([...network.querySelectorAll('.metric-head span')].map((s) => s.textContent)).toEqual([
      'DOWNLOAD',
      'UPLOAD',
    ]);
    expect([...network.querySelectorAll('.network-totals span')].map((s) => s.textContent)).toEqual([
      'RICEVUTI',
      'INVIATI',
    ]);
    expect([text('network-total-down'), text('network-total-up')]).toEqual(['--', '--']);
  });
});

describe('updateMetric', () => {
  const turns = (id) =>
    [...document.querySelectorAll(`#${id} .ring-half > i, #${id} .ring-arm`)].map((e) => e.style.transform);

  test.each([
    [[], '0'],
    [[40, 0], '0'],
    [[Number.NaN], '0'],
    [[12.4], '12'],
    [[150], '100'],
    [[-3], '0'],
  ])('a ring drawn from %j shows %s %', (values, share) => {
    updateMetric('cpu', '1%', 'x', [50]);
    updateMetric('cpu', '1%', 'x', values);
    expect(attr('cpu-chart', 'data-share')).toBe(share);
  });

  test('a ring turns its halves and its head to the share', () => {
    updateMetric('cpu', '25%', 'x', [25]);
    expect(turns('cpu-chart')).toEqual(['rotate(90deg)', 'rotate(-180deg)', 'rotate(90deg)']);
    updateMetric('cpu', '75%', 'x', [75]);
    expect(turns('cpu-chart')).toEqual(['rotate(180deg)', 'rotate(-90deg)', 'rotate(270deg)']);
    updateMetric('cpu', '0%', 'x', [0]);
    expect(turns('cpu-chart')).toEqual(['rotate(0deg)', 'rotate(-180deg)', 'rotate(0deg)']);
  });

  test('the head moves at one speed: rising fills the right half first, falling empties the left first', () => {
    const ring = document.getElementById('cpu-chart');
    const [right, left] = ring.querySelectorAll('.ring-half > i');
    const timing = (e) => [e.style.transitionDuration, e.style.transitionDelay];
    updateMetric('cpu', '75%', 'x', [75]);
    // 270 degrees in 350 ms: 180 in the right half, then 90 in the left.
    expect(timing(right).map(parseFloat)).toEqual([(350 * 180) / 270, 0]);
    expect(timing(left).map(parseFloat)).toEqual([(350 * 90) / 270, (350 * 180) / 270]);
    updateMetric('cpu', '25%', 'x', [25]);
    expect(timing(left).map(parseFloat)).toEqual([(350 * 90) / 180, 0]);
    expect(timing(right).map(parseFloat)).toEqual([(350 * 90) / 180, (350 * 90) / 180]);
  });

  // Each frame of a turn is painted: a small move takes only as many frames as it needs, and the
  // head moves in steps of 1/30 s.
  test.each([
    [30, 31, 1000 / 60, 1],
    [30, 33, (3 * 1000) / 60, 2],
    [30, 40, (10 * 1000) / 60, 5],
    [30, 51, 350, 11],
    [10, 90, 350, 11],
    [90, 10, 350, 11],
  ])('a turn from %i to %i % takes %f ms in %i steps', (from, to, ms, steps) => {
    updateMetric('cpu', '', 'x', [from]);
    updateMetric('cpu', '', 'x', [to]);
    const arm = document.querySelector('#cpu-chart .ring-arm');
    expect(parseFloat(arm.style.transitionDuration)).toBeCloseTo(ms, 6);
    expect(arm.style.transitionTimingFunction).toBe(`steps(${steps}, end)`);
  });

  test('an unchanged share and unchanged texts are not written again', () => {
    updateMetric('cpu', '30%', 'x', [30.2]);
    const ring = document.getElementById('cpu-chart');
    const before = [...ring.querySelectorAll('.ring-half > i, .ring-arm')].map((e) => e.getAttribute('style'));
    const observer = new MutationObserver(() => {});
    observer.observe(document.getElementById('app') ?? document.body, {
      subtree: true,
      childList: true,
      attributes: true,
      characterData: true,
    });
    updateMetric('cpu', '30%', 'x', [29.8]);
    expect(observer.takeRecords()).toEqual([]);
    observer.disconnect();
    expect([...ring.querySelectorAll('.ring-half > i, .ring-arm')].map((e) => e.getAttribute('style'))).toEqual(before);
  });

  test('a sparkline is drawn with the given scale and keeps its points; a missing element is skipped', () => {
    document.getElementById('upload-detail').remove();
    updateMetric('upload', '1.0 KB/s', 'Traffico in uscita', [0, 1024], 1024);
    expect(text('upload-value')).toBe('1.0 KB/s');
    expect(attr('upload-chart', 'data-points')).toBe('0,44 180,2');
  });
});

describe('refreshStats', () => {
  test('fills every card and text from one sample', async () => {
    const bridge = installFakeBridge({ get_system_stats: () => sampleStats() });
    await refreshStats();
    expect(bridge.calls).toEqual([{ command: 'get_system_stats', args: {} }]);
    expect([text('cpu-value'), text('cpu-detail')]).toEqual(['13%', 'AMD Ryzen 7 5800X']);
    expect([text('memory-value'), text('memory-detail')]).toEqual(['25%', '8.0 GB / 32.0 GB']);
    expect([text('gpu-value'), text('gpu-detail')]).toEqual(['40%', 'Radeon RX 6600']);
    expect([text('disk-value'), text('disk-detail')]).toEqual(['30%', '300 GB / 1000 GB']);
    expect([text('swap-value'), text('swap-detail')]).toEqual(['25%', '512 MB / 2.0 GB']);
    expect(attr('memory-chart', 'data-share')).toBe('25');
    expect(attr('swap-chart', 'data-share')).toBe('25');
    expect([text('download-value'), text('download-detail')]).toEqual(['2.0 KB/s', 'Traffico in entrata']);
    expect([text('upload-value'), text('upload-detail')]).toEqual(['512 B/s', 'Traffico in uscita']);
    // One shared scale: the 2048 B/s download reaches the top, the 512 B/s upload a quarter of it.
    expect(attr('download-chart', 'data-points')).toBe('180,2');
    expect(attr('upload-chart', 'data-points')).toBe('180,33.5');
    expect(text('os-name')).toBe('Debian GNU/Linux 12');
    expect(text('network-interface')).toBe('enp5s0');
    expect(text('network-address')).toBe('192.168.1.20');
    expect(text('network-mac')).toBe('00:11:22:33:44:55');
    expect(text('network-total-down')).toBe('5.0 GB');
    expect(text('network-total-up')).toBe('700 MB');
    expect(document.getElementById('network-status').classList.contains('online')).toBe(true);
    expect(state.history).toEqual({
      cpu: [12.5],
      memory: [25],
      gpu: [40],
      disk: [30],
      download: [2048],
      upload: [512],
    });
  });

  test('missing GPU, swap and network read as such and enter the history as 0', async () => {
    installFakeBridge({
      get_system_stats: () => sampleStats({ gpu: null, swapTotal: 0, swapUsed: 0, network: null }),
    });
    document.getElementById('network-status').classList.add('online');
    await refreshStats();
    expect([text('gpu-value'), text('gpu-detail')]).toEqual(['N/D', 'GPU non rilevata']);
    expect(attr('gpu-chart', 'data-share')).toBe('0');
    expect([text('swap-value'), text('swap-detail')]).toEqual(['N/D', 'Non configurata']);
    expect(attr('swap-chart', 'data-share')).toBe('0');
    expect(text('network-interface')).toBe('Disconnesso');
    expect(text('network-address')).toBe('Nessun indirizzo IP');
    expect(text('network-mac')).toBe('--');
    expect([text('network-total-down'), text('network-total-up')]).toEqual(['0 B', '0 B']);
    expect([text('download-value'), text('upload-value')]).toEqual(['0 B/s', '0 B/s']);
    expect(document.getElementById('network-status').classList.contains('online')).toBe(false);
    expect(state.history.gpu).toEqual([0]);
    expect(state.history.download).toEqual([0]);
  });

  test.each([
    ['a GPU without usage shows its name', { gpu: { name: 'Intel UHD', usage: null } }, 'N/D', 'Intel UHD'],
    ['a GPU without a name', { gpu: { name: '', usage: 7 } }, '7%', 'GPU non rilevata'],
  ])('%s', async (_, overrides, value, detail) => {
    installFakeBridge({ get_system_stats: () => sampleStats(overrides) });
    await refreshStats();
    expect([text('gpu-value'), text('gpu-detail')]).toEqual([value, detail]);
  });

  test('empty connection texts fall back like missing ones', async () => {
    const network = { ...sampleStats().network, interface: '', ip: '', mac: '' };
    installFakeBridge({ get_system_stats: () => sampleStats({ network }) });
    await refreshStats();
    expect([text('network-interface'), text('network-address'), text('network-mac')]).toEqual([
      'Disconnesso',
      'Nessun indirizzo IP',
      '--',
    ]);
    expect(document.getElementById('network-status').classList.contains('online')).toBe(true);
  });

  test('small rates keep the 1024 floor; a burst raises the scale of both lines', async () => {
    let network = { ...sampleStats().network, receivedPerSecond: 512, transmittedPerSecond: 256 };
    installFakeBridge({ get_system_stats: () => sampleStats({ network }) });
    await refreshStats();
    expect(attr('download-chart', 'data-points')).toBe('180,23');
    network = { ...network, receivedPerSecond: 4096, transmittedPerSecond: 1024 };
    await refreshStats();
    expect(attr('download-chart', 'data-points')).toBe('0,38.75 180,2');
    expect(attr('upload-chart', 'data-points')).toBe('0,41.375 180,33.5');
  });

  test('a rejected sample leaves the figures and logs the error', async () => {
    const bridge = installFakeBridge({ get_system_stats: () => sampleStats() });
    await refreshStats();
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    bridge.handlers.get_system_stats = () => {
      throw 'Monitor di sistema non disponibile';
    };
    await refreshStats();
    expect(log).toHaveBeenCalledWith('Monitor di sistema:', 'Monitor di sistema non disponibile');
    expect(text('cpu-value')).toBe('13%');
    expect(state.history.cpu).toEqual([12.5]);
  });

  test('a sample without processor usage appends its samples but changes no card', async () => {
    installFakeBridge({ get_system_stats: () => sampleStats({ cpuUsage: null }) });
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    await refreshStats();
    expect(log).toHaveBeenCalledOnce();
    expect(log.mock.calls[0][0]).toBe('Monitor di sistema:');
    expect(state.history).toEqual({ cpu: [0], memory: [25], gpu: [40], disk: [30], download: [2048], upload: [512] });
    expect(text('cpu-value')).toBe('--');
    expect(text('memory-value')).toBe('--');
    expect(text('network-interface')).toBe('Rilevamento…');
  });

  test('once the histories are full, a sample like the last one has nothing to write', async () => {
    installFakeBridge({ get_system_stats: () => sampleStats() });
    for (let i = 0; i < 50; i += 1) await refreshStats();
    expect(sampleWrites(sampleStats())).toEqual([]);
    // Only the resources panel changes: one write.
    const writes = sampleWrites(sampleStats({ cpuUsage: 14.5 }));
    expect(writes).toHaveLength(1);
    writes[0]();
    expect(text('cpu-value')).toBe('15%');
    expect(attr('cpu-chart', 'data-share')).toBe('15');
  });

  test('does nothing before the first render', async () => {
    const bridge = installFakeBridge({ get_system_stats: () => sampleStats() });
    document.body.innerHTML = '<div id="app"></div>';
    await refreshStats();
    expect(bridge.calls).toEqual([]);
  });
});
