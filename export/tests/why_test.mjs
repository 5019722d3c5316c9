// The "why" lists of the viewer (export/viewer/src/why.js) in Node.js, on
// small hand-made rating edges: which partners two nodes share, with each
// end's own value whichever row is the shorter, and their order.
//
//   node why_test.mjs
import assert from "node:assert/strict";
import { TWhyIndex } from "../viewer/src/why.js";

// Rating edges as [user, item, value] over users u0..u3 and items i0..i3, and
// the index the page builds over them (users 0..3, items 4..7).
function index(ratings, { withValues = true } = {}) {
  const [userCount, itemCount] = [4, 4];
  const userItem = Uint32Array.from(ratings.flatMap(([u, i]) => [u, i]));
  const offsets = new Uint32Array(userCount + itemCount + 1);
  ratings.forEach(([u, i]) => {
    offsets[u + 1] += 1;
    offsets[userCount + i + 1] += 1;
  });
  for (let n = 0; n < userCount + itemCount; ++n) offsets[n + 1] += offsets[n];
  const fill = offsets.slice(0, -1);
  const edges = new Uint32Array(offsets[userCount + itemCount]);
  ratings.forEach(([u, i], e) => {
    edges[fill[u]++] = e;
    edges[fill[userCount + i]++] = e;
  });
  const values = withValues ? Float64Array.from(ratings, ([, , v]) => v ?? NaN) : null;
  return new TWhyIndex({ userItem, userCount, itemCount, partners: { offsets, edges }, values });
}

const names = ["dora", "abe", "cy", "abe"];  // two users named alike
const ratings = [
  [0, 0, 5], [1, 0, 4], [2, 0, 2], [3, 0, 3],
  [0, 1, 5], [1, 1, 3], [2, 1, 2], [3, 1, 4],
  [0, 2, 1], [1, 2, null],
  [3, 3, 2],
];
const cases = [
  // Items 0 and 1 (node numbers 4 and 5), rows of equal length: the
  // differences of 0 first (dora 5/5 before cy 2/2, the higher mean), then
  // those of 1, of equal means and names (the two abe), by index.
  { a: 4, b: 5, want: [[0, 5, 5], [2, 2, 2], [1, 4, 3], [3, 3, 4]] },
  { a: 5, b: 4, want: [[0, 5, 5], [2, 2, 2], [1, 3, 4], [3, 4, 3]] },
  // Item 2's row is the shorter, as A and as B; a missing value comes last.
  { a: 6, b: 4, want: [[0, 1, 5], [1, null, 4]] },
  { a: 4, b: 6, want: [[0, 5, 1], [1, 4, null]] },
  // Nothing shared; an item without ratings.
  { a: 6, b: 7, want: [] },
  { a: 7, b: 4, want: [[3, 2, 3]] },
  // Users 0 and 3 (items in common 0 and 1), and user 1 and 0, where the
  // missing value sorts item 2 after the rest.
  { a: 0, b: 3, want: [[1, 5, 4], [0, 5, 3]] },
  { a: 1, b: 0, want: [[0, 4, 5], [1, 3, 5], [2, null, 1]] },
];
const itemNames = ["toy", "heat", "alien", "up"];
for (const { a, b, want } of cases) {
  const nameOf = a < 4 ? (i) => itemNames[i] : (u) => names[u];
  const got = index(ratings).agreements(a, b, nameOf).map((r) => [r.other, r.valueA, r.valueB]);
  assert.deepEqual(got, want, `agreements(${a}, ${b})`);
}

// Without values every pair is listed by name, then by index.
const plain = index(ratings, { withValues: false }).agreements(4, 5, (u) => names[u]);
assert.deepEqual(plain.map((r) => [r.other, r.valueA, r.valueB]), [[1, null, null], [3, null, null], [2, null, null], [0, null, null]]);

// A look-up leaves no marks behind: the same pair again, and another pair
// over the same partners, give the same lists.
const why = index(ratings);
const first = why.agreements(4, 6, (u) => names[u]);
why.agreements(5, 7, (u) => names[u]);
assert.deepEqual(why.agreements(4, 6, (u) => names[u]), first);
assert.deepEqual(why.shared(7, 6), []);
console.log("ok why lists");
