// The screenshots WebKitWebDriver takes, read through the project's own PNG codec (branding/png.mjs),
// with a pixel look-up for tests that look at what was drawn; and RGB pictures made from a function.
import { decodePng as decodeRgba, encodePng as encodeRgba } from '../../branding/png.mjs';

export function decodePng(buffer) {
  const { width, height, pixels } = decodeRgba(buffer);
  return {
    width,
    height,
    pixels,
    at(x, y) {
      const i = (y * width + x) * 4;
      return [pixels[i], pixels[i + 1], pixels[i + 2]];
    },
  };
}

// An RGB picture whose pixel colours come from `colour(x, y)` -> [r, g, b].
export function encodePng(width, height, colour) {
  const pixels = Buffer.alloc(width * height * 4, 255);
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) pixels.set(colour(x, y), (y * width + x) * 4);
  }
  return encodeRgba({ width, height, pixels }, { alpha: false });
}
