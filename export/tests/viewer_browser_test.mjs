// The viewer page in headless Chromium, offline: it loads from a file:// URL
// with the network off and makes no request, draws the counts of the
// document, search finds a node by a name with & < > " and CJK text, the
// edge toggles work (user-item edges start hidden above 50,000), and a
// screenshot shows both node colours.
//
//   node viewer_browser_test.mjs --exporter BIN --modules NODE_MODULES
//        --generator GEN.py --python PYTHON3 --testdata DIR --work DIR
//        [--screenshot OUT.png]    also keep the screenshot there (docs/viewer.png)
//
// Chromium is the one on PATH (chromium, chromium-browser or google-chrome),
// or NODELOOM_CHROMIUM.
import { spawnSync } from "node:child_process";
import { accessSync, constants, copyFileSync, mkdirSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { delimiter, dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import assert from "node:assert/strict";

const here = dirname(fileURLToPath(import.meta.url));
const options = {};
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i += 2) options[argv[i].replace(/^--/, "")] = argv[i + 1];
for (const required of ["exporter", "modules", "generator", "python", "testdata", "work"]) {
  if (!options[required]) throw new Error(`missing --${required}`);
}
const require = createRequire(join(resolve(options.modules), "noop.js"));
const { chromium } = require("playwright-core");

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

function run(command, args) {
  const result = spawnSync(command, args, { encoding: "utf8" });
  if (result.status !== 0) throw new Error(`${command} ${args.join(" ")} failed: ${result.stderr}`);
  return result.stdout;
}

// What the document holds, by the tests' own line reader (not the exporter's parser).
function documentCounts(document) {
  const script = `import json, sys
sys.path.insert(0, ${JSON.stringify(here)})
from graphxml_lines import Document
d = Document(sys.argv[1])
print(json.dumps({"users": len(d.labels("user")), "items": len(d.labels("item")),
  "userUser": d.count("user-user"), "itemItem": d.count("item-item"),
  "userItem": d.count("user-item"), "link": d.count("link"), "id": d.graph_id}))`;
  return JSON.parse(run(options.python, ["-c", script, document]));
}

function exportPage(document, name) {
  const page = join(options.work, `${name}.view.html`);
  run(options.exporter, ["--to", "html", "-o", page, document]);
  return page;
}

function generate(name, args) {
  const out = join(options.work, `${name}.xml`);
  run(options.python, [options.generator, ...args, "--graph-id", name, "--out", out]);
  return out;
}

rmSync(options.work, { recursive: true, force: true });
mkdirSync(options.work, { recursive: true });

const browser = await chromium.launch({
  executablePath: findChromium(),
  // Chromium's sandbox does not start as root; elsewhere it stays on.
  chromiumSandbox: process.getuid?.() !== 0,
  args: [
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--disable-default-apps", "--no-first-run", "--disable-quic", "--disable-gpu",
    // WebGL without a GPU, in software.
    "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
  ],
});

let failures = 0;
let passes = 0;
async function check(name, body) {
  const context = await browser.newContext({ offline: true, viewport: { width: 1000, height: 640 } });
  const requests = [];
  const errors = [];
  // Nothing may leave the page: every request but the page itself is refused and noted.
  await context.route("**/*", (route) => {
    const url = route.request().url();
    if (url.startsWith("file:")) return route.continue();
    requests.push(url);
    return route.abort();
  });
  const page = await context.newPage();
  page.on("pageerror", (error) => errors.push(error.message));
  page.on("request", (request) => {
    if (!request.url().startsWith("file:")) requests.push(request.url());
  });
  try {
    await body(page);
    assert.deepEqual(errors, [], "errors in the page");
    assert.deepEqual(requests.filter((url) => !url.startsWith("data:")), [], "network requests");
    console.log(`ok ${name}`);
    passes += 1;
  } catch (error) {
    console.log(`FAILED ${name}: ${error.stack || error}`);
    if (errors.length) console.log(`  page errors: ${errors.join("; ")}`);
    failures += 1;
  } finally {
    await context.close();
  }
}

async function open(page, file) {
  const failed = new Promise((_, reject) => page.once("pageerror", reject));
  await Promise.race([page.goto(pathToFileURL(file).href), failed]);
  await Promise.race([page.waitForFunction(() => window.nodeloomStats?.ready === true, null, { timeout: 30000 }), failed]);
  return page.evaluate(() => window.nodeloomStats);
}

function assertDrawn(stats, counts, shownUserItem) {
  assert.equal(stats.graphId, counts.id);
  assert.equal(stats.users, counts.users);
  assert.equal(stats.items, counts.items);
  assert.deepEqual(stats.edges, { userUser: counts.userUser, itemItem: counts.itemItem, userItem: counts.userItem, link: counts.link });
  assert.equal(stats.drawnNodes, counts.users + counts.items);
  assert.deepEqual(stats.drawnEdges, {
    userUser: counts.userUser, itemItem: counts.itemItem, userItem: shownUserItem ? counts.userItem : 0,
  });
}

// Pixels of the screenshot within a few levels of `hex`, counted in a blank page.
async function countColour(page, png, hex) {
  return page.evaluate(async ([data, colour]) => {
    const image = new Image();
    image.src = `data:image/png;base64,${data}`;
    await image.decode();
    const canvas = document.createElement("canvas");
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(0, 0, image.width, image.height).data;
    const want = [1, 3, 5].map((i) => parseInt(colour.slice(i, i + 2), 16));
    let count = 0;
    for (let p = 0; p < pixels.length; p += 4) {
      if (Math.abs(pixels[p] - want[0]) <= 6 && Math.abs(pixels[p + 1] - want[1]) <= 6 && Math.abs(pixels[p + 2] - want[2]) <= 6) count += 1;
    }
    return count;
  }, [png.toString("base64"), hex]);
}

const sample = join(options.testdata, "sample.xml");
await check("sample: drawn counts, search by escaped and CJK names, toggles", async (page) => {
  const counts = documentCounts(sample);
  const stats = await open(page, exportPage(sample, "sample"));
  assertDrawn(stats, counts, true);
  assert.equal(await page.title(), "ratings & co");
  assert.equal(await page.getAttribute("#stats", "data-drawn-user-item"), String(counts.userItem));

  await page.fill("#search", "<ADMIN>");
  await page.press("#search", "Enter");
  await page.waitForSelector("#search-status[data-selected]");
  assert.equal(await page.getAttribute("#search-status", "data-selected"), 'Zoë "Z" <admin>');
  assert.equal(await page.getAttribute("#search-status", "data-kind"), "user");
  await page.fill("#search", "東京");
  assert.deepEqual(await page.$$eval("#search-results li", (items) => items.map((li) => li.textContent)), ["東京タワー"]);
  await page.click("#search-results li");
  assert.equal(await page.getAttribute("#search-status", "data-selected"), "東京タワー");
  await page.fill("#search", "nobody by this name");
  assert.equal(await page.$$eval("#search-results li", (items) => items.length), 0);

  await page.uncheck("#show-user-user");
  let now = await page.evaluate(() => window.nodeloomStats);
  assert.deepEqual(now.drawnEdges, { userUser: 0, itemItem: counts.itemItem, userItem: counts.userItem });
  await page.check("#show-user-user");
  await page.uncheck("#show-item-item");
  now = await page.evaluate(() => window.nodeloomStats);
  assert.deepEqual(now.drawnEdges, { userUser: counts.userUser, itemItem: 0, userItem: counts.userItem });
});

const groups = generate("taste-groups", ["--users", "180", "--items", "120", "--user-edges", "420",
  "--item-edges", "260", "--ratings", "700", "--groups", "6", "--seed", "7"]);
await check("generated graph: drawn counts and a screenshot in both node colours", async (page) => {
  const counts = documentCounts(groups);
  const stats = await open(page, exportPage(groups, "taste-groups"));
  assertDrawn(stats, counts, true);
  // A small picture, fit for the README.
  await page.setViewportSize({ width: 820, height: 500 });
  await page.waitForTimeout(300);
  const png = await page.screenshot({ path: join(options.work, "viewer.png") });
  if (options.screenshot) copyFileSync(join(options.work, "viewer.png"), options.screenshot);
  const users = await countColour(page, png, "#ffdddd");
  const items = await countColour(page, png, "#ddddff");
  assert.ok(users >= 200, `only ${users} pixels in the users' colour`);
  assert.ok(items >= 200, `only ${items} pixels in the items' colour`);
});

const manyRatings = generate("many-ratings", ["--users", "400", "--items", "300", "--user-edges", "800",
  "--item-edges", "600", "--ratings", "50001", "--seed", "3"]);
await check("over 50,000 user-item edges: they start hidden and the toggle draws them", async (page) => {
  const counts = documentCounts(manyRatings);
  assert.equal(counts.userItem, 50001);
  const stats = await open(page, exportPage(manyRatings, "many-ratings"));
  assertDrawn(stats, counts, false);
  assert.equal(await page.isChecked("#show-user-item"), false);
  await page.check("#show-user-item");
  const now = await page.evaluate(() => window.nodeloomStats);
  assert.equal(now.drawnEdges.userItem, counts.userItem);
});

await browser.close();
console.log(`${passes} passed, ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
