import { invoke } from './bridge.js';
import { escapeHtml, formatBytes, formatPanelDecimal, formatPercent, percentOf } from './format.js';
import { writeInFrames } from './frame-writes.js';
import { t, th, translatable } from './i18n.js';
import { publicAddressMarkup } from './public-address.js';
import { pushSample, sparklinePoints } from './sparkline.js';
import { clearedCanvas, drawSparkline } from './sparkline-view.js';
import { state } from './state.js';

const PLACEHOLDER = '--';
const DETECTING = translatable('Rilevamento…');
const MIN_NETWORK_SCALE = 1024;

const DONUTS = [
  ['cpu', 'CPU'],
  ['memory', 'RAM'],
  ['gpu', 'GPU'],
  ['disk', translatable('ARCHIVIAZIONE')],
  ['swap', translatable('SWAP')],
];

function metricHead(key, label) {
  return `<div class="metric-head"><span>${escapeHtml(label)}</span><strong id="${key}-value">${PLACEHOLDER}</strong></div>`;
}

// A ring is two half rings, each turning inside its own half of the box, and two round ends; it
// moves by rotating them, which a compositor animates without repainting anything.
const RING =
  '<span class="ring-half ring-right"><i></i></span><span class="ring-half ring-left"><i></i></span>' +
  '<b class="ring-end ring-start"></b><span class="ring-arm"><b class="ring-end"></b></span>';
// The head turns at one speed, one percent of the ring every 1/60 s, and no turn takes longer than
// RING_MS; it moves in steps of 1/30 s. Without a compositor every frame of a turn is painted, so
// the usual small move of a point or two costs a frame or two instead of a third of a second of
// them, while a large move still glides.
const RING_MS = 350;
const RING_MS_PER_DEGREE = 1000 / 60 / 3.6;

export function donutCardMarkup(key, label, { className = '', extra = '', hidden = false } = {}) {
  const classes = className ? `metric-card donut-card ${className}` : 'metric-card donut-card';
  return `<article class="${classes}" id="${key}-card"${hidden ? ' hidden' : ''}>${metricHead(key, label)}<div class="donut-body"><div class="donut-chart" aria-hidden="true"><div class="donut-value" id="${key}-chart" data-share="0">${RING}</div></div><small id="${key}-detail">${th(DETECTING)}</small></div>${extra}</article>`;
}

// The sensors' card: the hottest CPU sensor and, under it, the others and the fans.
export function temperatureCardMarkup() {
  return `<article class="metric-card temperature-card" id="temperature-card">${metricHead('temperature', t('Temperatura'))}<small id="temperature-detail">${th(DETECTING)}</small></article>`;
}

export function metricCardMarkup(key, label, detail = t(DETECTING)) {
  return `<article class="metric-card">${metricHead(key, label)}<canvas class="sparkline" id="${key}-chart" aria-hidden="true"></canvas><small id="${key}-detail">${escapeHtml(detail)}</small></article>`;
}

// Shown only on a machine with a battery.
export function batteryCardMarkup() {
  return donutCardMarkup('battery', t('Batteria'), { className: 'battery-card', hidden: true });
}

const CORE_BARS = '<canvas class="core-bars" id="cpu-cores" aria-hidden="true"></canvas>';

export function resourcesPanelMarkup() {
  const cards = DONUTS.map(([key, label]) =>
    key === 'cpu'
      ? donutCardMarkup(key, t(label), { className: 'cpu-card', extra: CORE_BARS })
      : donutCardMarkup(key, t(label)),
  );
  return `<aside class="metrics-panel resources-panel"><div class="panel-heading"><span>${th('RISORSE')}</span><b id="os-name">${th('Sistema')}</b></div>${cards.join('')}${temperatureCardMarkup()}${batteryCardMarkup()}</aside>`;
}

export function networkPanelMarkup() {
  return `<aside class="metrics-panel network-panel"><div class="panel-heading"><span>${th('RETE')}</span><i id="network-status"></i></div><div class="network-device"><span>${th('CONNESSIONE ATTIVA')}<b id="network-kind"></b></span><strong id="network-interface">${th(DETECTING)}</strong><small id="network-wifi"></small><small id="network-address">${PLACEHOLDER}</small><small id="network-mac">${PLACEHOLDER}</small></div>${metricCardMarkup('download', t('DOWNLOAD'))}${metricCardMarkup('upload', t('UPLOAD'))}<div class="network-totals"><div><span>${th('RICEVUTI')}</span><b id="network-total-down">${PLACEHOLDER}</b></div><div><span>${th('INVIATI')}</span><b id="network-total-up">${PLACEHOLDER}</b></div></div>${publicAddressMarkup()}</aside>`;
}

