// Opens a viewer page in headless Chromium, offline, and prints as JSON how
// long it took until the first frame was drawn.
//
//   node page_load.mjs NODE_MODULES PAGE.view.html [--tick-user-item | --interact [QUERY]]
//
// wallMs is measured here, from the navigation request to the page's ready
// flag; sinceNavigationMs and constructedMs are the page's own. With
// --tick-user-item it then ticks the user-item edges, zooms in and out, and
// reports the longest task the page itself measured meanwhile
// (longestTaskMs: the longest time the tab could not answer). With
// --interact it does what a reader does (types QUERY, by default "1999",
// into the search, pins the first result, zooms, unpins, switches edges off
// and on, moves the slider, changes the colouring, in the whole view and
// zoomed in to 0.05 on the largest user community) and reports per action the longest task the
// browser saw while it ran (the browser reports tasks of 50 ms or more; 0
// means none that long), and per typed character the time from the input
// to the next frame with its results.
import { createRequire } from "node:module";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { launchChromium } from "../../export/tests/chromium.mjs";

const [modules, pagePath, flag] = process.argv.slice(2);
const { chromium } = createRequire(join(resolve(modules), "noop.js"))("playwright-core");


// The reader's actions, one after the other, each given time to finish.
async function interact(page) {
  await page.evaluate(() => {
    window.benchTasks = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.benchTasks.push({ start: e.startTime, end: e.startTime + e.duration });
    }).observe({ type: "longtask" });
  });
  await page.waitForTimeout(1000);
  const longest = {};
  const timed = async (name, action) => {
    const from = await page.evaluate(() => performance.now());
    await action();
    await page.waitForTimeout(1000);
    const to = await page.evaluate(() => performance.now());
    const ms = await page.evaluate(([a, b]) => Math.max(0, ...window.benchTasks
      .filter((t) => t.start >= a && t.start < b).map((t) => t.end - t.start)), [from, to]);
    longest[name] = Math.max(longest[name] ?? 0, Math.round(ms));
  };
  // Part of a name the page holds, typed a character at a time.
  const query = process.argv[5] ?? "1999";
  const searchMs = [];
  await timed("search", async () => {
    for (let k = 1; k <= query.length; ++k) {
      searchMs.push(await page.evaluate((text) => new Promise((done) => {
        const box = document.getElementById("search");
        const begin = performance.now();
        box.value = text;
        box.dispatchEvent(new Event("input", { bubbles: true }));
        requestAnimationFrame(() => done(performance.now() - begin));
      }), query.slice(0, k)));
    }
  });
  const found = await page.locator("#search-results li").count();
  await timed("pin", () => page.locator("#search-results li").first().click());
  for (const ratio of [0.3, 0.1, 1]) await timed("zoom", () => page.evaluate((r) => window.nodeloomZoom(r), ratio));
  await timed("unpin", () => page.keyboard.press("Escape"));
  for (const ratio of [0.3, 1]) await timed("zoom", () => page.evaluate((r) => window.nodeloomZoom(r), ratio));
  // The switches, the slider and the colouring in the whole view, then
  // zoomed in on the largest user community (on the community map, where
  // its members are drawn), then back.
  const zoomedOn = (await page.evaluate(() => window.nodeloomStats.communityMap)) ? "c0" : "u0";
  for (const ratio of [1, 0.05]) {
    await timed("zoom", () => page.evaluate(([r, k]) => window.nodeloomZoom(r, k), [ratio, zoomedOn]));
    for (const box of ["#show-user-user", "#show-item-item"]) {
      await timed("toggle", () => page.uncheck(box));
      await timed("toggle", () => page.check(box));
    }
    for (const share of [0.25, 0.5, 0.75, 0]) {
      await timed("slider", () => page.evaluate((f) => {
        const slider = document.getElementById("threshold");
        slider.value = String(Number(slider.min) + f * (Number(slider.max) - Number(slider.min)));
        slider.dispatchEvent(new Event("input", { bubbles: true }));
      }, share));
    }
    for (const mode of ["kind", "community"]) await timed("colour", () => page.selectOption("#colour-by", mode));
  }
  const zoomedIn = await page.evaluate(() => ({ nodes: window.nodeloomStats.drawnNodes,
    similarities: window.nodeloomStats.drawnEdges.userUser + window.nodeloomStats.drawnEdges.itemItem }));
  await timed("zoom", () => page.evaluate(() => window.nodeloomZoom(1)));
  return {
    query, found, longestTaskMs: longest, zoomedIn,
    searchMs: { longest: Math.round(Math.max(...searchMs)), each: searchMs.map(Math.round) },
  };
}

const browser = await launchChromium(chromium);
const context = await browser.newContext({ offline: true, viewport: { width: 1280, height: 800 } });
const page = await context.newPage();
const begin = performance.now();
await page.goto(pathToFileURL(resolve(pagePath)).href);
await page.waitForFunction(() => window.nodeloomStats?.ready === true, null, { timeout: 120000, polling: 20 });
const wallMs = Math.round(performance.now() - begin);
let stats = await page.evaluate(() => window.nodeloomStats);
let ticked = null;
if (flag === "--tick-user-item") {
  await page.waitForTimeout(1000);
  await page.check("#show-user-item");
  await page.waitForTimeout(1000);
  for (const ratio of [0.3, 0.1, 1]) {
    await page.evaluate((r) => window.nodeloomZoom(r), ratio);
    await page.waitForTimeout(1200);
  }
  const after = await page.evaluate(() => window.nodeloomStats);
  ticked = { longestTaskMs: after.longestTaskMs, longestUpdateMs: after.longestUpdateMs, drawnUserItem: after.drawnEdges.userItem, note: after.userItemNote };
}
let interacted = null;
if (flag === "--interact") interacted = await interact(page);
await browser.close();
console.log(JSON.stringify({
  wallMs, sinceNavigationMs: stats.sinceNavigationMs, builtMs: stats.builtMs, analysedMs: stats.analysedMs, constructedMs: stats.constructedMs,
  readyMs: stats.readyMs, layoutMs: stats.layoutMs,
  layoutIterations: stats.layoutIterations, nodes: stats.users + stats.items,
  edges: stats.edges.userUser + stats.edges.itemItem + stats.edges.userItem, shown: stats.shown, ticked, interacted,
}));
