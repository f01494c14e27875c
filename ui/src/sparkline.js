import { state } from './state.js';

export const HISTORY_LENGTH = 45;

export const SPARKLINE_BOX = { width: 180, height: 44 };
const PEAK = 42;

// Where each sample sits in the 180 x 44 chart box: the history spans the whole width with the
// newest value at the right edge; a value equal to the scale reaches y = 2.
export function sparklineCoordinates(values, scale = 100) {
  const { width, height } = SPARKLINE_BOX;
  const count = values.length;
  if (count === 0) return [];
  const top = scale === 0 ? Math.max(1, ...values) : scale;
  return values.map((value, index) => [
    count === 1 ? width : (index / (count - 1)) * width,
    height - Math.min(height, (value / top) * PEAK),
  ]);
}

// The same points as text: what the chart shows, kept on it for reading.
export function sparklinePoints(values, scale = 100) {
  return sparklineCoordinates(values, scale)
    .map(([x, y]) => `${x},${y}`)
    .join(' ');
}

export function pushSample(key, value) {
  const list = state.history[key];
  list.push(Number.isFinite(value) ? value : 0);
  if (list.length > HISTORY_LENGTH) list.splice(0, list.length - HISTORY_LENGTH);
}
