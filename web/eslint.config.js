// ESLint over the page's scripts and its tests (.ci/web-test runs it; a
// finding fails it): the recommended rules, with each file's own globals:
// the page's, the worker's, or node's for the tests (and the page's too:
// what a test runs in the page is written in the test).
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['node_modules/', 'deps/'] },
  js.configs.recommended,
  {
    files: ['*.js'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: globals.browser },
    rules: {
      'no-unused-vars': ['error', { args: 'after-used', caughtErrors: 'none' }],
      eqeqeq: ['error', 'always'],
      'prefer-const': 'error',
      'no-var': 'error',
    },
  },
  {
    files: ['worker.js', 'wasi.js', 'protocol.js'],
    languageOptions: { globals: globals.worker },
  },
  {
    files: ['eslint.config.js', 'tests/**/*.js'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: { ...globals.browser, ...globals.node } },
  },
  {
    files: ['tests/**/*.cjs'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'commonjs', globals: globals.node },
  },
];
