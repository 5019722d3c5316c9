// Takes the README's picture of a viewer page in headless Chromium, in the
// light theme, coloured by community, with the similarity slider at the
// strongest fifth of the similarities and the nodes without a visible edge
// hidden, so the groups' cores stand out.
//
//   node screenshot.mjs NODE_MODULES PAGE.view.html OUT.png
import { accessSync, constants } from "node:fs";
import { createRequire } from "node:module";
import { delimiter, join, resolve } from "node:path";
import { pathToFileURL } from "node:url";

const [modules, pagePath, out] = process.argv.slice(2);
const { chromium } = createRequire(join(resolve(modules), "noop.js"))("playwright-core");

function findChromium() {
  if (process.env.NODELOOM_CHROMIUM) return process.env.NODELOOM_CHROMIUM;
  for (const dir of (process.env.PATH || "").split(delimiter)) {
    for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
      try {
        accessSync(join(dir, name), constants.X_OK);
        return join(dir, name);
      } catch {}
    }
  }
  throw new Error("no chromium on PATH; install Debian's chromium or set NODELOOM_CHROMIUM");
}

const browser = await chromium.launch({
  executablePath: findChromium(),
  chromiumSandbox: process.getuid?.() !== 0,
  args: ["--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run",
    "--disable-quic", "--disable-gpu", "--use-angle=swiftshader", "--enable-unsafe-swiftshader"],
});
const context = await browser.newContext({ offline: true, viewport: { width: 1280, height: 760 }, colorScheme: "light" });
const page = await context.newPage();
await page.goto(pathToFileURL(resolve(pagePath)).href);
await page.waitForFunction(() => window.nodeloomStats?.ready === true, null, { timeout: 60000 });
await page.evaluate(() => {
  const data = JSON.parse(document.getElementById("nodeloom-data").textContent);
  const weights = [...data.userUserWeights, ...data.itemItemWeights].filter(Number.isFinite).sort((a, b) => a - b);
  const slider = document.getElementById("threshold");
  slider.step = "any";
  slider.value = String(weights[Math.floor(weights.length * 0.8)]);
  slider.dispatchEvent(new Event("input"));
});
await page.check("#hide-isolated");
await page.waitForTimeout(500);
await page.screenshot({ path: out });
await browser.close();
