import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { defineConfig } from 'vite';

const GLYPH_FONT = 'assets/quenzar-glyphs.woff2';

// The glyph font is cut at build time from Debian's DejaVu Sans with Debian's fontTools (the
// system interpreter: a user's own Python may lack it).
function glyphFont() {
  return {
    name: 'quenzar-glyph-font',
    apply: 'build',
    generateBundle() {
      const python = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
      const folder = mkdtempSync(join(tmpdir(), 'quenzar-glyphs-'));
      try {
        const output = join(folder, 'glyphs.woff2');
        execFileSync(python, ['tools/glyph-font/make-glyph-font.py', output], { stdio: ['ignore', 'inherit', 'pipe'] });
        this.emitFile({ type: 'asset', fileName: GLYPH_FONT, source: readFileSync(output) });
      } finally {
        rmSync(folder, { recursive: true, force: true });
      }
    },
  };
}

// The page lives in ui/; its production build goes to dist/, which the native build
// compresses into the executable's asset table.
export default defineConfig({
  root: 'ui',
  base: '/',
  publicDir: 'public',
  plugins: [glyphFont()],
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
  },
  test: {
    root: '.',
    include: ['ui/**/*.test.js', 'catalogue/**/*.test.mjs', 'scripts/**/*.test.mjs'],
    environment: 'happy-dom',
  },
});
