import { invoke } from './bridge.js';
import { escapeHtml, formatBytes, formatPercent, percentOf } from './format.js';
import { writeInFrames } from './frame-writes.js';
import { pushSample, sparklinePoints } from './sparkline.js';
import { drawSparkline } from './sparkline-view.js';
import { state } from './state.js';

const PLACEHOLDER = '--';
const DETECTING = 'Rilevamento…';
const MIN_NETWORK_SCALE = 1024;

const DONUTS = [
  ['cpu', 'CPU'],
  ['memory', 'RAM'],
  ['gpu', 'GPU'],
  ['disk', 'ARCHIVIAZIONE'],
  ['swap', 'SWAP'],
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

export function donutCardMarkup(key, label) {
  return `<article class="metric-card donut-card">${metricHead(key, label)}<div class="donut-body"><div class="donut-chart" aria-hidden="true"><div class="donut-value" id="${key}-chart" data-share="0">${RING}</div></div><small id="${key}-detail">${DETECTING}</small></div></article>`;
}

export function metricCardMarkup(key, label, detail = DETECTING) {
  return `<article class="metric-card">${metricHead(key, label)}<canvas class="sparkline" id="${key}-chart" aria-hidden="true"></canvas><small id="${key}-detail">${escapeHtml(detail)}</small></article>`;
}

export function resourcesPanelMarkup() {
  return `<aside class="metrics-panel resources-panel"><div class="panel-heading"><span>RISORSE</span><b id="os-name">Sistema</b></div>${DONUTS.map(([key, label]) => donutCardMarkup(key, label)).join('')}</aside>`;
}

export function networkPanelMarkup() {
  return `<aside class="metrics-panel network-panel"><div class="panel-heading"><span>RETE</span><i id="network-status"></i></div><div class="network-device"><span>CONNESSIONE ATTIVA</span><strong id="network-interface">${DETECTING}</strong><small id="network-address">${PLACEHOLDER}</small><small id="network-mac">${PLACEHOLDER}</small></div>${metricCardMarkup('download', 'DOWNLOAD')}${metricCardMarkup('upload', 'UPLOAD')}<div class="network-totals"><div><span>RICEVUTI</span><b id="network-total-down">${PLACEHOLDER}</b></div><div><span>INVIATI</span><b id="network-total-up">${PLACEHOLDER}</b></div></div></aside>`;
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
    ['gpu', hasGpuUsage ? formatPercent(gpu.usage) : 'N/D', nonEmpty(gpu?.name) ?? 'GPU non rilevata', history.gpu],
    ['disk', formatPercent(disk), usedOfTotal(stats.diskUsed, stats.diskTotal), history.disk],
    [
      'swap',
      hasSwap ? formatPercent(swap) : 'N/D',
      hasSwap ? usedOfTotal(stats.swapUsed, stats.swapTotal) : 'Non configurata',
      [swap],
    ],
    ['download', `${formatBytes(download)}/s`, 'Traffico in entrata', history.download, networkScale],
    ['upload', `${formatBytes(upload)}/s`, 'Traffico in uscita', history.upload, networkScale],
  ];
  const texts = {
    'os-name': String(stats.operatingSystem ?? ''),
    'network-interface': nonEmpty(network?.interface) ?? 'Disconnesso',
    'network-address': nonEmpty(network?.ip) ?? 'Nessun indirizzo IP',
    'network-mac': nonEmpty(network?.mac) ?? '--',
    'network-total-down': formatBytes(network?.totalReceived ?? 0),
    'network-total-up': formatBytes(network?.totalTransmitted ?? 0),
  };
  const textsWrite = (...ids) =>
    ids.some((id) => textDiffers(id, texts[id])) ? () => ids.forEach((id) => setText(id, texts[id])) : null;
  const metricWrite = (card) => (metricDiffers(...card) ? () => updateMetric(...card) : null);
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
      textsWrite('network-interface', 'network-address', 'network-mac'),
      statusWrite,
      ...cards.slice(5).map(metricWrite),
      textsWrite('network-total-down', 'network-total-up'),
    ]),
    panelWrite([textsWrite('os-name'), ...cards.slice(0, 5).map(metricWrite)]),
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
