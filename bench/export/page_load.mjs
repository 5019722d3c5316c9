// Opens a viewer page in headless Chromium, offline, and prints as JSON how
// long it took until the first frame was drawn.
//
//   node page_load.mjs NODE_MODULES PAGE.view.html [--tick-user-item]
//
// wallMs is measured here, from the navigation request to the page's ready
// flag; sinceNavigationMs and constructedMs are the page's own. With
// --tick-user-item it then ticks the user-item edges, zooms in and out, and
// reports the longest task the page itself measured meanwhile
// (longestTaskMs: the longest time the tab could not answer).
import { createRequire } from "node:module";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { launchChromium } from "../../export/tests/chromium.mjs";

const [modules, pagePath, flag] = process.argv.slice(2);
const { chromium } = createRequire(join(resolve(modules), "noop.js"))("playwright-core");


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
await browser.close();
console.log(JSON.stringify({
  wallMs, sinceNavigationMs: stats.sinceNavigationMs, builtMs: stats.builtMs, analysedMs: stats.analysedMs, constructedMs: stats.constructedMs,
  readyMs: stats.readyMs, layoutMs: stats.layoutMs,
  layoutIterations: stats.layoutIterations, nodes: stats.users + stats.items,
  edges: stats.edges.userUser + stats.edges.itemItem + stats.edges.userItem, shown: stats.shown, ticked,
}));