// Every write invalidates style, layout and paint; an unchanged text or attribute is left alone.
function textDiffers(id, text) {
  const element = document.getElementById(id);
  return element !== null && element.textContent !== text;
}

function setText(id, text) {
  if (textDiffers(id, text)) document.getElementById(id).textContent = text;
}

// The share a ring shows, in whole percent like its figure: smaller moves would start an
// animation every second for nothing visible.
export function ringShare(values) {
  const last = values.length > 0 ? values[values.length - 1] : 0;
  return Number.isFinite(last) && last > 0 ? Math.round(Math.min(100, last)) : 0;
}

function turn(element, degrees, duration, delay) {
  const frames = Math.round((duration * 60) / 1000);
  element.style.transitionTimingFunction = `steps(${Math.max(1, Math.ceil(frames / 2))}, end)`;
  element.style.transitionDuration = `${duration}ms`;
  element.style.transitionDelay = `${delay}ms`;
  element.style.transform = `rotate(${degrees}deg)`;
}

// The right half draws 0-180 degrees, the left half 180-360; the arc's head moves at one speed
// through both, so the half it leaves or enters second waits for the first.
export function drawRing(ring, share) {
  const previous = Number(ring.dataset.share) || 0;
  if (previous === share) return;
  ring.dataset.share = String(share);
  const from = previous * 3.6;
  const to = share * 3.6;
  const duration = Math.min(RING_MS, Math.abs(to - from) * RING_MS_PER_DEGREE);
  const perDegree = duration / Math.abs(to - from);
  const right = (angle) => Math.min(180, angle);
  const left = (angle) => Math.max(0, angle - 180);
  const rightMs = Math.abs(right(to) - right(from)) * perDegree;
  const leftMs = Math.abs(left(to) - left(from)) * perDegree;
  const rising = to > from;
  const [rightHalf, leftHalf] = ring.querySelectorAll('.ring-half > i');
  const arm = ring.querySelector('.ring-arm');
  if (rightHalf) turn(rightHalf, right(to), rightMs, rising ? 0 : leftMs);
  if (leftHalf) turn(leftHalf, left(to) - 180, leftMs, rising ? rightMs : 0);
  if (arm) turn(arm, to, duration, 0);
}

// Whether updateMetric with these arguments would change anything on screen.
function metricDiffers(key, valueText, detailText, values, scale = 100) {
  if (textDiffers(`${key}-value`, valueText) || textDiffers(`${key}-detail`, detailText)) return true;
  const chart = document.getElementById(`${key}-chart`);
  if (chart?.classList.contains('donut-value')) return (Number(chart.dataset.share) || 0) !== ringShare(values);
  if (chart?.localName === 'canvas') return chart.dataset.points !== sparklinePoints(values, scale);
  return false;
}

export function updateMetric(key, valueText, detailText, values, scale = 100) {
  setText(`${key}-value`, valueText);
  setText(`${key}-detail`, detailText);
  const chart = document.getElementById(`${key}-chart`);
  if (!chart) return;
  if (chart.classList.contains('donut-value')) {
    drawRing(chart, ringShare(values));
  } else if (chart.localName === 'canvas') {
    const points = sparklinePoints(values, scale);
    if (chart.dataset.points === points) return;
    chart.dataset.points = points;
    drawSparkline(chart, values, scale);
  }
}

// --- Temperatures ---------------------------------------------------------------------------

const WARM_CELSIUS = 80;

function sensorName(sensor) {
  return [sensor.chip, sensor.label].filter((part) => typeof part === 'string' && part !== '').join(' ');
}

function celsiusText(celsius) {
  return `${Math.round(celsius)} °C`;
}

