// "Cronologia…": a tile's checks over the last 24 hours and 7 days (latency as charts, and a
// machine's CPU and memory), its outages with their start and length. The native side keeps the
// history (read_history); a deleted tile's history goes with it (forget_history).
import { invoke } from './bridge.js';
import { indexOfId, textOf } from './dashboard.js';
import { escapeHtml, formatDecimal, formatShortTime } from './format.js';
import { t, th } from './i18n.js';
import { hideDialog, showDialog } from './modal-dialog.js';
import { errorText, showNotice } from './notice.js';

const DAY_S = 86400;
const WIDTH = 560;
const HEIGHT = 90;

/** "Disponibile il 99,8 % nelle ultime 24 ore"; null without checks in that time. */
export function availabilityText(share) {
  if (!Number.isFinite(share)) return null;
  const percent = Math.floor(share * 1000) / 10;
  return t('Disponibile il {percent} % nelle ultime 24 ore', { percent: formatDecimal(percent, 1) });
}

function when(seconds) {
  return formatShortTime(new Date(seconds * 1000), true);
}

/** A length of time as people say it: "45 s", "6 min", "2 h 5 min", "3 g 4 h". */
export function lengthText(seconds) {
  const s = Math.max(0, Math.round(seconds));
  if (s < 60) return t('{seconds} s', { seconds: s });
  if (s < 3600) return t('{minutes} min', { minutes: Math.round(s / 60) });
  if (s < DAY_S)
    return t('{hours} h {minutes} min', { hours: Math.floor(s / 3600), minutes: Math.floor((s % 3600) / 60) });
  return t('{days} g {hours} h', { days: Math.floor(s / DAY_S), hours: Math.floor((s % DAY_S) / 3600) });
}

/** The outages of `history` as lines, newest first: "Dal 18/12 09:05 · 6 min" ("in corso" while it lasts). */
export function outageLines(history, now = Date.now() / 1000) {
  const outages = Array.isArray(history?.outages) ? history.outages : [];
  return outages
    .filter(([start]) => Number.isFinite(start))
    .reverse()
    .map(([start, end]) =>
      Number.isFinite(end)
        ? t('Dal {start} · {length}', { start: when(start), length: lengthText(end - start) })
        : t('Dal {start} · in corso da {length}', { start: when(start), length: lengthText(now - start) }),
    );
}

// One series of [time, value] points as an SVG polyline over `from`..`to`, scaled to `top`.
function line(points, from, to, top, className) {
  const drawn = points
    .filter(([at, value]) => at >= from && Number.isFinite(value))
    .map(([at, value]) => {
      const x = ((at - from) / (to - from)) * WIDTH;
      const y = HEIGHT - (Math.min(value, top) / top) * HEIGHT;
      return `${x.toFixed(1)},${y.toFixed(1)}`;
    });
  return drawn.length === 0 ? '' : `<polyline class="${className}" points="${drawn.join(' ')}"></polyline>`;
}

/** The chart of one span: latency (ms) and, for a machine, CPU and memory (percent). */
export function chartMarkup(buckets, from, to, title) {
  const latency = buckets.map((b) => [b[0], b[2] > 0 ? b[3] : null]);
  const top = Math.max(10, ...latency.map(([, value]) => value ?? 0));
  const down = buckets
    .filter((b) => b[1] > 0 && b[2] < b[1] && b[0] >= from)
    .map((b) => {
      const x = ((b[0] - from) / (to - from)) * WIDTH;
      return `<rect class="history-down" x="${x.toFixed(1)}" y="0" width="3" height="${HEIGHT}"></rect>`;
    })
    .join('');
  const cpu = buckets.map((b) => [b[0], b[5]]);
  const memory = buckets.map((b) => [b[0], b[6]]);
  const figures = cpu.some(([, value]) => Number.isFinite(value));
  const caption = { title, ms: Math.round(top) };
  return (
    '<figure class="history-chart"><figcaption>' +
    (figures
      ? th('{title} · latenza fino a {ms} ms · CPU e memoria', caption)
      : th('{title} · latenza fino a {ms} ms', caption)) +
    '</figcaption>' +
    `<svg viewBox="0 0 ${WIDTH} ${HEIGHT}" preserveAspectRatio="none">${down}` +
    line(latency, from, to, top, 'history-latency') +
    (figures ? line(cpu, from, to, 100, 'history-cpu') + line(memory, from, to, 100, 'history-memory') : '') +
    '</svg></figure>'
  );
}

