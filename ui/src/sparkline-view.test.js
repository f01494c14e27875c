import { afterEach, describe, expect, test, vi } from 'vitest';
import { drawSparkline } from './sparkline-view.js';

// A 2D context that records the paths it strokes, with the style of each stroke.
function recordingCanvas(width, height) {
  const strokes = [];
  let path = [];
  const context = {
    setTransform: vi.fn(),
    clearRect: vi.fn(),
    beginPath: () => (path = []),
    moveTo: (x, y) => path.push([x, y]),
    lineTo: (x, y) => path.push([x, y]),
    stroke() {
      strokes.push({ width: this.lineWidth, color: this.strokeStyle, cap: this.lineCap, path });
    },
  };
  const canvas = document.createElement('canvas');
  Object.defineProperty(canvas, 'clientWidth', { value: width });
  Object.defineProperty(canvas, 'clientHeight', { value: height });
  canvas.getContext = () => context;
  return { canvas, context, strokes };
}

afterEach(() => vi.unstubAllGlobals());

describe('drawSparkline', () => {
  test('the glow goes under the line; both span the chart box inside the 4 px margin', () => {
    // A 188 x 52 canvas holds a 180 x 44 chart box: chart units are pixels shifted by the margin.
    const { canvas, strokes } = recordingCanvas(188, 52);
    drawSparkline(canvas, [0, 50, 100], 100);
    expect(strokes.map((s) => [s.width, s.color, s.cap])).toEqual([
      [7, 'rgba(207, 103, 73, 0.16)', 'round'],
      [2, '#cf6749', 'round'],
    ]);
    const expected = [
      [4, 48],
      [94, 27],
      [184, 6],
    ];
    expect(strokes[0].path).toEqual(expected);
    expect(strokes[1].path).toEqual(expected);
  });

  test('the bitmap follows the size on screen times the pixel ratio', () => {
    vi.stubGlobal('devicePixelRatio', 2);
    const { canvas, context } = recordingCanvas(100, 51);
    drawSparkline(canvas, [1], 100);
    expect([canvas.width, canvas.height]).toEqual([200, 102]);
    expect(context.setTransform).toHaveBeenCalledWith(2, 0, 0, 2, 0, 0);
  });

  test('one sample is a dot at the right edge; no samples leave the chart empty', () => {
    const { canvas, context, strokes } = recordingCanvas(188, 52);
    drawSparkline(canvas, [100], 100);
    expect(strokes[1].path).toEqual([
      [184, 6],
      [184, 6],
    ]);
    drawSparkline(canvas, [], 100);
    expect(context.clearRect).toHaveBeenCalledTimes(2);
    expect(strokes).toHaveLength(2);
  });
});