// The card's value is the hottest CPU sensor (the hottest of all when none is the CPU's): warm above
// 80 °C, hot from the sensor's critical mark. The others and the fans are listed one a line.
export function temperatureView(temperatures, fans) {
  const sensors = (Array.isArray(temperatures) ? temperatures : []).filter((sensor) =>
    Number.isFinite(sensor?.celsius),
  );
  const fanList = (Array.isArray(fans) ? fans : []).filter((f) => Number.isFinite(f?.rpm));
  const fanLines = fanList.map((fan) => `${sensorName(fan)} ${Math.round(fan.rpm)} rpm`);
  const candidates = sensors.some((sensor) => sensor.cpu) ? sensors.filter((sensor) => sensor.cpu) : sensors;
  const hottest = candidates.reduce(
    (top, sensor) => (top === null || sensor.celsius > top.celsius ? sensor : top),
    null,
  );
  if (hottest === null) {
    return { value: t('N/D'), detail: fanLines.length > 0 ? fanLines.join('\n') : t('Nessun sensore'), tone: '' };
  }
  const critical = Number.isFinite(hottest.critical) ? hottest.critical : null;
  const tone = critical !== null && hottest.celsius >= critical ? 'hot' : hottest.celsius > WARM_CELSIUS ? 'warm' : '';
  const others = sensors
    .filter((sensor) => sensor !== hottest)
    .map((sensor) => `${sensorName(sensor)} ${celsiusText(sensor.celsius)}`);
  return {
    value: celsiusText(hottest.celsius),
    detail: [sensorName(hottest), ...others, ...fanLines].join('\n'),
    tone,
  };
}

function toneDiffers(id, tone) {
  const element = document.getElementById(id);
  return (
    element !== null &&
    (element.classList.contains('warm') !== (tone === 'warm') || element.classList.contains('hot') !== (tone === 'hot'))
  );
}

function setTone(id, tone) {
  if (!toneDiffers(id, tone)) return;
  const element = document.getElementById(id);
  element.classList.toggle('warm', tone === 'warm');
  element.classList.toggle('hot', tone === 'hot');
}

// --- Battery --------------------------------------------------------------------------------

// "2 h 10 min", "45 min", "3 h"
export function formatTimeLeft(seconds) {
  const minutes = Math.max(1, Math.round(seconds / 60));
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  if (hours === 0) return `${rest} min`;
  return rest === 0 ? `${hours} h` : t('{hours} h {minutes} min', { hours, minutes: rest });
}

export function batteryDetail(battery) {
  switch (battery.state) {
    case 'charging':
      return t('In carica');
    case 'discharging':
      return Number.isFinite(battery.secondsLeft)
        ? t('A batteria · {time} rimanenti', { time: formatTimeLeft(battery.secondsLeft) })
        : t('A batteria');
    case 'full':
      return t('Carica completa');
    case 'notCharging':
      return t('Collegata, non in carica');
    default:
      return t('Collegata');
  }
}

// --- Every core -----------------------------------------------------------------------------

const MOST_CORE_BARS = 128;
const CORE_BARS_PER_ROW = 32;
const CORE_LEVELS = 10;

// Whole tenths per bar: finer steps would redraw the strip every second for nothing visible. More
// CPUs than bars are shown as the mean of neighbouring ones.
export function coreLevels(cores) {
  const usage = (Array.isArray(cores) ? cores : []).map((value) => (Number.isFinite(value) ? value : 0));
  const group = Math.ceil(usage.length / MOST_CORE_BARS) || 1;
  const levels = [];
  for (let start = 0; start < usage.length; start += group) {
    const slice = usage.slice(start, start + group);
    const mean = slice.reduce((sum, value) => sum + value, 0) / slice.length;
    levels.push(Math.round((Math.min(100, Math.max(0, mean)) * CORE_LEVELS) / 100));
  }
  return levels;
}

// Up to 32 bars a row, as many rows as needed (four for 128).
export function coreBarLayout(count) {
  if (count === 0) return { rows: 0, columns: 0 };
  const rows = Math.ceil(count / CORE_BARS_PER_ROW);
  return { rows, columns: Math.ceil(count / rows) };
}

