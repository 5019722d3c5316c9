// The viewer's "why" lists (export/viewer/src/why.js) in Node.js, on a
// ratings file or a page of any size: the rating edges are indexed as the
// page indexes them (partners as compressed rows over node numbers), and
// the pairs with the longest partner rows, the two most rated items and the
// two most active users, are looked up several times. Prints as JSON the
// sizes, the time to build the index and each pair's median and longest
// time to list and order the shared partners.
//
//   node why_index.mjs RATINGS.csv|PAGE.view.html [RUNS] [--at-most N]
//
// RATINGS.csv: lines of user,item,value[,...], a header line allowed; every
// rating is a rating edge. PAGE.view.html: a page of nodeloom-export, whose
// own rating edges (and values, when it has them) are used, decoded as the
// page decodes them. --at-most N keeps each user's first N ratings of a
// ratings file only.
import { createReadStream, readFileSync } from "node:fs";
import { createInterface } from "node:readline";
import { decodePageData, pageDataTexts } from "../../export/viewer/src/page_data.js";
import { buildPartners, TWhyIndex } from "../../export/viewer/src/why.js";

const args = process.argv.slice(2);
const atMostFlag = args.indexOf("--at-most");
const atMost = atMostFlag >= 0 ? Number(args.splice(atMostFlag, 2)[1]) : Infinity;
const [file, runsText] = args;
if (!file) {
  console.error("usage: node why_index.mjs RATINGS.csv [RUNS] [--at-most N]");
  process.exit(2);
}
const runs = Number(runsText ?? 7);

const begin = performance.now();
const userIndex = new Map();
const itemIndex = new Map();
let users = [];
let items = [];
let ends = new Uint32Array(1 << 20);
let values = new Float64Array(1 << 19);
let count = 0;
const perUser = [];
const page = /\.html?$/.test(file) ? decodePageData(...pageDataTexts(readFileSync(file, "utf8"))) : null;
if (page) {
  ({ users, items } = page);
  ends = page.userItem;
  count = ends.length / 2;
  values = page.userItemWeights ?? null;
}
for await (const line of page ? [] : createInterface({ input: createReadStream(file), crlfDelay: Infinity })) {
  const [user, item, value] = line.split(",", 3);
  const v = Number(value);
  if (value === undefined || !Number.isFinite(v)) continue;  // the header
  let u = userIndex.get(user);
  if (u === undefined) {
    u = users.push(user) - 1;
    userIndex.set(user, u);
    perUser.push(0);
  }
  if (perUser[u] >= atMost) continue;
  perUser[u] += 1;
  let i = itemIndex.get(item);
  if (i === undefined) {
    i = items.push(item) - 1;
    itemIndex.set(item, i);
  }
  if (2 * count + 2 > ends.length) {
    const grown = new Uint32Array(ends.length * 2);
    grown.set(ends);
    ends = grown;
    const grownValues = new Float64Array(values.length * 2);
    grownValues.set(values);
    values = grownValues;
  }
  ends[2 * count] = u;
  ends[2 * count + 1] = i;
  values[count] = v;
  count += 1;
}
ends = ends.subarray(0, 2 * count);
values = values?.subarray(0, count) ?? null;
const readMs = performance.now() - begin;

// The page's partners index.
const indexBegin = performance.now();
const userCount = users.length;
const nodeCount = users.length + items.length;
const partners = buildPartners(ends, userCount, items.length);
const why = new TWhyIndex({ userItem: ends, userCount, itemCount: items.length, partners, values });
const indexMs = performance.now() - indexBegin;

// The two longest rows of a kind's node numbers.
const row = (n) => partners.offsets[n + 1] - partners.offsets[n];
const longest = (from, to) => {
  let [a, b] = [-1, -1];
  for (let n = from; n < to; ++n) {
    if (a < 0 || row(n) > row(a)) [a, b] = [n, a];
    else if (b < 0 || row(n) > row(b)) b = n;
  }
  return [a, b];
};
const pairs = [];
for (const [kind, from, to, partnerNames] of [["item", userCount, nodeCount, users], ["user", 0, userCount, items]]) {
  const [a, b] = longest(from, to);
  const times = [];
  let found = 0;
  for (let run = 0; run < runs; ++run) {
    const start = performance.now();
    found = why.agreements(a, b, (other) => partnerNames[other]).length;
    times.push(performance.now() - start);
  }
  times.sort((x, y) => x - y);
  const name = (n) => (n < userCount ? users[n] : items[n - userCount]);
  pairs.push({ kind, a: name(a), b: name(b), rowA: row(a), rowB: row(b), shared: found,
    medianMs: Number(times[Math.floor(runs / 2)].toFixed(1)), maxMs: Number(times[runs - 1].toFixed(1)) });
}
console.log(JSON.stringify({ file, users: users.length, items: items.length, ratingEdges: count,
  ratingEdgesInDocument: page?.userItemInDocument ?? count, values: values !== null,
  atMost: Number.isFinite(atMost) ? atMost : null, readMs: Math.round(readMs), indexMs: Math.round(indexMs), pairs }));
