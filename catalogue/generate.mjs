// Writes the service catalogue (services.json, one icon per entry, licence and credit files)
// from catalogue/services.txt and the icon packages in node_modules. No network, no clock:
// the same inputs always give the same bytes.
//
//   node catalogue/generate.mjs [output folder]      (default: ui/public/service-icons)
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { parseSourceList } from './lib/source-list.mjs';
import { loadIconSets } from './lib/icon-sets.mjs';
import { CATALOGUE_FILE, buildCatalogue, readLicenceTexts } from './lib/build.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const SOURCE_LIST = path.join(here, 'services.txt');
export const DEFAULT_OUTPUT = path.join(here, '..', 'ui', 'public', 'service-icons');

// Kinds of file the generator writes; only these are ever removed from the output folder.
const GENERATED = /\.(svg|json|txt)$/;

/** Builds the catalogue in memory from a source list file. */
export function buildFromFile(listFile = SOURCE_LIST) {
  const list = parseSourceList(fs.readFileSync(listFile, 'utf8'), path.basename(listFile));
  return buildCatalogue(list, loadIconSets(), readLicenceTexts(pathToFileURL(path.join(here, 'licences') + path.sep)));
}

/**
 * Writes the catalogue into `outDir`, creating it if needed. Files of an earlier run that are
 * no longer produced are removed; a folder that holds other things and no catalogue is refused,
 * so a mistyped path cannot be filled or emptied. Returns the build summary.
 */
export function generate(outDir = DEFAULT_OUTPUT, listFile = SOURCE_LIST) {
  const { files, summary } = buildFromFile(listFile);
  if (fs.existsSync(outDir)) {
    if (!fs.statSync(outDir).isDirectory()) throw new Error(`${outDir} exists and is not a folder`);
    const present = fs.readdirSync(outDir);
    if (present.length > 0 && !present.includes(CATALOGUE_FILE))
      throw new Error(`${outDir} is not empty and holds no ${CATALOGUE_FILE}; refusing to write there`);
    for (const name of present) {
      const file = path.join(outDir, name);
      if (!files.has(name) && GENERATED.test(name) && fs.lstatSync(file).isFile()) fs.unlinkSync(file);
    }
  } else {
    fs.mkdirSync(outDir, { recursive: true });
  }
  for (const [name, content] of files) {
    const file = path.join(outDir, name);
    const bytes = Buffer.from(content, 'utf8');
    if (fs.existsSync(file) && fs.readFileSync(file).equals(bytes)) continue;
    fs.writeFileSync(file, bytes);
  }
  return summary;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  if (process.argv.length > 3) {
    console.error('usage: node catalogue/generate.mjs [output folder]');
    process.exit(2);
  }
  try {
    const outDir = path.resolve(process.argv[2] ?? DEFAULT_OUTPUT);
    const s = generate(outDir);
    const logos = s.simpleIcons + s.logos;
    console.log(
      `catalogue: ${s.entries} entries written to ${outDir}: ${logos} logos (${s.simpleIcons} Simple Icons, ${s.logos} SVG Logos, ` +
        `${((100 * logos) / s.entries).toFixed(1)} %), ${s.monograms} monograms, ${s.plated} on a light plate, ${s.enhanced} enhanced`,
    );
  } catch (err) {
    console.error(`catalogue: ${err.message}`);
    process.exit(1);
  }
}
