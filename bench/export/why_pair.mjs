// How long the viewer page takes to answer "why" for its most popular pairs,
// in headless Chromium, offline: for each kind, the similarity edge whose
// ends share the most partners through the document's rating edges (found
// here from the document, line by line). The ends' "why" is opened from the
// panel (item A pinned, B clicked among its neighbours) several times, and
// the page's own time from the click to the list drawn (data-ms of #why) is
// printed as JSON with the count it found, and the longest task the page saw.
//
//   node why_pair.mjs NODE_MODULES DOCUMENT.xml PAGE.view.html [RUNS]
import { createReadStream } from "node:fs";
import { createInterface } from "node:readline";
import { createRequire } from "node:module";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { launchChromium } from "../../export/tests/chromium.mjs";

const [modules, documentPath, pagePath, runsText] = process.argv.slice(2);
if (!pagePath) {
  console.error("usage: node why_pair.mjs NODE_MODULES DOCUMENT.xml PAGE.view.html [RUNS]");
  process.exit(2);
}
const runs = Number(runsText ?? 5);
const { chromium } = createRequire(join(resolve(modules), "noop.js"))("playwright-core");

// The document's nodes (name to label), rating edges and similarity edges.
const node = /^ {4}<node class="(?:rowNode|columnNode)" name="([^"]*)"><label>(.*)<\/label><\/node>$/;
const rating = /^ {4}<edge class="refEdge" source="([^"]*)" target ="([^"]*)"><\/edge>$/;
const similarity = /^ {4}<edge class="(rowEdge|columnEdge)" source="([^"]*)" target ="([^"]*)">/;
const labels = new Map();
const partners = new Map();
const similarities = [];
const unescape = (text) => text.replace(/&(lt|gt|quot|apos|amp);/g, (_, e) => ({ lt: "<", gt: ">", quot: "\"", apos: "'", amp: "&" })[e]);
for await (const line of createInterface({ input: createReadStream(documentPath), crlfDelay: Infinity })) {
  let m;
  if ((m = rating.exec(line))) {
    for (const [a, b] of [[m[1], m[2]], [m[2], m[1]]]) {
      if (!partners.has(a)) partners.set(a, new Set());
      partners.get(a).add(b);
    }
  } else if ((m = similarity.exec(line))) {
    similarities.push([m[1] === "rowEdge" ? "user" : "item", m[2], m[3]]);
  } else if ((m = node.exec(line))) {
    labels.set(m[1], unescape(m[2]));
  }
}
const shared = (a, b) => {
  const [x, y] = [partners.get(a) ?? new Set(), partners.get(b) ?? new Set()];
  let count = 0;
  for (const k of x.size < y.size ? x : y) if ((x.size < y.size ? y : x).has(k)) count += 1;
  return count;
};
const best = {};
for (const [kind, a, b] of similarities) {
  if (a === b) continue;
  const count = shared(a, b);
  if (!best[kind] || count > best[kind].count) best[kind] = { a, b, count };
}

const browser = await launchChromium(chromium);
const context = await browser.newContext({ offline: true, viewport: { width: 1280, height: 800 } });
const page = await context.newPage();
await page.goto(pathToFileURL(resolve(pagePath)).href);
await page.waitForFunction(() => window.nodeloomStats?.ready === true, null, { timeout: 300000, polling: 50 });
const results = [];
for (const kind of ["item", "user"]) {
  if (!best[kind]) continue;
  const { a, b, count } = best[kind];
  const [labelA, labelB] = [labels.get(a), labels.get(b)];
  // The page's key of B, from A's panel: the neighbour entry with B's label.
  await page.fill("#search", labelA);
  const key = await page.$$eval("#search-results li", (items, want) => items.findIndex((li) => li.textContent === want), labelA);
  await page.click(`#search-results li >> nth=${key}`);
  const entry = page.locator("#neighbours li.entry").filter({ has: page.locator(".name", { hasText: labelB }) }).first();
  const times = [];
  let found = null;
  for (let run = 0; run < runs; ++run) {
    await entry.click();
    await page.waitForSelector("#why:not([hidden])");
    const shown = await page.$eval("#why", (s) => ({ ms: Number(s.dataset.ms), count: Number(s.querySelector("#why-count").dataset.count) }));
    times.push(shown.ms);
    found = shown.count;
    await page.keyboard.press("Escape");
  }
  await page.keyboard.press("Escape");
  times.sort((x, y) => x - y);
  results.push({ kind, a: labelA, b: labelB, sharedInDocument: count, sharedFound: found,
    medianMs: times[Math.floor(times.length / 2)], maxMs: times[times.length - 1] });
}
const stats = await page.evaluate(() => window.nodeloomStats);
await browser.close();
console.log(JSON.stringify({ page: pagePath, ratingEdges: stats.edges.userItem, pairs: results, longestTaskMs: stats.longestTaskMs }));
