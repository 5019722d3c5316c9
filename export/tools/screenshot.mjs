// Takes the README's picture of a viewer page in headless Chromium, in the
// light theme, coloured by community (or by the node-data field FIELD),
// with the similarity slider at the strongest fifth of the similarities and
// the nodes without a visible edge hidden, so the groups' cores stand out.
//
// With --first-view in place of FIELD it takes the page as it opens
// instead (for a page of many nodes, the map of communities), coloured by
// community.
//
//   node screenshot.mjs NODE_MODULES PAGE.view.html OUT.png [FIELD | --first-view]
import { createRequire } from "node:module";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { launchChromium } from "../tests/chromium.mjs";

const [modules, pagePath, out, mode] = process.argv.slice(2);
const firstView = mode === "--first-view";
const field = firstView ? undefined : mode;
const { chromium } = createRequire(join(resolve(modules), "noop.js"))("playwright-core");

const browser = await launchChromium(chromium);
// Tall enough for the whole legend of both kinds.
const context = await browser.newContext({ offline: true, viewport: { width: 1280, height: 860 }, colorScheme: "light" });
const page = await context.newPage();
await page.goto(pathToFileURL(resolve(pagePath)).href);
await page.waitForFunction(() => window.nodeloomStats?.ready === true, null, { timeout: 60000 });
if (field) {
  await page.selectOption("#colour-by", { label: field });
} else {
  await page.selectOption("#colour-by", "community");
}
if (!firstView) {
  await page.evaluate(() => {
    const data = window.nodeloomData;
    const weights = [...data.userUserWeights, ...data.itemItemWeights].filter(Number.isFinite).sort((a, b) => a - b);
    const slider = document.getElementById("threshold");
    slider.step = "any";
    slider.value = String(weights[Math.floor(weights.length * 0.8)]);
    slider.dispatchEvent(new Event("input"));
  });
  await page.check("#hide-isolated");
}
await page.waitForTimeout(500);
await page.screenshot({ path: out });
await browser.close();
