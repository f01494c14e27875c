import { defineConfig } from 'vite';

// The page lives in ui/; its production build goes to dist/, which the native build
// compresses into the executable's asset table.
export default defineConfig({
  root: 'ui',
  base: '/',
  publicDir: 'public',
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
  },
  test: {
    root: '.',
    include: ['ui/**/*.test.js', 'catalogue/**/*.test.mjs'],
    environment: 'happy-dom',
  },
});
