// Draws a sparkline on its canvas: a 2 px line over a faint 7 px glow, the newest sample at the
// right edge. A canvas repaints only its own box when it is drawn; an SVG shape whose points
// change makes the engine lay out and repaint both side panels.
//
// The canvas reaches MARGIN px past the chart on every side, so the round ends and the glow of
// points at the edges are drawn whole.
import { SPARKLINE_BOX, sparklineCoordinates } from './sparkline.js';

const MARGIN = 4;
const LINE = { width: 2, color: '#cf6749' };
const GLOW = { width: 7, color: 'rgba(207, 103, 73, 0.16)' };

function stroke(context, points, { width, color }) {
  context.lineWidth = width;
  context.strokeStyle = color;
  context.beginPath();
  points.forEach(([x, y], index) => (index === 0 ? context.moveTo(x, y) : context.lineTo(x, y)));
  // A single sample is a dot, as a one-point polyline with round caps draws it.
  if (points.length === 1) context.lineTo(points[0][0], points[0][1]);
  context.stroke();
}

/**
 * The canvas sized to its box in device pixels and cleared, drawn on in CSS pixels:
 * { context, width, height }, or null when it has no 2D context.
 */
export function clearedCanvas(canvas) {
  const ratio = window.devicePixelRatio || 1;
  const width = canvas.clientWidth;
  const height = canvas.clientHeight;
  const pixelWidth = Math.round(width * ratio);
  const pixelHeight = Math.round(height * ratio);
  if (canvas.width !== pixelWidth) canvas.width = pixelWidth;
  if (canvas.height !== pixelHeight) canvas.height = pixelHeight;
  const context = canvas.getContext('2d');
  if (!context) return null;
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  context.clearRect(0, 0, width, height);
  return { context, width, height };
}

export function drawSparkline(canvas, values, scale) {
  const cleared = clearedCanvas(canvas);
  if (cleared === null) return;
  const { context, width, height } = cleared;
  const box = { x: MARGIN, y: MARGIN, width: width - 2 * MARGIN, height: height - 2 * MARGIN };
  const points = sparklineCoordinates(values, scale).map(([x, y]) => [
    box.x + (x / SPARKLINE_BOX.width) * box.width,
    box.y + (y / SPARKLINE_BOX.height) * box.height,
  ]);
  if (points.length === 0) return;
  context.lineCap = 'round';
  context.lineJoin = 'round';
  stroke(context, points, GLOW);
  stroke(context, points, LINE);
}
