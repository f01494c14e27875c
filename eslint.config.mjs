// Lint for the page, its tests, the end-to-end suites, benchmarks and the generators.
// The cycle rule keeps the page's modules pointing one way (views -> store -> bridge).
import js from '@eslint/js';
import importX from 'eslint-plugin-import-x';
import globals from 'globals';

export default [
  { ignores: ['dist/', 'build/', 'node_modules/', 'test-artifacts/', 'ui/public/'] },
  js.configs.recommended,
  {
    files: ['**/*.{js,mjs}'],
    plugins: { 'import-x': importX },
    languageOptions: {
      ecmaVersion: 2024,
      sourceType: 'module',
      globals: { ...globals.browser, ...globals.node },
    },
    rules: {
      'import-x/no-cycle': ['error', { ignoreExternal: true }],
      'no-unused-vars': ['error', { argsIgnorePattern: '^_', caughtErrors: 'none' }],
    },
  },
];