function drawCoreBars(canvas, levels) {
  const cleared = clearedCanvas(canvas);
  if (cleared === null) return;
  const { context, width, height } = cleared;
  const { rows, columns } = coreBarLayout(levels.length);
  if (rows === 0) return;
  const gap = columns > 16 ? 1 : 2;
  const barWidth = (width - gap * (columns - 1)) / columns;
  const rowHeight = (height - (rows - 1)) / rows;
  levels.forEach((level, index) => {
    const x = (index % columns) * (barWidth + gap);
    const y = Math.floor(index / columns) * (rowHeight + 1);
    context.fillStyle = 'rgba(255, 255, 255, 0.07)';
    context.fillRect(x, y, barWidth, rowHeight);
    if (level === 0) return;
    const filled = (rowHeight * level) / CORE_LEVELS;
    context.fillStyle = '#d66b4b';
    context.fillRect(x, y + rowHeight - filled, barWidth, filled);
  });
}

function coreBarsWrite(cores) {
  const canvas = document.getElementById('cpu-cores');
  if (!canvas) return null;
  const levels = coreLevels(cores);
  const key = levels.join('');
  if (canvas.dataset.levels === key) return null;
  return () => {
    canvas.dataset.levels = key;
    canvas.classList.toggle('empty', levels.length === 0);
    drawCoreBars(canvas, levels);
  };
}

// --- Frequency ------------------------------------------------------------------------------

let cpuFrequency = null;
const tooltipCharts = new WeakSet();

export function frequencyText(megahertz) {
  if (!Number.isFinite(megahertz) || megahertz <= 0) return '';
  const figure = megahertz >= 1000 ? `${formatPanelDecimal(megahertz / 1000, 2)} GHz` : `${megahertz} MHz`;
  return t('Frequenza: {frequency}', { frequency: figure });
}

// The frequency changes with nearly every sample: it is written into the ring's tooltip only when
// the pointer comes over the ring, so that a sample at rest still changes nothing.
function watchFrequencyTooltip() {
  const chart = document.getElementById('cpu-chart')?.parentElement;
  if (!chart || tooltipCharts.has(chart)) return;
  tooltipCharts.add(chart);
  chart.addEventListener('mouseenter', () => {
    const text = frequencyText(cpuFrequency);
    if (text === '') chart.removeAttribute('title');
    else if (chart.title !== text) chart.title = text;
  });
}

// --------------------------------------------------------------------------------------------

// The link's kind as the native side names it, as a person says it.
const LINK_KINDS = { ethernet: 'Ethernet', wifi: 'Wi-Fi', vpn: 'VPN', mobile: translatable('Mobile') }; // i18n-ignore

// A Wi-Fi link's network and signal ("Casa · Segnale 72 %"), empty for any other link or while the
// system does not say. The name is the native side's text, written as text, never as markup.
function wifiText(network) {
  if (network?.kind !== 'wifi' || !Number.isFinite(network.signal)) return '';
  const signal = t('Segnale {percent} %', { percent: Math.round(Math.min(100, Math.max(0, network.signal))) });
  return typeof network.ssid === 'string' && network.ssid !== '' ? `${network.ssid} · ${signal}` : signal;
}

function nonEmpty(text) {
  return typeof text === 'string' && text !== '' ? text : null;
}

function usedOfTotal(used, total) {
  return `${formatBytes(used)} / ${formatBytes(total)}`;
}

