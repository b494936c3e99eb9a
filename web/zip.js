// The entries of a ZIP file as zephin-export reads them. Not written yet:
// every file is read as an image alone.
'use strict';

function zipItems() {
  return null;
}

if (typeof module !== 'undefined') module.exports = { zipItems };