/** The dialog's contents for `history` (read_history's answer) of the tile named `name`. */
export function historyMarkup(name, history, now = Date.now() / 1000) {
  const recent = Array.isArray(history?.recent) ? history.recent : [];
  const hourly = Array.isArray(history?.hourly) ? history.hourly : [];
  const outages = outageLines(history, now);
  return (
    `<h3 id="history-title">${th('Cronologia di {name}', { name })}</h3>` +
    `<p class="modal-sub">${escapeHtml(availabilityText(history?.availability) ?? t('Nessun controllo nelle ultime 24 ore'))}</p>` +
    chartMarkup(recent, now - DAY_S, now, t('Ultime 24 ore')) +
    chartMarkup([...hourly, ...recent], now - 7 * DAY_S, now, t('Ultimi 7 giorni')) +
    `<h4>${th('Interruzioni')}</h4>` +
    (outages.length === 0
      ? `<p class="history-none">${th('Nessuna interruzione negli ultimi 30 giorni')}</p>`
      : `<ul class="history-outages">${outages.map((text) => `<li>${escapeHtml(text)}</li>`).join('')}</ul>`)
  );
}

function backdrop() {
  let element = document.getElementById('history-backdrop');
  if (element !== null) return element;
  element = document.createElement('dialog');
  element.className = 'modal-backdrop history-backdrop';
  element.id = 'history-backdrop';
  element.hidden = true;
  element.innerHTML =
    '<section class="modal history-dialog" aria-labelledby="history-title">' +
    `<button class="modal-close" id="history-close" aria-label="${th('Chiudi')}">×</button>` +
    '<div class="history-body"></div></section>';
  element.addEventListener('click', (event) => {
    if (event.target === element || event.target.closest('#history-close')) closeHistory();
  });
  element.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') {
      event.stopPropagation();
      closeHistory();
    }
  });
  document.body.append(element);
  return element;
}

export function closeHistory() {
  const element = document.getElementById('history-backdrop');
  if (element) hideDialog(element);
}

// The history asked for when the menu that offers it opens: a click on "Cronologia…" then shows
// the dialog in the click's own frame, instead of after a round trip that waits behind the repaint
// of the closing menu. An answer older than this is asked for again.
const EARLY_ANSWER_MS = 5000;
let early = null;

/** Asks the native side for the history of tile `id` ahead of a likely opening. */
export function prefetchHistory(id, send = invoke) {
  const reply = send('read_history', { id });
  reply.catch(() => {});
  early = { id, at: Date.now(), reply };
}

function historyReply(id, send) {
  const kept = early;
  early = null;
  if (kept !== null && kept.id === id && Date.now() - kept.at < EARLY_ANSWER_MS) return kept.reply;
  return send('read_history', { id });
}

/** Opens the history of tile `id` of `store`. */
export async function openHistory(store, id, send = invoke) {
  const index = indexOfId(store.state.items, id);
  if (index < 0) return;
  const name = textOf(store.state.items[index].title);
  let history;
  try {
    history = await historyReply(id, send);
  } catch (error) {
    showNotice(t('Impossibile leggere la cronologia: {error}', { error: errorText(error) }));
    return;
  }
  const element = backdrop();
  element.querySelector('.history-body').innerHTML = historyMarkup(name, history);
  // The dialog outlives a change of language: its close button is named again at each opening.
  element.querySelector('#history-close').setAttribute('aria-label', t('Chiudi'));
  showDialog(element);
  element.querySelector('#history-close').focus();
}

/** Deletes the history of the tiles that leave `store`. */
export function mountHistory(store, send = invoke) {
  let ids = new Set(store.state.items.map((item) => item.id));
  store.subscribe((state, previous) => {
    if (previous && state.items === previous.items) return;
    const now = new Set(state.items.map((item) => item.id));
    for (const id of ids) if (!now.has(id)) send('forget_history', { id }).catch(() => {});
    ids = now;
  });
}