// Takes one sample into the histories and returns the writes that show it in the panels the last
// render created: one for each panel that changes. The texts are made here, before
// anything is written, so a sample that cannot be shown changes nothing on screen.
export function sampleWrites(stats) {
  const gpu = stats.gpu ?? null;
  const network = stats.network ?? null;
  const hasGpuUsage = gpu !== null && Number.isFinite(gpu.usage);
  const hasSwap = stats.swapTotal > 0;

  const memory = percentOf(stats.memoryUsed, stats.memoryTotal);
  const disk = percentOf(stats.diskUsed, stats.diskTotal);
  const swap = percentOf(stats.swapUsed, stats.swapTotal);
  const gpuUsage = hasGpuUsage ? gpu.usage : 0;
  const download = network?.receivedPerSecond ?? 0;
  const upload = network?.transmittedPerSecond ?? 0;

  pushSample('cpu', stats.cpuUsage);
  pushSample('memory', memory);
  pushSample('gpu', gpuUsage);
  pushSample('disk', disk);
  pushSample('download', download);
  pushSample('upload', upload);

  const { history } = state;
  const networkScale = Math.max(MIN_NETWORK_SCALE, ...history.download, ...history.upload);
  const cards = [
    ['cpu', formatPercent(stats.cpuUsage), String(stats.cpuName ?? ''), history.cpu],
    ['memory', formatPercent(memory), usedOfTotal(stats.memoryUsed, stats.memoryTotal), history.memory],
    [
      'gpu',
      hasGpuUsage ? formatPercent(gpu.usage) : t('N/D'),
      nonEmpty(gpu?.name) ?? t('GPU non rilevata'),
      history.gpu,
    ],
    ['disk', formatPercent(disk), usedOfTotal(stats.diskUsed, stats.diskTotal), history.disk],
    [
      'swap',
      hasSwap ? formatPercent(swap) : t('N/D'),
      hasSwap ? usedOfTotal(stats.swapUsed, stats.swapTotal) : t('Non configurata'),
      [swap],
    ],
    ['download', `${formatBytes(download)}/s`, t('Traffico in entrata'), history.download, networkScale],
    ['upload', `${formatBytes(upload)}/s`, t('Traffico in uscita'), history.upload, networkScale],
  ];
  cpuFrequency = stats.cpuFrequency ?? null;
  watchFrequencyTooltip();
  const battery = stats.battery ?? null;
  const hasBattery = battery !== null && Number.isFinite(battery.percent);
  if (hasBattery) {
    cards.push(['battery', formatPercent(battery.percent), batteryDetail(battery), [battery.percent]]);
  }
  const temperature = temperatureView(stats.temperatures, stats.fans);
  const texts = {
    'os-name': String(stats.operatingSystem ?? ''),
    'temperature-value': temperature.value,
    'temperature-detail': temperature.detail,
    'network-kind': Object.hasOwn(LINK_KINDS, network?.kind ?? '') ? t(LINK_KINDS[network.kind]) : '',
    'network-interface': nonEmpty(network?.interface) ?? t('Disconnesso'),
    'network-wifi': wifiText(network),
    'network-address': nonEmpty(network?.ip) ?? t('Nessun indirizzo IP'),
    'network-mac': nonEmpty(network?.mac) ?? '--',
    'network-total-down': formatBytes(network?.totalReceived ?? 0),
    'network-total-up': formatBytes(network?.totalTransmitted ?? 0),
  };
  const textsWrite = (...ids) =>
    ids.some((id) => textDiffers(id, texts[id])) ? () => ids.forEach((id) => setText(id, texts[id])) : null;
  const metricWrite = (card) => (metricDiffers(...card) ? () => updateMetric(...card) : null);
  const batteryCard = document.getElementById('battery-card');
  const batteryShownWrite =
    batteryCard && batteryCard.hidden === hasBattery ? () => (batteryCard.hidden = !hasBattery) : null;
  const temperatureToneWrite = toneDiffers('temperature-value', temperature.tone)
    ? () => setTone('temperature-value', temperature.tone)
    : null;
  const status = document.getElementById('network-status');
  const statusWrite =
    status && status.classList.contains('online') !== (network !== null)
      ? () => status.classList.toggle('online', network !== null)
      : null;

  // One write for each panel that changes, the network panel first: a ring goes on turning for a
  // few frames after its write, and those frames should not also repaint the other panel.
  const panelWrite = (writes) => {
    const due = writes.filter(Boolean);
    return due.length > 0 ? () => due.forEach((write) => write()) : null;
  };
  return [
    panelWrite([
      textsWrite('network-kind', 'network-interface', 'network-wifi', 'network-address', 'network-mac'),
      statusWrite,
      ...cards.slice(5).map(metricWrite),
      textsWrite('network-total-down', 'network-total-up'),
    ]),
    panelWrite([
      textsWrite('os-name'),
      ...cards.slice(0, 5).map(metricWrite),
      coreBarsWrite(stats.cpuCores),
      textsWrite('temperature-value', 'temperature-detail'),
      temperatureToneWrite,
      batteryShownWrite,
      ...cards.slice(7).map(metricWrite),
    ]),
  ].filter(Boolean);
}

// Writes one sample into the panels, one changed panel a frame so that no frame repaints the width
// between them, and a sample that changes nothing costs no frame; never re-renders.
export async function refreshStats() {
  if (!document.querySelector('.dashboard-workspace')) return;
  try {
    const stats = await invoke('get_system_stats', {});
    await writeInFrames(sampleWrites(stats));
  } catch (error) {
    console.error('Monitor di sistema:', error);
  }
}
