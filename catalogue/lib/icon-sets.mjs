// Loads the two icon sets the catalogue draws logos from, straight from node_modules.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import * as simpleIconsModule from 'simple-icons';

const require = createRequire(import.meta.url);

function packageDir(entryFile, name) {
  // Walk up from a resolved file to the folder whose package.json names the package; the
  // packages do not export their package.json, so it cannot be resolved directly.
  let dir = path.dirname(entryFile);
  for (;;) {
    const manifest = path.join(dir, 'package.json');
    if (fs.existsSync(manifest) && JSON.parse(fs.readFileSync(manifest, 'utf8')).name === name) return dir;
    const up = path.dirname(dir);
    if (up === dir) throw new Error(`cannot find the folder of the package "${name}"`);
    dir = up;
  }
}

function readManifest(dir) {
  return JSON.parse(fs.readFileSync(path.join(dir, 'package.json'), 'utf8'));
}

export function loadSimpleIcons() {
  const dir = packageDir(require.resolve('simple-icons'), 'simple-icons');
  const manifest = readManifest(dir);
  const icons = new Map();
  for (const value of Object.values(simpleIconsModule)) {
    if (value && typeof value === 'object' && typeof value.slug === 'string') icons.set(value.slug, value);
  }
  return {
    id: 'simple-icons',
    title: 'Simple Icons',
    version: manifest.version,
    license: manifest.license,
    homepage: manifest.homepage,
    licenseText: fs.readFileSync(path.join(dir, 'LICENSE.md'), 'utf8'),
    disclaimerText: fs.readFileSync(path.join(dir, 'DISCLAIMER.md'), 'utf8'),
    icons,
  };
}

export function loadLogos() {
  const iconsFile = require.resolve('@iconify-json/logos/icons.json');
  const dir = packageDir(iconsFile, '@iconify-json/logos');
  const manifest = readManifest(dir);
  const data = JSON.parse(fs.readFileSync(iconsFile, 'utf8'));
  const info = JSON.parse(fs.readFileSync(path.join(dir, 'info.json'), 'utf8'));
  return {
    id: 'logos',
    title: info.name,
    version: manifest.version,
    license: manifest.license,
    info,
    defaults: { width: data.width ?? 16, height: data.height ?? 16, left: data.left ?? 0, top: data.top ?? 0 },
    icons: new Map(Object.entries(data.icons)),
  };
}

export function loadIconSets() {
  return { simpleIcons: loadSimpleIcons(), logos: loadLogos() };
}
