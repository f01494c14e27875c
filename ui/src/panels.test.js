import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import {
  batteryDetail,
  coreBarLayout,
  coreLevels,
  donutCardMarkup,
  formatTimeLeft,
  frequencyText,
  temperatureView,
  metricCardMarkup,
  networkPanelMarkup,
  refreshStats,
  sampleWrites,
  resourcesPanelMarkup,
  updateMetric,
} from './panels.js';
import { useLanguage } from './i18n.js';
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
      'Temperatura',
      'Batteria',
    ]);
    expect(text('temperature-value')).toBe('--');
    expect(text('temperature-detail')).toBe('Rilevamento…');
    expect(document.getElementById('battery-card').hidden).toBe(true);
    expect(document.querySelector('#cpu-card > canvas.core-bars#cpu-cores').getAttribute('aria-hidden')).toBe('true');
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

  test.each([
    ['ethernet', 'Ethernet'],
    ['wifi', 'Wi-Fi'],
    ['vpn', 'VPN'],
    ['mobile', 'Mobile'],
    ['something-new', ''],
  ])(
    'a %s link is named %j beside the connection, and a following sample that moves it is shown',
    async (kind, label) => {
      const network = { ...sampleStats().network, kind };
      installFakeBridge({ get_system_stats: () => sampleStats({ network }) });
      await refreshStats();
      expect(text('network-kind')).toBe(label);
      network.kind = 'vpn';
      network.interface = 'wg0';
      await refreshStats();
      expect([text('network-kind'), text('network-interface')]).toEqual(['VPN', 'wg0']);
      installFakeBridge({ get_system_stats: () => sampleStats({ network: null }) });
      await refreshStats();
      expect(text('network-kind')).toBe('');
    },
  );

  test.each([
    ['wifi', 'Casa', 72, 'Casa · Segnale 72 %'],
    ['wifi', '<img src=x onerror=alert(1)>', 5, '<img src=x onerror=alert(1)> · Segnale 5 %'],
    ['wifi', 'caf\\xe9', 100, 'caf\\xe9 · Segnale 100 %'],
    ['wifi', '', 40, 'Segnale 40 %'],
    ['wifi', 'Casa', null, ''],
    ['ethernet', 'Casa', 72, ''],
  ])('a %s link on network %j with signal %j shows %j', async (kind, ssid, signal, shown) => {
    const network = { ...sampleStats().network, kind, ssid, signal };
    installFakeBridge({ get_system_stats: () => sampleStats({ network }) });
    await refreshStats();
    const line = document.getElementById('network-wifi');
    expect(line.textContent).toBe(shown);
    // The network's name is text: nothing it holds becomes an element.
    expect(line.children).toHaveLength(0);
    expect(document.querySelector('.network-device img')).toBeNull();
  });

  test('the Wi-Fi line follows the signal and goes when the link stops being Wi-Fi', async () => {
    const network = { ...sampleStats().network, kind: 'wifi', ssid: 'Casa', signal: 72 };
    installFakeBridge({ get_system_stats: () => sampleStats({ network }) });
    await refreshStats();
    expect(text('network-wifi')).toBe('Casa · Segnale 72 %');
    network.signal = 31;
    await refreshStats();
    expect(text('network-wifi')).toBe('Casa · Segnale 31 %');
    Object.assign(network, { kind: 'ethernet', ssid: null, signal: null, interface: 'enp5s0' });
    await refreshStats();
    expect(text('network-wifi')).toBe('');
    installFakeBridge({ get_system_stats: () => sampleStats({ network: null }) });
    await refreshStats();
    expect(text('network-wifi')).toBe('');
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

const SENSORS = [
  { chip: 'coretemp', label: 'Package id 0', celsius: 62.4, critical: 100, cpu: true },
  { chip: 'coretemp', label: 'Core 0', celsius: 58, critical: 100, cpu: true },
  { chip: 'nvme', label: 'Composite', celsius: 88.9, critical: 84.85, cpu: false },
  { chip: 'x86_pkg_temp', label: '', celsius: 61, critical: null, cpu: true },
];

describe('temperatures', () => {
  test('the hottest CPU sensor is the value; the others and the fans follow it', () => {
    const fans = [{ chip: 'amdgpu', label: 'fan1', rpm: 1180 }];
    // The NVMe drive is hotter but is no CPU sensor.
    expect(temperatureView(SENSORS, fans)).toEqual({
      value: '62 °C',
      detail:
        'coretemp Package id 0\ncoretemp Core 0 58 °C\nnvme Composite 89 °C\nx86_pkg_temp 61 °C\namdgpu fan1 1180 rpm',
      tone: '',
    });
  });

  test.each([
    ['at 80 °C', 80, 100, ''],
    ['above 80 °C', 80.6, 100, 'warm'],
    ['just under the critical mark', 99.9, 100, 'warm'],
    ['at the critical mark', 100, 100, 'hot'],
    ['at a low critical mark', 76, 75, 'hot'],
    ['above 80 °C without a critical mark', 97, null, 'warm'],
  ])('colour %s', (_, celsius, critical, tone) => {
    const sensor = { chip: 'k10temp', label: 'Tctl', celsius, critical, cpu: true };
    expect(temperatureView([sensor], []).tone).toBe(tone);
  });

  test.each([
    ['no sensor', [], [], { value: 'N/D', detail: 'Nessun sensore', tone: '' }],
    ['missing lists', undefined, null, { value: 'N/D', detail: 'Nessun sensore', tone: '' }],
    [
      'fans only',
      [],
      [{ chip: 'nct6798', label: 'fan2', rpm: 845 }],
      { value: 'N/D', detail: 'nct6798 fan2 845 rpm', tone: '' },
    ],
    [
      'no CPU sensor: the hottest of all',
      [
        { chip: 'nvme', label: 'Composite', celsius: 41, critical: 84.85, cpu: false },
        { chip: 'amdgpu', label: 'edge', celsius: 45, critical: 100, cpu: false },
      ],
      [],
      { value: '45 °C', detail: 'amdgpu edge\nnvme Composite 41 °C', tone: '' },
    ],
  ])('%s', (_, temperatures, fans, view) => {
    expect(temperatureView(temperatures, fans)).toEqual(view);
  });

  test('the card shows the sample and colours its value only when the tone changes', async () => {
    installFakeBridge({ get_system_stats: () => sampleStats({ temperatures: SENSORS, fans: [] }) });
    await refreshStats();
    expect(text('temperature-value')).toBe('62 °C');
    expect(text('temperature-detail').split('\n')).toHaveLength(4);
    const value = document.getElementById('temperature-value');
    expect([...value.classList]).toEqual([]);

    const hot = [{ ...SENSORS[0], celsius: 100.2 }];
    installFakeBridge({ get_system_stats: () => sampleStats({ temperatures: hot, fans: [] }) });
    await refreshStats();
    expect([text('temperature-value'), [...value.classList]]).toEqual(['100 °C', ['hot']]);

    const warm = [{ ...SENSORS[0], celsius: 85 }];
    installFakeBridge({ get_system_stats: () => sampleStats({ temperatures: warm, fans: [] }) });
    await refreshStats();
    expect([...value.classList]).toEqual(['warm']);
    const observer = new MutationObserver(() => {});
    observer.observe(document.getElementById('temperature-card'), {
      subtree: true,
      attributes: true,
      characterData: true,
      childList: true,
    });
    await refreshStats();
    expect(observer.takeRecords()).toEqual([]);
    observer.disconnect();

    installFakeBridge({ get_system_stats: () => sampleStats({ temperatures: [], fans: [] }) });
    await refreshStats();
    expect([text('temperature-value'), text('temperature-detail'), value.className]).toEqual([
      'N/D',
      'Nessun sensore',
      '',
    ]);
  });
});

describe('battery', () => {
  test.each([
    [59, '1 min'],
    [45 * 60, '45 min'],
    [3 * 3600, '3 h'],
    [7800, '2 h 10 min'],
    [7829, '2 h 10 min'],
    [7830, '2 h 11 min'],
  ])('%i seconds left read %s', (seconds, textLeft) => {
    expect(formatTimeLeft(seconds)).toBe(textLeft);
  });

  test.each([
    [{ state: 'charging', secondsLeft: null }, 'In carica'],
    [{ state: 'discharging', secondsLeft: 7800 }, 'A batteria · 2 h 10 min rimanenti'],
    [{ state: 'discharging', secondsLeft: null }, 'A batteria'],
    [{ state: 'full', secondsLeft: null }, 'Carica completa'],
    [{ state: 'notCharging', secondsLeft: null }, 'Collegata, non in carica'],
    [{ state: 'unknown', secondsLeft: null }, 'Collegata'],
  ])('%j reads %s', (battery, detail) => {
    expect(batteryDetail(battery)).toBe(detail);
  });

  test('the detail is told in the chosen language, the time left in its place', () => {
    useLanguage('en', { 'A batteria · {time} rimanenti': '{time} left on battery', Collegata: 'Plugged in' });
    try {
      expect(batteryDetail({ state: 'discharging', secondsLeft: 7800 })).toBe('2 h 10 min left on battery');
      expect(batteryDetail({ state: 'unknown' })).toBe('Plugged in');
    } finally {
      useLanguage('it');
    }
  });

  test('the card shows only while a battery is there', async () => {
    const card = document.getElementById('battery-card');
    installFakeBridge({ get_system_stats: () => sampleStats({ battery: null }) });
    await refreshStats();
    expect(card.hidden).toBe(true);

    const battery = { percent: 52, state: 'discharging', secondsLeft: 7800 };
    installFakeBridge({ get_system_stats: () => sampleStats({ battery }) });
    await refreshStats();
    expect(card.hidden).toBe(false);
    expect([text('battery-value'), text('battery-detail')]).toEqual(['52%', 'A batteria · 2 h 10 min rimanenti']);
    expect(attr('battery-chart', 'data-share')).toBe('52');

    installFakeBridge({
      get_system_stats: () => sampleStats({ battery: { ...battery, state: 'charging', percent: 53 } }),
    });
    await refreshStats();
    expect([text('battery-value'), text('battery-detail')]).toEqual(['53%', 'In carica']);

    installFakeBridge({ get_system_stats: () => sampleStats() });
    await refreshStats();
    expect(card.hidden).toBe(true);
  });
});

describe('every core', () => {
  test.each([
    [[], []],
    [
      [0, 4, 5, 46, 100, 130, null],
      [0, 0, 1, 5, 10, 10, 0],
    ],
  ])('levels of %j are %j', (cores, levels) => {
    expect(coreLevels(cores)).toEqual(levels);
  });

  test('more than 128 CPUs are shown as the means of neighbours', () => {
    const cores = Array.from({ length: 256 }, (_, i) => (i % 2 === 0 ? 100 : 0));
    const levels = coreLevels(cores);
    expect(levels).toHaveLength(128);
    expect(new Set(levels)).toEqual(new Set([5]));
    expect(coreLevels(Array.from({ length: 128 }, () => 30))).toHaveLength(128);
  });

  test.each([
    [0, { rows: 0, columns: 0 }],
    [8, { rows: 1, columns: 8 }],
    [32, { rows: 1, columns: 32 }],
    [48, { rows: 2, columns: 24 }],
    [128, { rows: 4, columns: 32 }],
  ])('%i bars are laid out as %j', (count, layout) => {
    expect(coreBarLayout(count)).toEqual(layout);
  });

  test('the bars are drawn again only when a level changes', async () => {
    let cores = [12, 47, 3, 99];
    installFakeBridge({ get_system_stats: () => sampleStats({ cpuCores: cores }) });
    await refreshStats();
    const canvas = document.getElementById('cpu-cores');
    expect(canvas.dataset.levels).toBe('15010');
    const draws = vi.spyOn(canvas, 'getContext').mockReturnValue(null);
    cores = [14, 46, 1, 96];
    await refreshStats();
    expect(draws).not.toHaveBeenCalled();
    cores = [14, 56, 1, 96];
    await refreshStats();
    expect(canvas.dataset.levels).toBe('16010');
    expect(draws).toHaveBeenCalledOnce();
  });
});

describe('frequency', () => {
  test.each([
    [3420, 'Frequenza: 3.42 GHz'],
    [800, 'Frequenza: 800 MHz'],
    [null, ''],
    [0, ''],
  ])('%s MHz reads %s', (megahertz, tooltip) => {
    expect(frequencyText(megahertz)).toBe(tooltip);
  });

  test('the ring takes the latest frequency as its tooltip when the pointer comes over it', async () => {
    let cpuFrequency = 3420;
    installFakeBridge({ get_system_stats: () => sampleStats({ cpuFrequency }) });
    await refreshStats();
    const ring = document.getElementById('cpu-chart').parentElement;
    // Nothing is written while the pointer is elsewhere.
    expect(ring.hasAttribute('title')).toBe(false);
    cpuFrequency = 2100;
    await refreshStats();
    ring.dispatchEvent(new MouseEvent('mouseenter'));
    expect(ring.title).toBe('Frequenza: 2.10 GHz');
    cpuFrequency = null;
    await refreshStats();
    ring.dispatchEvent(new MouseEvent('mouseenter'));
    expect(ring.hasAttribute('title')).toBe(false);
  });
});
