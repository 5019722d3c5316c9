// How long the viewer page takes to answer "why" for its most popular pairs,
// in headless Chromium, offline. The pairs are found here from the page's
// own data (decoded as the page decodes it): of the similarity edges of the
// 20 nodes of each kind with the most rating edges in the page, the one
// whose ends share the most partners. The ends' "why" is opened from the
// panel (A pinned through the search box, B clicked among its neighbours)
// RUNS times, and the page's own time from the click to the list drawn
// (data-ms of #why) is printed as JSON with the count it found, the longest
// task the browser saw while the lists were opened and closed (Escape), and
// the longest the page saw over the whole run (pins included).
//
//   node why_pair.mjs NODE_MODULES PAGE.view.html [RUNS]
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { launchChromium } from "../../export/tests/chromium.mjs";
import { decodePageData, pageDataTexts } from "../../export/viewer/src/page_data.js";
import { buildPartners, TWhyIndex } from "../../export/viewer/src/why.js";

const [modules, pagePath, runsText] = process.argv.slice(2);
if (!pagePath) {
  console.error("usage: node why_pair.mjs NODE_MODULES PAGE.view.html [RUNS]");
  process.exit(2);
}
const runs = Number(runsText ?? 5);
const { chromium } = createRequire(join(resolve(modules), "noop.js"))("playwright-core");

// The page's rating edges indexed as the page indexes them.
const data = decodePageData(...pageDataTexts(readFileSync(pagePath, "utf8")));
const [userCount, itemCount] = [data.users.length, data.items.length];
const nodeCount = userCount + itemCount;
const partners = buildPartners(data.userItem, userCount, itemCount);
const why = new TWhyIndex({ userItem: data.userItem, userCount, itemCount, partners, values: null });
const row = (n) => partners.offsets[n + 1] - partners.offsets[n];
const best = {};
for (const [kind, pairs, from, count] of [["user", data.userUser, 0, userCount], ["item", data.itemItem, userCount, itemCount]]) {
  const top = new Set(Array.from({ length: count }, (_, i) => from + i).sort((x, y) => row(y) - row(x)).slice(0, 20));
  for (let s = 0; s < pairs.length; s += 2) {
    const [a, b] = [from + pairs[s], from + pairs[s + 1]];
    if (a === b || !(top.has(a) || top.has(b))) continue;
    const shared = why.shared(a, b).length;
    if (!best[kind] || shared > best[kind].count) best[kind] = { a, b, count: shared };
  }
}
const userItemCountOf = (d) => d.userItem.length / 2;
const labelOf = (n) => (n < userCount ? data.users[n] : data.items[n - userCount]);
const keyOf = (n) => (n < userCount ? "u" + n : "i" + (n - userCount));

const browser = await launchChromium(chromium);
const context = await browser.newContext({ offline: true, viewport: { width: 1280, height: 800 } });
const page = await context.newPage();
await page.goto(pathToFileURL(resolve(pagePath)).href);
await page.waitForFunction(() => window.nodeloomStats?.ready === true, null, { timeout: 300000, polling: 50 });
// Long tasks by their start, from here on.
await page.evaluate(() => {
  window.whyBenchTasks = [];
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.whyBenchTasks.push([entry.startTime, entry.duration]);
  }).observe({ type: "longtask" });
});
const now = () => page.evaluate(() => performance.now());
const results = [];
for (const kind of ["item", "user"]) {
  if (!best[kind]) continue;
  const { a, b, count } = best[kind];
  await page.fill("#search", labelOf(a));
  // Users and items may share names (ids): the result of A's kind.
  const at = await page.$$eval("#search-results li", (items, [want, kind]) => items.findIndex((li) => li.textContent === want && li.dataset.kind === kind),
    [labelOf(a), kind]);
  if (at < 0) throw new Error(`the search for ${labelOf(a)} does not list it`);
  await page.click(`#search-results li >> nth=${at}`);
  const entry = page.locator(`#neighbours li.entry[data-node="${keyOf(b)}"]`).first();
  await entry.waitFor();
  // The pin's own drawing settles first.
  await page.waitForTimeout(1500);
  const from = await now();
  const times = [];
  let found = null;
  for (let run = 0; run < runs; ++run) {
    await entry.click();
    await page.waitForSelector("#why:not([hidden])");
    const shown = await page.$eval("#why", (s) => ({ ms: Number(s.dataset.ms), count: Number(s.querySelector("#why-count").dataset.count) }));
    times.push(shown.ms);
    found = shown.count;
    await page.keyboard.press("Escape");
    await page.waitForTimeout(400);
  }
  const to = await now();
  const longestTaskMs = await page.evaluate(([a, b]) => Math.round(Math.max(0, ...window.whyBenchTasks
    .filter(([start]) => start >= a && start < b).map(([, duration]) => duration))), [from, to]);
  await page.keyboard.press("Escape");
  times.sort((x, y) => x - y);
  results.push({ kind, a: labelOf(a), b: labelOf(b), rowA: row(a), rowB: row(b), sharedInPage: count, sharedFound: found,
    medianMs: times[Math.floor(times.length / 2)], maxMs: times[times.length - 1], longestTaskMs });
}
const stats = await page.evaluate(() => window.nodeloomStats);
await browser.close();
console.log(JSON.stringify({ page: pagePath, nodes: nodeCount, ratingEdges: userItemCountOf(data), ratingEdgesInDocument: data.userItemInDocument,
  values: Boolean(data.userItemWeights), pairs: results, longestTaskMs: stats.longestTaskMs }));
