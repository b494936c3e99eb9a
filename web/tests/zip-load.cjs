// The page's ZIP walker for the node tests: web/zip.js is a plain script,
// as the worker holds it, run here with fflate beside it.
'use strict';
const fs = require('fs');
const path = require('path');

const root = path.resolve(__dirname, '../..');
const load = new Function('module', 'fflate', fs.readFileSync(path.join(root, 'web/zip.js'), 'utf8'));
const loaded = { exports: {} };
load(loaded, require(path.join(root, 'web/node_modules/fflate')));
module.exports = loaded.exports;
