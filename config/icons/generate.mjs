// Renders the application icon from icon.svg into the package icon files:
// 32x32.png, 128x128.png, 128x128@2x.png, icon.ico and icon.icns.
// Run by hand after editing icon.svg (needs rsvg-convert from librsvg2-bin); the outputs are committed.
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const svg = join(here, 'icon.svg');

function render(size) {
  return execFileSync('rsvg-convert', ['--width', String(size), '--height', String(size), svg]);
}

const png32 = render(32);
const png128 = render(128);
const png256 = render(256);
const png512 = render(512);
writeFileSync(join(here, '32x32.png'), png32);
writeFileSync(join(here, '128x128.png'), png128);
writeFileSync(join(here, '128x128@2x.png'), png256);

// ICO: a directory of PNG images (allowed since Windows Vista).
function ico(images) {
  const header = Buffer.alloc(6 + 16 * images.length);
  header.writeUInt16LE(0, 0);
  header.writeUInt16LE(1, 2);
  header.writeUInt16LE(images.length, 4);
  let offset = header.length;
  images.forEach(([size, data], i) => {
    const at = 6 + 16 * i;
    header.writeUInt8(size >= 256 ? 0 : size, at);
    header.writeUInt8(size >= 256 ? 0 : size, at + 1);
    header.writeUInt16LE(1, at + 4);
    header.writeUInt16LE(32, at + 6);
    header.writeUInt32LE(data.length, at + 8);
    header.writeUInt32LE(offset, at + 12);
    offset += data.length;
  });
  return Buffer.concat([header, ...images.map(([, data]) => data)]);
}

// ICNS: typed PNG chunks ('ic07' 128, 'ic08' 256, 'ic09' 512).
function icns(chunks) {
  const parts = chunks.map(([type, data]) => {
    const head = Buffer.alloc(8);
    head.write(type, 0, 'latin1');
    head.writeUInt32BE(data.length + 8, 4);
    return Buffer.concat([head, data]);
  });
  const body = Buffer.concat(parts);
  const head = Buffer.alloc(8);
  head.write('icns', 0, 'latin1');
  head.writeUInt32BE(body.length + 8, 4);
  return Buffer.concat([head, body]);
}

writeFileSync(join(here, 'icon.ico'), ico([[32, png32], [128, png128], [256, png256]]));
writeFileSync(join(here, 'icon.icns'), icns([['ic07', png128], ['ic08', png256], ['ic09', png512]]));
console.log('icons written:', readFileSync(join(here, '32x32.png')).length, 'bytes for 32x32');
