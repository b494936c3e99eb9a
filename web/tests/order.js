// The page's order of two rows whose sorted column ties (store.js's
// comparePaths), in node: by their paths name by name, a path before the
// paths below it, so that an archive's own row (its failure, which has no
// entry) comes before its entries however they are named and wherever it
// was read. The browser tests (run.js) sort such an archive's rows in the
// page. Ends with "order: N passed, N failed".
import { comparePaths } from '../store.js';

const row = (...parts) => ({ parts });
// [first, second, what]: first sorts before second.
const before = [
  [row('cut.zip'), row('cut.zip', 'b.gif'), "an archive's failure row before its entry"],
  [row('cut.zip'), row('cut.zip', ''), 'before an entry named ""'],
  [row('cut.zip'), row('cut.zip', '!.gif'), 'before an entry whose name sorts before any other'],
  [row('cut.zip'), row('cut.zip', 'inner.zip', 'sub', 'a.gif'), 'before an entry of an archive inside it'],
  [row('cut.zip', 'inner.zip'), row('cut.zip', 'inner.zip', 'a.gif'), "a nested archive's failure row before its entries"],
  [row('cut.zip', 'b.gif'), row('cut.zip', 'sub', 'a.gif'), 'name by name: b.gif before sub/'],
  [row('cut.zip', 'z.gif'), row('cuts.zip'), "one archive's rows before the next file's"],
];

let passed = 0;
let failed = 0;
const check = (ok, what) => {
  if (ok) {
    passed++;
  } else {
    failed++;
    console.log(`FAIL  ${what}`);
  }
};
for (const [a, b, what] of before) {
  check(comparePaths(a, b) < 0 && comparePaths(b, a) > 0, `${what}: ${a.parts.join('/')} before ${b.parts.join('/')}`);
}
check(comparePaths(row('cut.zip', 'b.gif'), row('cut.zip', 'b.gif')) === 0, 'the same path ties');
// Sorted as the page sorts a tie, the rows of an archive read in its order
// (entries first, its failure last) put the failure first.
const read = [row('cut.zip', 'c.gif'), row('cut.zip', 'b.gif'), row('cut.zip')];
check(JSON.stringify([...read].sort(comparePaths).map((r) => r.parts.join('/'))) ===
  JSON.stringify(['cut.zip', 'cut.zip/b.gif', 'cut.zip/c.gif']), 'an archive read in its order, sorted');
console.log(`order: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
