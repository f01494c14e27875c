// Renders the branding pictures from the vector sources in artwork.mjs and writes them,
// ready to commit, into the page's static files. Run by hand after changing the artwork:
//   node branding/generate.mjs
// Needs rsvg-convert (Debian package librsvg2-bin). The page build does not run this.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { backgroundSvg, logoSvg, wordmarkSvg } from './artwork.mjs';
import { decodePng, encodePng } from './png.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const publicDir = join(root, 'ui', 'public');
const brandingDir = join(publicDir, 'assets', 'branding');

function rasterise(svg, width, height) {
  const png = execFileSync('rsvg-convert', ['--format=png', `--width=${width}`, `--height=${height}`], {
    input: svg,
    maxBuffer: 1 << 30,
  });
  const picture = decodePng(png);
  if (picture.width !== width || picture.height !== height) {
    throw new Error(`rendered ${picture.width} x ${picture.height}, expected ${width} x ${height}`);
  }
  return picture;
}

function write(path, bytes) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, bytes);
  const digest = createHash('sha256').update(bytes).digest('hex').slice(0, 12);
  console.log(`${path.slice(root.length + 1)}  ${bytes.length} bytes  ${digest}`);
}

const outputs = [
  [
    'brasca-background-1920x1080.png',
    () => encodePng(rasterise(backgroundSvg(1920, 1080), 1920, 1080), { alpha: false }),
  ],
  ['brasca-background-4k.png', () => encodePng(rasterise(backgroundSvg(3840, 2160), 3840, 2160), { alpha: false })],
  ['brasca-background-master.png', () => encodePng(rasterise(backgroundSvg(1672, 941), 1672, 941), { alpha: false })],
  ['quenzar-logo-brascal.png', () => encodePng(rasterise(logoSvg(), 2079, 756), { alpha: true })],
  [
    'brasca-background-light-1920x1080.png',
    () => encodePng(rasterise(backgroundSvg(1920, 1080, 'light'), 1920, 1080), { alpha: false }),
  ],
  [
    'brasca-background-light-4k.png',
    () => encodePng(rasterise(backgroundSvg(3840, 2160, 'light'), 3840, 2160), { alpha: false }),
  ],
  ['quenzar-logo-brascal-light.png', () => encodePng(rasterise(logoSvg('light'), 2079, 756), { alpha: true })],
  [
    'quenzar-app-icon-master.png',
    // The package icons are drawn from the same source, so the master and they never differ.
    () => encodePng(rasterise(readFileSync(join(root, 'config', 'icons', 'icon.svg')), 1254, 1254), { alpha: true }),
  ],
];

const only = process.argv.slice(2);
for (const [name, make] of outputs) {
  if (only.length === 0 || only.includes(name)) write(join(brandingDir, name), make());
}
if (only.length === 0 || only.includes('brasca-background.png')) {
  write(
    join(publicDir, 'brasca-background.png'),
    encodePng(rasterise(backgroundSvg(1536, 1024), 1536, 1024), { alpha: false }),
  );
}
if (only.length === 0 || only.includes('quenzar-wordmark.svg')) {
  write(join(publicDir, 'quenzar-wordmark.svg'), Buffer.from(`${wordmarkSvg()}\n`));
}
