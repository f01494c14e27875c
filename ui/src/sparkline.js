import { state } from './state.js';

export const HISTORY_LENGTH = 45;
const WIDTH = 180;
const HEIGHT = 44;
const PEAK = 42;

// Points of a polyline in the 180 x 44 box: the history spans the whole width with the
// newest value at the right edge; a value equal to the scale reaches y = 2.
export function sparklinePoints(values, scale = 100) {
  const count = values.length;
  if (count === 0) return '';
  const top = scale === 0 ? Math.max(1, ...values) : scale;
  return values
    .map((value, index) => {
      const x = count === 1 ? WIDTH : (index / (count - 1)) * WIDTH;
      const y = HEIGHT - Math.min(HEIGHT, (value / top) * PEAK);
      return `${x},${y}`;
    })
    .join(' ');
}

export function pushSample(key, value) {
  const list = state.history[key];
  list.push(Number.isFinite(value) ? value : 0);
  if (list.length > HISTORY_LENGTH) list.splice(0, list.length - HISTORY_LENGTH);
}
