// The viewer page in headless Chromium, offline: it loads from a file:// URL
// with the network off and makes no request; its first frame shows the
// positions of the export; clicking a node pins it and lists its neighbours
// by similarity; search finds names with & < > " and CJK text; the slider and
// switches change what is drawn; the legend adds up and names communities by
// their most rated members; labels never overlap; a pinned node's neighbours
// are drawn over the dimmed rest; Fit and Escape bring the camera back; each
// map fills its share of the view and can be shown alone; PNG export holds
// the title and legend; the themes keep their contrast; the worker
// refinement keeps each map in its region; and a million user-item edges are
// drawn only as far as the page says.
//
//   node viewer_browser_test.mjs --exporter BIN --modules NODE_MODULES
//        --generator GEN.py --python PYTHON3 --testdata DIR --work DIR
//        --nodeloom BIN --gen BIN --prepare BIN --examples DIR
//        (nodeloom, nodeloom-gen and nodeloom-prepare make the films preset's
//        and the film club's documents)
//        [--screenshot OUT.png]    also keep the screenshot there (docs/viewer.png)
//
// Chromium is the one on PATH (chromium, chromium-browser or google-chrome),
// or NODELOOM_CHROMIUM.
import { spawnSync } from "node:child_process";
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import assert from "node:assert/strict";
import { launchChromium } from "./chromium.mjs";
import { decodePageData, pageDataTexts } from "../viewer/src/page_data.js";

const here = dirname(fileURLToPath(import.meta.url));
const options = {};
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i += 2) options[argv[i].replace(/^--/, "")] = argv[i + 1];
for (const required of ["exporter", "modules", "generator", "python", "testdata", "work", "nodeloom", "gen", "prepare", "examples"]) {
  if (!options[required]) throw new Error(`missing --${required}`);
}
for (const program of ["nodeloom", "gen", "prepare"]) options[program] = resolve(options[program]);
const require = createRequire(join(resolve(options.modules), "noop.js"));
const { chromium } = require("playwright-core");


function run(command, args, cwd) {
  const result = spawnSync(command, args, { encoding: "utf8", maxBuffer: 1 << 28, cwd });
  if (result.status !== 0) throw new Error(`${command} ${args.join(" ")} failed: ${result.stderr}`);
  return result.stdout;
}

// What the document holds, by the tests' own line reader (not the exporter's
// parser): counts, and the similarity edges by the page's node keys.
function documentCounts(document) {
  const script = `import collections, json, sys
sys.path.insert(0, ${JSON.stringify(here)})
from graphxml_lines import Document
d = Document(sys.argv[1])
keys, counters = {}, {"user": 0, "item": 0}
ratings = collections.Counter(e for s, t, k, w in d.edges if k == "user-item" for e in (s, t))
for name, (kind, _) in d.nodes.items():
    keys[name] = ("u" if kind == "user" else "i") + str(counters[kind])
    counters[kind] += 1
print(json.dumps({"users": len(d.labels("user")), "items": len(d.labels("item")),
  "userUser": d.count("user-user"), "itemItem": d.count("item-item"),
  "userItem": d.count("user-item"), "link": d.count("link"), "id": d.graph_id,
  "keys": {keys[name]: label for name, (kind, label) in d.nodes.items()},
  "ratingsOf": {keys[n]: ratings.get(n, 0) for n in d.nodes},
  "similarities": [[keys[s], keys[t], w] for s, t, k, w in d.edges if k in ("user-user", "item-item")],
  "userItemEnds": [[keys[s], keys[t]] for s, t, k, w in d.edges if k == "user-item"] if d.count("user-item") < 200000 else []}))`;
  return JSON.parse(run(options.python, ["-c", script, document]));
}

// The two element texts of a page holding `data`, every typed array held as
// its own type (the export's own encoder holds some narrower).
function encodePageData(data) {
  const arrays = [];
  const parts = [];
  const json = {};
  let offset = 0;
  for (const [key, value] of Object.entries(data)) {
    if (!ArrayBuffer.isView(value)) {
      json[key] = value;
      continue;
    }
    const bytes = Buffer.from(value.buffer, value.byteOffset, value.byteLength);
    arrays.push({ key, type: value.constructor.name.replace("Array", ""), offset, length: value.length });
    const padded = Buffer.alloc(Math.ceil(bytes.length / 8) * 8);
    bytes.copy(padded);
    parts.push(padded);
    offset += padded.length;
  }
  json.arrays = arrays;
  return [JSON.stringify(json).replace(/</g, "\\u003c"), Buffer.concat(parts).toString("base64")];
}

// The page's embedded data, read from the file and decoded as the page does.
function pageData(file) {
  return decodePageData(...pageDataTexts(readFileSync(file, "utf8")));
}

const stats = (page) => page.evaluate(() => window.nodeloomStats);

// Clicks where the page draws node `key`.
async function clickNode(page, key) {
  const box = await page.locator("#graph").boundingBox();
  const at = await page.evaluate((k) => window.nodeloomNodeViewport(k), key);
  await page.mouse.click(box.x + at.x, box.y + at.y);
}

// WCAG's contrast ratio of two "#rrggbb" colours.
function contrast(a, b) {
  const luminance = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255)
    .map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4))
    .reduce((sum, c, i) => sum + c * [0.2126, 0.7152, 0.0722][i], 0);
  const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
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

// The films preset (the MovieLens 100k shape, with groups of taste) through
// nodeloom, as bench/run makes it.
function filmsPreset() {
  const dir = join(options.work, "films");
  mkdirSync(dir, { recursive: true });
  run(options.gen, ["films", dir, "--seed", "1"]);
  run(options.nodeloom, ["ratings.csv", "userssims.csv", "itemssims.csv", "0.15", "20", "show"], dir);
  return join(dir, "ratings.xml");
}

// The film club of examples/, through nodeloom-prepare and nodeloom as the
// README's chain runs them.
function filmClub() {
  const dir = join(options.work, "club");
  mkdirSync(dir, { recursive: true });
  for (const name of ["club-ratings.csv", "club-films.csv"]) copyFileSync(join(options.examples, name), join(dir, name));
  run(options.prepare, ["club-ratings.csv", "--item-names", "club-films.csv"], dir);
  run(options.nodeloom, ["club-ratings-matrix.csv", "club-ratings-users.csv", "club-ratings-items.csv", "0.3", "10", "show"], dir);
  return join(dir, "club-ratings-matrix.xml");
}

// Two animation frames: sigma has drawn what the last change asked for.
const frame = (page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

// The labels the page drew: none outside the view and no two overlapping.
async function drawnLabelsApart(page, where) {
  const view = await page.locator("#graph").boundingBox();
  const labels = await page.evaluate(() => window.nodeloomLabels());
  for (const l of labels) {
    assert.ok(l.x >= 0 && l.y >= 0 && l.x + l.width <= view.width && l.y + l.height <= view.height,
      `${where}: "${l.text}" at ${l.x},${l.y} (${l.width} x ${l.height}) leaves the view`);
  }
  for (let i = 0; i < labels.length; ++i) {
    for (let j = i + 1; j < labels.length; ++j) {
      const [a, b] = [labels[i], labels[j]];
      const meet = a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
      assert.ok(!meet, `${where}: "${a.text}" and "${b.text}" overlap`);
    }
  }
  return labels;
}

// Each named community is named by its members with the most ratings: the
// rating counts of the named members are the community's three largest.
async function assertNamedByRatings(page, counts, data) {
  const rows = await page.$$eval("#legend [data-named]", (lines) => lines.map((r) => (
    { community: Number(r.dataset.community), named: r.dataset.named.split(" "), text: r.textContent })));
  assert.ok(rows.length >= 2, "no named community");
  const communityOf = (k) => (k[0] === "u" ? data.userCommunity : data.itemCommunity)[Number(k.slice(1))];
  const members = {};
  for (const k of Object.keys(counts.keys)) (members[communityOf(k)] ||= []).push(k);
  for (const row of rows) {
    const ratings = members[row.community].map((k) => counts.ratingsOf[k]).sort((a, b) => b - a);
    assert.deepEqual(row.named.map((k) => counts.ratingsOf[k]), ratings.slice(0, 3), row.text);
    for (const k of row.named) {
      assert.equal(communityOf(k), row.community, `${k} named in ${row.text}`);
      assert.ok(row.text.includes(counts.keys[k]), `${row.text} lacks ${counts.keys[k]}`);
    }
  }
}

// CIE L* and hue (degrees) of a "#rrggbb" colour.
function lightness(hex) {
  const y = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255)
    .map((c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4))
    .reduce((sum, c, i) => sum + c * [0.2126, 0.7152, 0.0722][i], 0);
  return y > 0.008856 ? 116 * Math.cbrt(y) - 16 : 903.3 * y;
}
function hue(hex) {
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255);
  const max = Math.max(r, g, b);
  const d = max - Math.min(r, g, b);
  if (d === 0) return 0;
  const h = max === r ? ((g - b) / d) % 6 : max === g ? (b - r) / d + 2 : (r - g) / d + 4;
  return (h * 60 + 360) % 360;
}

rmSync(options.work, { recursive: true, force: true });
mkdirSync(options.work, { recursive: true });

const browser = await launchChromium(chromium);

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
  assert.equal(stats.layoutIterations, 0, "the page ran a layout before its first frame");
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
await check("sample: drawn counts, search by escaped and CJK names, toggles, slider", async (page) => {
  const counts = documentCounts(sample);
  const file = exportPage(sample, "sample");
  const first = await open(page, file);
  assertDrawn(first, counts, true);
  assert.equal(await page.title(), "ratings & co");
  assert.equal(await page.getAttribute("#stats", "data-drawn-user-item"), String(counts.userItem));

  await page.fill("#search", "<ADMIN>");
  await page.press("#search", "Enter");
  await page.waitForSelector("#search-status[data-selected]");
  assert.equal(await page.getAttribute("#search-status", "data-selected"), "Zoë 'Z' <admin>");
  assert.equal(await page.getAttribute("#search-status", "data-kind"), "user");
  assert.equal(await page.textContent("#node-title"), "user: Zoë 'Z' <admin>");
  await page.keyboard.press("Escape");
  assert.equal(await page.isHidden("#node-panel"), true);
  await page.fill("#search", "東京");
  assert.deepEqual(await page.$$eval("#search-results li", (items) => items.map((li) => li.textContent)), ["東京タワー"]);
  await page.click("#search-results li");
  assert.equal(await page.getAttribute("#search-status", "data-selected"), "東京タワー");
  await page.keyboard.press("Escape");
  await page.fill("#search", "nobody by this name");
  assert.equal(await page.$$eval("#search-results li", (items) => items.length), 0);
  assert.equal(await page.textContent("#search-status"), "no user or item has that name");
  // The next query's results come without the last one's status.
  await page.fill("#search", "東京");
  assert.equal(await page.$$eval("#search-results li", (items) => items.length), 1);
  assert.equal(await page.textContent("#search-status"), "");

  await page.uncheck("#show-user-user");
  let now = await stats(page);
  assert.deepEqual(now.drawnEdges, { userUser: 0, itemItem: counts.itemItem, userItem: counts.userItem });
  await page.check("#show-user-user");
  await page.uncheck("#show-item-item");
  now = await stats(page);
  assert.deepEqual(now.drawnEdges, { userUser: counts.userUser, itemItem: 0, userItem: counts.userItem });
  await page.check("#show-item-item");

  // The slider hides similarity edges below its value, of either kind.
  const weights = counts.similarities.map(([, , w]) => w).sort((a, b) => a - b);
  const threshold = weights[Math.floor(weights.length / 2)];
  await page.$eval("#threshold", (slider, value) => {
    slider.step = "any";
    slider.value = String(value);
    slider.dispatchEvent(new Event("input"));
  }, threshold);
  now = await stats(page);
  const kept = (prefix) => counts.similarities.filter(([s, , w]) => s[0] === prefix && w >= threshold).length;
  assert.deepEqual(now.drawnEdges, { userUser: kept("u"), itemItem: kept("i"), userItem: counts.userItem });

  // Without user-item edges, the nodes that keep a visible edge are those of
  // the similarity edges above the threshold.
  await page.uncheck("#show-user-item");
  await page.check("#hide-isolated");
  now = await stats(page);
  const ends = new Set(counts.similarities.filter(([, , w]) => w >= threshold).flatMap(([s, t]) => [s, t]));
  assert.equal(now.drawnNodes, ends.size);
  assert.ok(now.drawnNodes < counts.users + counts.items);
  const hidden = [...Array(counts.users).keys()].map((i) => `u${i}`).find((k) => !ends.has(k));
  // A hidden node cannot be clicked: the panel stays closed.
  if (hidden) {
    await page.uncheck("#hide-isolated");
    const at = await page.evaluate((k) => window.nodeloomNodeViewport(k), hidden);
    await page.check("#hide-isolated");
    const box = await page.locator("#graph").boundingBox();
    await page.mouse.click(box.x + at.x, box.y + at.y);
    assert.equal((await stats(page)).pinned, null, `hidden node ${hidden} was pinned`);
  }
});

const groups = generate("taste-groups", ["--users", "180", "--items", "120", "--user-edges", "420",
  "--item-edges", "260", "--ratings", "700", "--groups", "6", "--seed", "7"]);
await check("generated graph: computed positions from the first frame, the panel, legend, bridges", async (page) => {
  const counts = documentCounts(groups);
  const file = exportPage(groups, "taste-groups");
  const data = pageData(file);
  const first = await open(page, file);
  assertDrawn(first, counts, true);
  const before = await page.screenshot();
  // Every node of a map is where the export put it, up to one scale and
  // shift a map: the two maps come out the same size and side by side.
  const positions = await page.evaluate(([users, items]) => {
    const out = {};
    for (let i = 0; i < users; ++i) out[`u${i}`] = window.nodeloomNodePosition(`u${i}`);
    for (let i = 0; i < items; ++i) out[`i${i}`] = window.nodeloomNodePosition(`i${i}`);
    return out;
  }, [counts.users, counts.items]);
  const extents = [];
  for (const [prefix, xy] of [["u", data.userXY], ["i", data.itemXY]]) {
    const members = [...new Set(counts.similarities.filter(([s]) => s[0] === prefix).flatMap(([s, t]) => [s, t]))];
    const exported = (k) => ({ x: xy[2 * Number(k.slice(1))], y: xy[2 * Number(k.slice(1)) + 1] });
    const [a, b] = [members[0], members.find((k) => exported(k).x !== exported(members[0]).x)];
    const scale = (positions[b].x - positions[a].x) / (exported(b).x - exported(a).x);
    assert.ok(scale > 0, `${prefix}: scale ${scale}`);
    for (const k of members) {
      for (const axis of ["x", "y"]) {
        const want = positions[a][axis] + (exported(k)[axis] - exported(a)[axis]) * scale;
        assert.ok(Math.abs(positions[k][axis] - want) < 1e-6, `${k}.${axis}: ${positions[k][axis]}, not ${want}`);
      }
    }
    const along = (axis) => Math.max(...members.map((k) => positions[k][axis])) - Math.min(...members.map((k) => positions[k][axis]));
    extents.push({ side: Math.max(along("x"), along("y")), right: Math.max(...members.map((k) => positions[k].x)),
      left: Math.min(...members.map((k) => positions[k].x)) });
  }
  assert.ok(Math.abs(extents[0].side - extents[1].side) < 1e-6, `map sides ${extents[0].side} and ${extents[1].side}`);
  assert.ok(extents[0].right < extents[1].left, "the users' map is not left of the items'");
  await page.waitForTimeout(500);
  assert.ok(before.equals(await page.screenshot()), "the picture moved after the first frame");

  // The legend's counts add up to the nodes, in the panel and in the stats.
  const legendCounts = await page.$$eval("#legend .legend-row", (rows) => rows.map((r) => Number(r.dataset.count)));
  assert.equal(legendCounts.reduce((a, b) => a + b, 0), counts.users + counts.items);
  assert.equal(first.legend.reduce((a, b) => a + b.count, 0), counts.users + counts.items);
  assert.ok(first.legend.length >= 2);

  await assertNamedByRatings(page, counts, data);
  const captions = await page.$$eval("#legend .legend-caption", (lines) => lines.map((l) => l.textContent));
  assert.ok(captions.some((c) => /^Colour: community.*\(members\)$/.test(c)), captions.join(" / "));
  assert.ok(captions.some((c) => /^Size: /.test(c)), captions.join(" / "));

  // Each rest-of-a-kind row opens on its groups, which add up to it.
  for (const more of await page.$$("#legend details")) {
    const total = Number(await more.$eval(".legend-row", (r) => r.dataset.count));
    const parts = await more.$$eval(".legend-subrow", (rows) => rows.map((r) => Number(/\(([\d,]+)\)$|^([\d,]+) /.exec(r.textContent).slice(1).find(Boolean).replace(/,/g, ""))));
    assert.equal(parts.reduce((a, b) => a + b, 0), total);
  }

  // Picking a community in the legend keeps only the similarity edges with
  // an end in it; picking it again, or Escape, brings the rest back.
  const communityOf = (key) => (key[0] === "u" ? data.userCommunity : data.itemCommunity)[Number(key.slice(1))];
  const pickable = await page.$$("#legend .legend-row[data-community]");
  assert.ok(pickable.length >= 2, "no community row to pick");
  for (const [row, press] of [[pickable[0], "Escape"], [pickable[pickable.length - 1], "click"]]) {
    const community = Number(await row.getAttribute("data-community"));
    await row.click();
    const picked = await stats(page);
    assert.equal(picked.pickedCommunity, community);
    const touching = counts.similarities.filter(([s, t]) => communityOf(s) === community || communityOf(t) === community);
    assert.ok(touching.length > 0);
    assert.equal(picked.drawnEdges.userUser + picked.drawnEdges.itemItem, touching.length);
    if (press === "Escape") await page.keyboard.press("Escape");
    else await row.click();
    const back = await stats(page);
    assert.equal(back.pickedCommunity, null);
    assert.equal(back.drawnEdges.userUser + back.drawnEdges.itemItem, counts.userUser + counts.itemItem);
  }
  await page.selectOption("#colour-by", "kind");
  assert.deepEqual((await stats(page)).legend, [{ name: "users", count: counts.users }, { name: "items", count: counts.items }]);

  // Clicking the best connected user pins it: its neighbours by similarity,
  // with the document's values, in descending order, and its rated items.
  // (The best connected of the users that no other node covers on screen.)
  const byDegree = {};
  for (const [s, t] of counts.similarities) for (const k of [s, t]) byDegree[k] = (byDegree[k] || 0) + 1;
  const onScreen = await page.evaluate(([users, items]) => {
    const keys = [...Array(users).keys()].map((i) => `u${i}`).concat([...Array(items).keys()].map((i) => `i${i}`));
    return keys.map((k) => [k, window.nodeloomNodeViewport(k)]);
  }, [counts.users, counts.items]);
  const apart = (key, at) => onScreen.every(([k, p]) => k === key || Math.hypot(p.x - at.x, p.y - at.y) > 14);
  const user = onScreen.filter(([k, at]) => k[0] === "u" && byDegree[k] && apart(k, at))
    .sort(([a], [b]) => byDegree[b] - byDegree[a])[0][0];
  await clickNode(page, user);
  assert.equal((await stats(page)).pinned, user);
  const listed = await page.$$eval("#neighbours li.entry", (items) => items.map((li) => [li.dataset.node, Number(li.dataset.weight)]));
  const wanted = counts.similarities.filter(([s, t]) => s === user || t === user)
    .map(([s, t, w]) => [s === user ? t : s, w]).sort((a, b) => b[1] - a[1]);
  assert.deepEqual(listed.map(([, w]) => w), wanted.map(([, w]) => w));
  assert.deepEqual(new Set(listed.map(([k]) => k)), new Set(wanted.map(([k]) => k)));
  const rated = counts.userItemEnds.filter(([u]) => u === user).map(([, i]) => i).sort();
  assert.deepEqual((await page.$$eval("#partners li.entry", (items) => items.map((li) => li.dataset.node))).sort(), rated);
  // Its own user-item edges stay drawn when the others are hidden.
  await page.uncheck("#show-user-item");
  assert.equal((await stats(page)).drawnEdges.userItem, rated.length);
  // A neighbour's entry opens the "why" of the two, whose entries pin
  // their node; every other entry pins its node.
  await page.click(`#neighbours li.entry >> nth=0`);
  assert.equal(await page.getAttribute("#why", "data-b"), listed[0][0]);
  assert.equal((await stats(page)).pinned, user);
  await page.click(`#why-pair li.entry[data-node="${listed[0][0]}"]`);
  assert.equal((await stats(page)).pinned, listed[0][0]);
  assert.equal(await page.isHidden("#why"), true);
  await page.keyboard.press("Escape");
  assert.equal((await stats(page)).pinned, null);
  assert.equal((await stats(page)).drawnEdges.userItem, 0);

  // Bridges: nodes whose similarity neighbours lie in two or more communities.
  const community = (k) => (k[0] === "u" ? data.userCommunity : data.itemCommunity)[Number(k.slice(1))];
  const seen = {};
  for (const [s, t] of counts.similarities) {
    (seen[s] ||= new Set()).add(community(t));
    (seen[t] ||= new Set()).add(community(s));
  }
  const bridgeCount = Object.values(seen).filter((c) => c.size >= 2).length;
  await page.check("#show-bridges");
  assert.equal((await stats(page)).bridges, bridgeCount);
  const listedBridges = await page.$$eval("#bridges li.entry .value", (items) => items.map((v) => parseInt(v.textContent, 10)));
  assert.equal(listedBridges.length, Math.min(50, bridgeCount));
  assert.deepEqual(listedBridges, [...listedBridges].sort((a, b) => b - a));
});

await check("pinning draws the neighbours over the dimmed rest; Escape and Fit bring the camera back; one map at a time", async (page) => {
  const counts = documentCounts(groups);
  const file = join(options.work, "taste-groups.view.html");
  await open(page, file);
  const camera = () => page.evaluate(() => window.nodeloomCamera());
  const near = (a, b) => ["x", "y", "ratio", "angle"].every((k) => Math.abs(a[k] - b[k]) < 1e-6);
  const settled = (want) => page.waitForFunction((w) => ["x", "y", "ratio", "angle"].every(
    (k) => Math.abs(window.nodeloomCamera()[k] - w[k]) < 1e-6), want, { timeout: 5000 });
  const first = await camera();

  // From a view zoomed in on a user, pin the best connected item: its
  // neighbours are drawn after every dimmed node, and it last.
  const byDegree = {};
  for (const [s, t] of counts.similarities) for (const k of [s, t]) byDegree[k] = (byDegree[k] || 0) + 1;
  const item = Object.keys(byDegree).filter((k) => k[0] === "i").sort((a, b) => byDegree[b] - byDegree[a])[0];
  await page.evaluate(() => window.nodeloomZoom(0.6, "u0"));
  await frame(page);
  const beforePin = await camera();
  assert.ok(!near(beforePin, first));
  await page.fill("#search", counts.keys[item]);
  await page.press("#search", "Enter");
  assert.equal((await stats(page)).pinned, item);
  const neighbours = new Set(counts.similarities.filter(([s, t]) => s === item || t === item).map(([s, t]) => (s === item ? t : s)));
  const order = await page.evaluate(() => window.nodeloomDrawOrder());
  assert.equal(order.length, counts.users + counts.items);
  assert.equal(order[order.length - 1], item);
  const lastDimmed = Math.max(...order.map((k, i) => (k !== item && !neighbours.has(k) ? i : -1)));
  const firstNeighbour = Math.min(...order.map((k, i) => (neighbours.has(k) ? i : Infinity)));
  assert.ok(neighbours.size > 0 && firstNeighbour > lastDimmed, `a neighbour drawn at ${firstNeighbour}, a dimmed node at ${lastDimmed}`);
  // Its label and those of its neighbours in view are drawn, apart.
  await page.waitForTimeout(400);
  await frame(page);
  const view = await page.locator("#graph").boundingBox();
  const labels = new Set((await drawnLabelsApart(page, "pinned")).map((l) => l.node));
  assert.ok(labels.has(item));
  for (const k of neighbours) {
    const at = await page.evaluate((key) => window.nodeloomNodeViewport(key), k);
    if (at.x >= 0 && at.x <= view.width && at.y >= 0 && at.y <= view.height) assert.ok(labels.has(k), `neighbour ${k} unlabelled`);
  }
  // Escape unpins and goes back to the view before the pin.
  await page.keyboard.press("Escape");
  assert.equal((await stats(page)).pinned, null);
  await settled(beforePin);
  // Fit and the Home key show everything again, as the first view did.
  await page.click("#fit");
  await settled(first);
  await page.evaluate(() => window.nodeloomZoom(0.3, "i0"));
  await frame(page);
  assert.ok(!near(await camera(), first));
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press("Home");
  await settled(first);

  // One map at a time: the other's nodes and every edge that reaches them
  // go, its title too, and the shown map is framed in the view.
  for (const [kind, prefix, count, title] of [["user", "u", counts.users, `Users (${counts.users})`], ["item", "i", counts.items, `Items (${counts.items})`]]) {
    await page.selectOption("#show-maps", kind);
    await frame(page);
    const now = await stats(page);
    assert.equal(now.drawnNodes, count, kind);
    assert.deepEqual(now.drawnEdges, { userUser: kind === "user" ? counts.userUser : 0, itemItem: kind === "item" ? counts.itemItem : 0, userItem: 0 });
    const titles = (await drawnLabelsApart(page, kind)).filter((l) => l.node === null).map((l) => l.text);
    assert.deepEqual(titles, [title]);
    const places = await page.evaluate(([p, n]) => [...Array(n).keys()].map((i) => window.nodeloomNodeViewport(p + i)), [prefix, count]);
    const xs = places.map((p) => p.x);
    const ys = places.map((p) => p.y);
    assert.ok(Math.min(...xs) >= 0 && Math.max(...xs) <= view.width && Math.min(...ys) >= 0 && Math.max(...ys) <= view.height, `${kind} map outside the view`);
    // Framed: the map spans most of the view's width or height.
    assert.ok(Math.max((Math.max(...xs) - Math.min(...xs)) / view.width, (Math.max(...ys) - Math.min(...ys)) / view.height) > 0.7, `${kind} map not framed`);
  }
  await page.selectOption("#show-maps", "both");
  await frame(page);
  assert.equal((await stats(page)).drawnNodes, counts.users + counts.items);
  assert.deepEqual((await drawnLabelsApart(page, "both")).filter((l) => l.node === null).map((l) => l.text).sort(),
    [`Items (${counts.items})`, `Users (${counts.users})`]);
});

// The page decodes its embedded numbers into typed arrays that hold exactly
// the document's labels, similarity edges with their weights, user-item edges
// and each node's count of them.
for (const [name, document] of [["films preset", filmsPreset()], ["film club", filmClub()]]) {
  await check(`${name}: the page's decoded data is the document's`, async (page) => {
    const counts = documentCounts(document);
    await open(page, exportPage(document, `${name.replace(/ /g, "-")}-data`));
    const data = await page.evaluate(() => {
      const d = window.nodeloomData;
      const out = { types: {} };
      for (const [key, value] of Object.entries(d)) {
        if (ArrayBuffer.isView(value)) {
          out.types[key] = value.constructor.name;
          // Infinities do not survive the trip to Node.js as numbers.
          out[key] = Array.from(value, (v) => (Number.isFinite(v) ? v : String(v)));
        } else {
          out[key] = value;
        }
      }
      return out;
    });
    const types = {
      userUser: "Uint32Array", itemItem: "Uint32Array", userItem: "Uint32Array",
      userUserWeights: "Float64Array", itemItemWeights: "Float64Array",
      userXY: "Float64Array", itemXY: "Float64Array",
      userCommunity: "Uint32Array", itemCommunity: "Uint32Array",
      userRatingsInDocument: "Uint32Array", itemRatingsInDocument: "Uint32Array",
    };
    for (const [key, type] of Object.entries(types)) assert.equal(data.types[key], type, key);
    assert.equal(data.id, counts.id);
    assert.deepEqual(data.users, Array.from({ length: counts.users }, (_, i) => counts.keys[`u${i}`]));
    assert.deepEqual(data.items, Array.from({ length: counts.items }, (_, i) => counts.keys[`i${i}`]));
    for (const [key, prefix] of [["userUser", "u"], ["itemItem", "i"]]) {
      const want = counts.similarities.filter(([s]) => s[0] === prefix);
      const got = data[`${key}Weights`].map((w, e) => [prefix + data[key][2 * e], prefix + data[key][2 * e + 1], w]);
      assert.deepEqual(got, want, key);
    }
    assert.ok(counts.userItemEnds.length > 0, "the document's user-item edges were not listed");
    assert.deepEqual(Array.from({ length: data.userItem.length / 2 }, (_, e) => [`u${data.userItem[2 * e]}`, `i${data.userItem[2 * e + 1]}`]),
      counts.userItemEnds);
    assert.equal(data.userItemInDocument, counts.userItem);
    assert.equal(data.userItemPerNode, 0);
    assert.equal(data.links, counts.link);
    for (const [key, prefix] of [["userRatingsInDocument", "u"], ["itemRatingsInDocument", "i"]]) {
      assert.deepEqual(data[key], data[key].map((_, i) => counts.ratingsOf[prefix + i]), key);
    }
  });
}

// A page that holds only some of the document's user-item edges (as one of
// 32 million does) says so, lists what it holds in each panel with the
// document's count, and still names communities by the document's counts.
// The page is the film club's with each user's first rating edge only,
// written back by the test's own encoder.
await check("film club, some user-item edges held: the note, the panel and the legend", async (page) => {
  const document = filmClub();
  const counts = documentCounts(document);
  const data = pageData(exportPage(document, "club-held"));
  const kept = [];
  const seen = new Set();
  for (let e = 0; e < data.userItem.length; e += 2) {
    if (seen.has(data.userItem[e])) continue;
    seen.add(data.userItem[e]);
    kept.push(data.userItem[e], data.userItem[e + 1]);
  }
  data.userItem = new Uint32Array(kept);
  data.userItemPerNode = 1;
  const file = join(options.work, "club-held-rewritten.view.html");
  const html = readFileSync(join(options.work, "club-held.view.html"), "utf8");
  const [json, arrays] = pageDataTexts(html);
  const [newJson, newArrays] = encodePageData(data);
  writeFileSync(file, html.replace(json, () => newJson).replace(arrays, () => newArrays));
  await open(page, file);
  const held = kept.length / 2;
  assert.ok(held < counts.userItem);
  assert.ok((await page.textContent("#note")).startsWith(
    `This page holds ${held.toLocaleString("en")} of the document's ${counts.userItem.toLocaleString("en")} user–item edges`));
  const user = Object.keys(counts.ratingsOf).find((k) => k[0] === "u" && counts.ratingsOf[k] > 1);
  await page.fill("#search", counts.keys[user]);
  await page.press("#search", "Enter");
  await page.waitForSelector("#partners-held");
  assert.equal(await page.$$eval("#partners li.entry", (items) => items.length), 1);
  assert.equal(await page.textContent("#partners-held"), `1 of the document's ${counts.ratingsOf[user]} are in this page.`);
  await assertNamedByRatings(page, counts, data);
});

for (const [name, document] of [["films preset", filmsPreset()], ["film club", filmClub()]]) {
  await check(`${name}: labels never overlap and stay in view at three zooms and when pinned; communities named by their most rated`, async (page) => {
    const counts = documentCounts(document);
    const file = exportPage(document, name.replace(/ /g, "-"));
    await open(page, file);
    await assertNamedByRatings(page, counts, pageData(file));
    const largest = Object.keys(counts.ratingsOf).filter((k) => k[0] === "i").sort((a, b) => counts.ratingsOf[b] - counts.ratingsOf[a])[0];
    for (const ratio of [1, 0.4, 0.12]) {
      await page.evaluate(([r, k]) => window.nodeloomZoom(r, r === 1 ? undefined : k), [ratio, largest]);
      await frame(page);
      const labels = await drawnLabelsApart(page, `${name} at ${ratio}`);
      assert.ok(labels.filter((l) => l.node !== null).length >= 5, `${name} at ${ratio}: ${labels.length} labels`);
    }
    await page.fill("#search", counts.keys[largest]);
    await page.press("#search", "Enter");
    await page.waitForTimeout(400);
    await frame(page);
    const labels = await drawnLabelsApart(page, `${name} pinned`);
    assert.ok(labels.some((l) => l.node === largest), "the pinned node has no label");
  });
}

// The fields of a CSV line: commas outside double quotes cut, "" inside
// them one quote (the test's own reader of the node data and the matrices).
function csvFields(line) {
  const fields = [];
  let field = "";
  let quoted = false;
  for (let i = 0; i < line.length; ++i) {
    const c = line[i];
    if (quoted) {
      if (c === '"' && line[i + 1] === '"') field += line[++i];
      else if (c === '"') quoted = false;
      else field += c;
    } else if (c === '"') quoted = true;
    else if (c === ",") {
      fields.push(field.trim());
      field = "";
    } else field += c;
  }
  fields.push(field.trim());
  return fields;
}
const csvLines = (file) => readFileSync(file, "utf8").split(/\r?\n/).filter((line) => line.trim() !== "").map(csvFields);

// A users-by-items matrix as { "user\titem": value }.
function matrixRatings(file) {
  const [header, ...rows] = csvLines(file);
  const ratings = {};
  for (const row of rows) row.forEach((v, k) => { if (k > 0 && v !== "") ratings[`${row[0]}\t${header[k]}`] = Number(v); });
  return ratings;
}

// The panel of the pinned node: its fields and its ratings as listed.
async function panelOf(page, label) {
  await page.fill("#search", label);
  await page.press("#search", "Enter");
  await page.waitForSelector("#node-panel:not([hidden])");
  return page.evaluate(() => ({
    title: document.getElementById("node-title").textContent,
    fields: Object.fromEntries([...document.querySelectorAll("#node-fields dd")].map((dd) => [dd.dataset.field, dd.textContent])),
    ratings: [...document.querySelectorAll("#partners li.entry")].map((li) => ({
      name: li.querySelector(".name").textContent, value: li.querySelector(".value").textContent, rating: li.dataset.rating,
    })),
    unknown: document.getElementById("ratings-unknown")?.textContent ?? null,
  }));
}

await check("films preset with node data and ratings: colour by genres, filter by one, the panel's fields and ratings", async (page) => {
  const document = filmsPreset();
  const dir = dirname(document);
  const counts = documentCounts(document);
  const file = join(options.work, "films-node-data.view.html");
  run(options.exporter, ["--to", "html", "-o", file, "--ratings", join(dir, "ratings.csv"),
    "--node-data", join(dir, "items-data.csv"), document]);
  const genresOf = Object.fromEntries(csvLines(join(dir, "items-data.csv")).slice(1).map(([name, genres]) => [name, genres.split("|")]));
  const items = Object.keys(counts.keys).filter((k) => k[0] === "i");
  const first = await open(page, file);
  assert.ok(first.mapTitles.includes(`Films (${counts.items.toLocaleString("en")})`), first.mapTitles.join(", "));

  // Colour by genres: by each film's first genre, a legend row each.
  await page.selectOption("#colour-by", "field:0");
  await frame(page);
  const byFirst = {};
  for (const k of items) (byFirst[genresOf[counts.keys[k]][0]] ||= []).push(k);
  const largest = Object.keys(byFirst).sort((a, b) => byFirst[b].length - byFirst[a].length);
  const legend = (await stats(page)).legend;
  for (const genre of largest.slice(0, 3)) {
    assert.ok(legend.some((row) => row.name === genre && row.count === byFirst[genre].length), `${genre} in ${JSON.stringify(legend)}`);
  }
  assert.ok(legend.some((row) => row.name === "no genres" && row.count === counts.users), JSON.stringify(legend));
  const swatch = (genre) => page.$eval(`#legend [data-value="${genre}"] .swatch`, (s) => getComputedStyle(s).backgroundColor);
  const hexToRgb = (hex) => `rgb(${[1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(", ")})`;
  const [a, b] = [byFirst[largest[0]][0], byFirst[largest[1]][0]];
  const [colourA, colourB] = [await page.evaluate((k) => window.nodeloomNodeColour(k), a), await page.evaluate((k) => window.nodeloomNodeColour(k), b)];
  assert.notEqual(colourA, colourB, `${counts.keys[a]} (${largest[0]}) and ${counts.keys[b]} (${largest[1]})`);
  assert.equal(hexToRgb(colourA), await swatch(largest[0]));
  assert.equal(hexToRgb(colourB), await swatch(largest[1]));

  // Filter by a genre that is not the first of all its films: the films
  // holding it anywhere in their list stay, with every user.
  const genre = largest[2];
  const holding = items.filter((k) => genresOf[counts.keys[k]].includes(genre));
  assert.ok(holding.length > byFirst[genre].length, `${genre} is never a second genre`);
  await page.selectOption("#filter-field", "0");
  await page.selectOption("#filter-value", `value:${genre}`);
  const filtered = await stats(page);
  assert.deepEqual(filtered.filter, { field: "genres", value: genre });
  assert.equal(filtered.drawnNodes, counts.users + holding.length);
  await page.selectOption("#filter-field", "");
  assert.equal((await stats(page)).drawnNodes, counts.users + counts.items);

  // The panel: a film's genres and the ratings it received, a user's
  // ratings given, each as the matrix holds it, highest first.
  const ratings = matrixRatings(join(dir, "ratings.csv"));
  const film = items.filter((k) => counts.ratingsOf[k] >= 5 && counts.ratingsOf[k] < 100)[0];
  const filmPanel = await panelOf(page, counts.keys[film]);
  assert.equal(filmPanel.title, `item: ${counts.keys[film]}`);
  assert.deepEqual(filmPanel.fields, { genres: genresOf[counts.keys[film]].join(", ") });
  assert.equal(filmPanel.ratings.length, counts.ratingsOf[film]);
  for (const r of filmPanel.ratings) assert.equal(Number(r.value), ratings[`${r.name}\t${counts.keys[film]}`], r.name);
  const values = filmPanel.ratings.map((r) => Number(r.value));
  assert.deepEqual(values, [...values].sort((x, y) => y - x));
  await page.keyboard.press("Escape");
  const user = Object.keys(counts.keys).find((k) => k[0] === "u" && counts.ratingsOf[k] >= 5 && counts.ratingsOf[k] < 100);
  const userPanel = await panelOf(page, counts.keys[user]);
  assert.deepEqual(userPanel.fields, {});
  assert.equal(userPanel.ratings.length, counts.ratingsOf[user]);
  for (const r of userPanel.ratings) assert.equal(Number(r.value), ratings[`${counts.keys[user]}\t${r.name}`], r.name);
  assert.equal(userPanel.unknown, null);

  // Without --ratings the panel lists the films rated and says their values are not in the page.
  await page.goto("about:blank");
  await open(page, exportPage(document, "films-without-ratings"));
  const bare = await panelOf(page, counts.keys[user]);
  assert.equal(bare.ratings.length, counts.ratingsOf[user]);
  assert.ok(bare.ratings.every((r) => r.rating === undefined && r.value === "item"));
  assert.match(bare.unknown, /not in this page/);
  assert.ok((await stats(page)).mapTitles.includes(`Items (${counts.items.toLocaleString("en")})`));
});

await check("film club through nodeloom-prepare's items data: year, ratings and mean in the panel; numbers coloured in ranges", async (page) => {
  const document = filmClub();
  const dir = dirname(document);
  const counts = documentCounts(document);
  const file = join(options.work, "club-node-data.view.html");
  run(options.exporter, ["--to", "html", "-o", file, "--ratings", join(dir, "club-ratings-matrix.csv"),
    "--node-data", join(dir, "club-ratings-items-data.csv"), document]);
  const [header, ...lines] = csvLines(join(dir, "club-ratings-items-data.csv"));
  assert.deepEqual(header, ["item", "year", "ratings", "mean rating"]);
  const first = await open(page, file);
  // The club's films file names no genres: its map is "Items".
  assert.ok(first.mapTitles.includes(`Items (${counts.items})`), first.mapTitles.join(", "));
  const line = lines.find(([name]) => name.includes(","));
  const panel = await panelOf(page, line[0]);
  assert.deepEqual(panel.fields, { year: line[1], ratings: line[2], "mean rating": line[3] });
  const given = panel.ratings.map((r) => Number(r.value));
  assert.equal(given.length, Number(line[2]));
  assert.ok(Math.abs(given.reduce((s, v) => s + v, 0) / given.length - Number(line[3])) < 0.0005);
  await page.keyboard.press("Escape");
  // 24 years: five ranges, whose counts add up to the films.
  await page.selectOption("#colour-by", "field:0");
  const legend = (await stats(page)).legend;
  const ranges = legend.filter((row) => / – /.test(row.name));
  assert.equal(ranges.length, 5, JSON.stringify(legend));
  assert.equal(ranges.reduce((s, row) => s + row.count, 0), counts.items);
});

await check("PNG export, both themes' contrast and the worker refinement", async (page) => {
  const file = join(options.work, "taste-groups.view.html");
  await open(page, file);
  for (const name of ["dark", "light"]) {
    const theme = await page.evaluate((n) => window.nodeloomThemes[n], name);
    for (const kind of ["userUser", "itemItem", "userItem"]) {
      assert.ok(contrast(theme[kind], theme.background) >= 3, `${name} ${kind}: ${contrast(theme[kind], theme.background)}`);
    }
    // Users and items apart at 2 px: far apart in colour, not only in lightness.
    const rgb = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
    const [u, i] = [rgb(theme.user), rgb(theme.item)];
    assert.ok(Math.abs(u[0] - i[0]) > 100 && Math.abs(u[2] - i[2]) > 100, `${name}: ${theme.user} against ${theme.item}`);
    // Twelve community colours, each clear of the background, each apart
    // from the next in hue and in lightness.
    assert.equal(theme.palette.length, 12);
    theme.palette.forEach((colour, k) => {
      assert.ok(contrast(colour, theme.background) >= 3, `${name} ${colour}: ${contrast(colour, theme.background)}`);
      if (k === 0) return;
      const previous = theme.palette[k - 1];
      const apart = Math.abs(hue(colour) - hue(previous));
      assert.ok(Math.min(apart, 360 - apart) >= 60, `${name}: hues of ${previous} and ${colour}`);
      assert.ok(Math.abs(lightness(colour) - lightness(previous)) >= 10, `${name}: lightness of ${previous} and ${colour}`);
    });
  }
  const themeBefore = (await stats(page)).theme;
  await page.click("#theme");
  const themeAfter = (await stats(page)).theme;
  assert.notEqual(themeAfter, themeBefore);
  const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  assert.equal(background, themeAfter === "dark" ? "rgb(22, 24, 29)" : "rgb(255, 255, 255)");

  const download = page.waitForEvent("download");
  await page.click("#export-png");
  await page.waitForFunction(() => window.nodeloomStats.png !== null);
  const png = (await stats(page)).png;
  const viewport = await page.locator("#graph").boundingBox();
  assert.equal(png.width, Math.round(viewport.width));
  assert.equal(png.height, Math.round(viewport.height));
  assert.equal((await download).suggestedFilename(), "taste-groups.png");
  // The legend's box holds each coloured row's swatch and the text.
  const rowColours = await page.$$eval("#legend .legend-row .swatch", (swatches) => swatches.map((w) => getComputedStyle(w).backgroundColor));
  const hex = (rgb) => "#" + rgb.match(/\d+/g).slice(0, 3).map((v) => Number(v).toString(16).padStart(2, "0")).join("");
  const themeNow = await page.evaluate((n) => window.nodeloomThemes[n], themeAfter);
  const inBox = await page.evaluate(async ([box, colours]) => {
    const image = new Image();
    image.src = window.nodeloomPng;
    await image.decode();
    const canvas = document.createElement("canvas");
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(box.x, box.y, box.width, box.height).data;
    return colours.map((colour) => {
      const want = [1, 3, 5].map((i) => parseInt(colour.slice(i, i + 2), 16));
      let count = 0;
      for (let p = 0; p < pixels.length; p += 4) {
        if (want.every((v, i) => Math.abs(pixels[p + i] - v) <= 4)) count += 1;
      }
      return count;
    });
  }, [png.legend, [...rowColours.map(hex), themeNow.text]]);
  assert.ok(rowColours.length >= 2);
  inBox.slice(0, -1).forEach((n, k) => assert.ok(n >= 80, `swatch ${rowColours[k]}: ${n} pixels in the legend`));
  assert.ok(inBox[inBox.length - 1] >= 200, `text: ${inBox[inBox.length - 1]} pixels`);

  // The image decodes and holds more than its background.
  const colours = await page.evaluate(async () => {
    const image = new Image();
    image.src = window.nodeloomPng;
    await image.decode();
    const canvas = document.createElement("canvas");
    canvas.width = image.width;
    canvas.height = image.height;
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(0, 0, image.width, image.height).data;
    const seen = new Set();
    for (let p = 0; p < pixels.length; p += 4 * 7) seen.add((pixels[p] << 16) | (pixels[p + 1] << 8) | pixels[p + 2]);
    return seen.size;
  });
  assert.ok(colours > 20, `the PNG holds only ${colours} colours`);

  // Refinement moves the maps' nodes, each map inside its own region.
  const counts = documentCounts(groups);
  const inMap = (prefix) => [...new Set(counts.similarities.filter(([s]) => s[0] === prefix).flatMap(([s, t]) => [s, t]))];
  const mapped = inMap("u");
  const region = (keys) => page.evaluate((ks) => {
    const at = ks.map((k) => window.nodeloomNodePosition(k));
    return { minX: Math.min(...at.map((p) => p.x)), maxX: Math.max(...at.map((p) => p.x)),
      minY: Math.min(...at.map((p) => p.y)), maxY: Math.max(...at.map((p) => p.y)) };
  }, keys);
  const [users, items] = [await region(mapped), await region(inMap("i"))];
  assert.ok(users.maxX < items.minX);
  const position = () => page.evaluate((k) => window.nodeloomNodePosition(k), mapped[0]);
  const start = await position();
  await page.click("#refine");
  await page.waitForFunction(([k, p]) => {
    const now = window.nodeloomNodePosition(k);
    return now.x !== p.x || now.y !== p.y;
  }, [mapped[0], start], { timeout: 20000 });
  await page.waitForTimeout(1500);
  for (const [keys, before] of [[mapped, users], [inMap("i"), items]]) {
    const now = await region(keys);
    for (const side of ["minX", "minY"]) assert.ok(now[side] >= before[side] - 1e-6, `${side}: ${now[side]} < ${before[side]}`);
    for (const side of ["maxX", "maxY"]) assert.ok(now[side] <= before[side] + 1e-6, `${side}: ${now[side]} > ${before[side]}`);
  }
  await page.click("#refine");
  const stopped = await position();
  await page.waitForTimeout(400);
  assert.deepEqual(await position(), stopped);
});

// Former bug: with the user-item edges capped and ticked, "hide nodes without
// visible edges" threw a TypeError in nodeHidden on every redraw, and hid
// nothing. Capped user-item edges are not the graph's, so the nodes that stay
// are those of the similarity edges.
const cappedDocument = generate("capped-hide-isolated", ["--users", "2000", "--items", "1000", "--user-edges", "5000",
  "--item-edges", "3000", "--ratings", "60000", "--seed", "3"]);
await check("capped user-item edges: hiding the nodes without visible edges, then redrawing", async (page) => {
  const counts = documentCounts(cappedDocument);
  const first = await open(page, exportPage(cappedDocument, "capped-hide-isolated"));
  assert.equal(first.userItemCapped, true);
  await page.check("#show-user-item");
  await page.check("#hide-isolated");
  const hiding = await stats(page);
  assert.equal(hiding.hideIsolated, true);
  const ends = new Set(counts.similarities.flatMap(([s, t]) => [s, t]));
  assert.ok(ends.size < counts.users + counts.items, "the document has nodes without similarity edges");
  assert.equal(hiding.drawnNodes, ends.size);
  const said = Number(/Drawing the ([\d,]+) user–item edges/.exec(hiding.userItemNote)[1].replace(/,/g, ""));
  assert.ok(hiding.drawnEdges.userItem > 0 && hiding.drawnEdges.userItem <= said, `${hiding.drawnEdges.userItem} of ${said}`);
  // Redraws (the theme, the camera) keep it so, without an error.
  await page.click("#theme");
  await page.evaluate(() => window.nodeloomZoom(0.5));
  await page.waitForTimeout(300);
  assert.equal((await stats(page)).drawnNodes, ends.size);
  await page.uncheck("#hide-isolated");
  assert.equal((await stats(page)).drawnNodes, counts.users + counts.items);
});


// "Why": the ratings' values of the films preset, from its input matrix, by
// the labels of a rating edge's ends.
function matrixValues(file) {
  const [header, ...rows] = readFileSync(file, "utf8").trim().split(/\r?\n/);
  const items = header.split(",");
  const values = new Map();
  for (const row of rows) {
    const cells = row.split(",");
    cells.forEach((cell, k) => { if (k > 0 && cell !== "") values.set(`${cells[0]}\t${items[k]}`, Number(cell)); });
  }
  return values;
}

// A copy of a page with its embedded data changed by `edit`, which gets it
// decoded as the page decodes it, and encoded again by encodePageData.
function editedPage(file, name, edit) {
  const text = readFileSync(file, "utf8");
  const data = pageData(file);
  edit(data);
  const [jsonText, arraysText] = encodePageData(data);
  const out = join(options.work, `${name}.view.html`);
  const element = (id, type) => new RegExp(`(<script type="application/${type}" id="${id}">)[\\s\\S]*?(</script>)`);
  writeFileSync(out, text
    .replace(element("nodeloom-data", "json"), (_, open, close) => `${open}${jsonText}${close}`)
    .replace(element("nodeloom-arrays", "octet-stream"), (_, open, close) => `${open}${arraysText}${close}`));
  return out;
}

// What the "why" of nodes a and b should list, from the document's rating
// edges (`ends`, [user key, item key] each, with `value(e)` the value of
// edge e or null): their shared partners, strongest agreements first (the
// smallest difference, then the higher mean, then the name by code unit),
// those without both values after them by name; without values, by name.
function expectedWhy(counts, ends, value, a, b) {
  const side = a[0] === "u" ? 0 : 1;
  const ratingOf = (node) => {
    const found = new Map();
    ends.forEach((pair, e) => { if (pair[side] === node) found.set(pair[1 - side], value(e)); });
    return found;
  };
  const [ofA, ofB] = [ratingOf(a), ratingOf(b)];
  const rows = [...ofA.keys()].filter((k) => ofB.has(k)).map((k) => {
    const [va, vb] = [ofA.get(k), ofB.get(k)];
    return { key: k, va, vb, known: va !== null && vb !== null, name: counts.keys[k] };
  });
  rows.sort((x, y) => (y.known - x.known) ||
    (x.known ? Math.abs(x.va - x.vb) - Math.abs(y.va - y.vb) || (y.va + y.vb) - (x.va + x.vb) : 0) ||
    (x.name < y.name ? -1 : x.name > y.name ? 1 : Number(x.key.slice(1)) - Number(y.key.slice(1))));
  return rows;
}

// The "why" the page shows: its pair, similarity, count, notices and entries.
const shownWhy = (page) => page.$eval("#why", (section) => ({
  hidden: section.hidden, a: section.dataset.a, b: section.dataset.b,
  weight: section.querySelector("#why-similarity")?.dataset.weight,
  count: Number(section.querySelector("#why-count")?.dataset.count),
  order: section.querySelector("#why-order")?.textContent,
  embedded: section.querySelector("#why-embedded")?.textContent ?? null,
  entries: [...section.querySelectorAll("#why-list li.entry")].map((li) => [li.dataset.node, li.dataset.values]),
  more: section.querySelector("#why-list li:not(.entry):not(.why-caption)")?.textContent ?? null,
}));

function assertWhy(shown, want, where) {
  assert.equal(shown.hidden, false, where);
  assert.equal(shown.count, want.length, `${where}: count`);
  const listed = want.slice(0, 200);
  assert.deepEqual(shown.entries, listed.map((r) => [r.key, `${r.va} ${r.vb}`]), `${where}: entries`);
  assert.equal(shown.more, want.length > 200 ? `and ${(want.length - 200).toLocaleString("en")} more` : null, where);
}

// Pins `centre` (by search), zooms in round it and clicks its similarity
// edge to the neighbour of highest rank(key) that has a point on it clear
// of every node and of the centre's other edges. Returns that neighbour and
// clickBeside(), which clicks where no node or edge of the centre is near.
async function clickPinnedEdge(page, counts, centre, rank) {
  await page.fill("#search", counts.keys[centre]);
  await page.press("#search", "Enter");
  await page.waitForTimeout(400);
  // Zoomed in round it, so the nodes lie apart.
  await page.evaluate((k) => window.nodeloomZoom(0.15, k), centre);
  await frame(page);
  const neighbours = [...new Set(counts.similarities.filter(([s, t]) => s === centre || t === centre).map(([s, t]) => (s === centre ? t : s)))]
    .filter((k) => k !== centre).sort((x, y) => rank(y) - rank(x));
  const at = await page.evaluate(([n, i]) => {
    const out = {};
    for (let k = 0; k < n; ++k) out[`u${k}`] = window.nodeloomNodeViewport(`u${k}`);
    for (let k = 0; k < i; ++k) out[`i${k}`] = window.nodeloomNodeViewport(`i${k}`);
    return out;
  }, [counts.users, counts.items]);
  const view = await page.locator("#graph").boundingBox();
  // Whether viewport point p is in view, clear of every node by `node`
  // pixels and of the centre's edges but `except` by `edge` pixels.
  const clearOf = (p, node, edge, except) => {
    const inView = p.x > 5 && p.y > 5 && p.x < view.width - 5 && p.y < view.height - 5;
    return inView && Object.values(at).every((q) => Math.hypot(q.x - p.x, q.y - p.y) > node) && neighbours.every((k) => {
      if (k === except) return true;
      const [a, b] = [at[centre], at[k]];
      const [dx, dy] = [b.x - a.x, b.y - a.y];
      const s = Math.min(1, Math.max(0, ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy || 1)));
      return Math.hypot(p.x - a.x - s * dx, p.y - a.y - s * dy) > edge;
    });
  };
  let clicked = null;
  for (const other of neighbours) {
    for (const t of [0.5, 0.4, 0.6, 0.3, 0.7, 0.2, 0.8, 0.1]) {
      const p = { x: at[centre].x + t * (at[other].x - at[centre].x), y: at[centre].y + t * (at[other].y - at[centre].y) };
      if (clearOf(p, 10, 8, other)) {
        clicked = { other, p };
        break;
      }
    }
    if (clicked) break;
  }
  assert.ok(clicked, `no clear point on an edge of ${centre}`);
  await page.mouse.click(view.x + clicked.p.x, view.y + clicked.p.y);
  const grid = [];
  for (let x = 20; x < view.width; x += 20) for (let y = 20; y < view.height; y += 20) grid.push({ x, y });
  const beside = grid.find((p) => clearOf(p, 20, 20, null));
  assert.ok(beside, "no point clear of nodes and edges");
  return { other: clicked.other, clickBeside: () => page.mouse.click(view.x + beside.x, view.y + beside.y) };
}

const filmsDocument = filmsPreset();
await check("why two nodes are near: shared raters and rated items from the document's rating edges, " +
    "strongest agreements first, the edge's similarity, and the notices", async (page) => {
  const counts = documentCounts(filmsDocument);
  assert.equal(counts.userItemEnds.length, counts.userItem);
  const input = matrixValues(join(dirname(filmsDocument), "ratings.csv"));
  // The page's ratings come from a rating list of the input's values, but
  // every ninth rating edge's, which the page then lacks.
  const labelsOf = (e) => counts.userItemEnds[e].map((k) => counts.keys[k]);
  const value = (e) => (e % 9 === 4 ? null : input.get(labelsOf(e).join("\t")));
  assert.ok(counts.userItemEnds.every((_, e) => e % 9 === 4 || Number.isFinite(value(e))), "a rating edge without its input value");
  const list = join(options.work, "films-why-ratings.csv");
  writeFileSync(list, ["user,item,value", ...counts.userItemEnds.flatMap((_, e) => (e % 9 === 4 ? [] : [`${labelsOf(e).join(",")},${value(e)}`]))].join("\n") + "\n");
  const withValues = join(options.work, "films-why.view.html");
  run(options.exporter, ["--to", "html", "--ratings", list, "-o", withValues, filmsDocument]);
  exportPage(filmsDocument, "films-why-plain");
  const raters = {};
  for (const [u, i] of counts.userItemEnds) for (const [k, other] of [[u, i], [i, u]]) (raters[k] ||= new Set()).add(other);
  const sharedCount = ([s, t]) => [...raters[s] ?? []].filter((k) => raters[t]?.has(k)).length;
  const weightsOf = (a, b) => counts.similarities.filter(([s, t]) => (s === a && t === b) || (s === b && t === a)).map(([, , w]) => String(w));
  // The two items with the most shared raters that an edge joins, and the
  // pair of users likewise.
  const popular = (prefix) => counts.similarities.filter(([s]) => s[0] === prefix)
    .sort((x, y) => sharedCount(y) - sharedCount(x))[0];
  const [itemA, itemB] = popular("i");
  assert.ok(sharedCount([itemA, itemB]) > 200, `items ${itemA} and ${itemB} share ${sharedCount([itemA, itemB])} raters`);

  await open(page, withValues);
  // From the panel: pin item A, click its neighbour B.
  await page.fill("#search", counts.keys[itemA]);
  await page.press("#search", "Enter");
  assert.equal((await stats(page)).pinned, itemA);
  await page.click(`#neighbours li.entry[data-node="${itemB}"]`);
  let shown = await shownWhy(page);
  assert.deepEqual([shown.a, shown.b], [itemA, itemB]);
  assertWhy(shown, expectedWhy(counts, counts.userItemEnds, value, itemA, itemB), "items from the panel");
  assert.ok(weightsOf(itemA, itemB).includes(shown.weight), `similarity ${shown.weight} of ${weightsOf(itemA, itemB)}`);
  assert.equal(shown.weight, await page.getAttribute(`#neighbours li.entry[data-node="${itemB}"]`, "data-weight"));
  assert.match(shown.order, /^Strongest agreements first: the smallest difference/);
  assert.equal(shown.embedded, null);
  // Escape closes it and leaves the pin; the next one unpins.
  await page.keyboard.press("Escape");
  assert.equal((await shownWhy(page)).hidden, true);
  assert.equal((await stats(page)).pinned, itemA);
  await page.keyboard.press("Escape");
  assert.equal((await stats(page)).pinned, null);

  // From the canvas: pin the user with the most ratings, click its edge to
  // a neighbour (those sharing the most first) where no node is near.
  const userA = Object.keys(raters).filter((k) => k[0] === "u")
    .filter((k) => counts.similarities.some(([s, t]) => (s === k || t === k)))
    .sort((x, y) => raters[y].size - raters[x].size)[0];
  const clicked = await clickPinnedEdge(page, counts, userA, (k) => sharedCount([userA, k]));
  shown = await shownWhy(page);
  assert.deepEqual(new Set([shown.a, shown.b]), new Set([userA, clicked.other]));
  assertWhy(shown, expectedWhy(counts, counts.userItemEnds, value, shown.a, shown.b), "users from an edge");
  assert.ok(shown.count > 0);
  assert.ok(weightsOf(userA, clicked.other).includes(shown.weight), `similarity ${shown.weight} of ${weightsOf(userA, clicked.other)}`);
  assert.equal((await stats(page)).pinned, userA);
  // A click beside every node and edge closes it (past sigma's double-click
  // time, so that it is a click of its own).
  await page.waitForTimeout(400);
  await clicked.clickBeside();
  assert.equal((await shownWhy(page)).hidden, true);

  // Without values: the shared partners by name, and the page says why.
  await page.goto("about:blank");
  await open(page, join(options.work, "films-why-plain.view.html"));
  await page.fill("#search", counts.keys[itemA]);
  await page.press("#search", "Enter");
  await page.click(`#neighbours li.entry[data-node="${itemB}"]`);
  shown = await shownWhy(page);
  assertWhy(shown, expectedWhy(counts, counts.userItemEnds, () => null, itemA, itemB), "items without values");
  assert.match(shown.order, /values are not in this page \(nodeloom-export --ratings adds them\)/);
  assert.ok(shown.entries.every(([, v]) => v === "null null"));

  // A page holding every other rating edge of a document that has them
  // all: what it holds is listed, and it says that there may be more.
  const kept = counts.userItemEnds.filter((_, e) => e % 2 === 0);
  const halved = editedPage(withValues, "films-why-halved", (data) => {
    data.userItem = data.userItem.filter((_, k) => Math.floor(k / 2) % 2 === 0);
    data.userItemWeights = data.userItemWeights.filter((_, e) => e % 2 === 0);
    data.userItemInDocument = counts.userItem;
  });
  await page.goto("about:blank");
  await open(page, halved);
  await page.fill("#search", counts.keys[itemA]);
  await page.press("#search", "Enter");
  await page.click(`#neighbours li.entry[data-node="${itemB}"]`);
  shown = await shownWhy(page);
  assertWhy(shown, expectedWhy(counts, kept, (e) => value(2 * e), itemA, itemB), "items of a page holding half");
  assert.ok(shown.count < sharedCount([itemA, itemB]));
  const ofEnd = (k, name) => `item ${name}: ${kept.filter(([, i]) => i === k).length} of its ${counts.ratingsOf[k]}`;
  assert.equal(shown.embedded, `The document has ${counts.userItem.toLocaleString("en")} rating edges and the page holds ` +
    `${kept.length.toLocaleString("en")} of them (${ofEnd(itemA, "A")}; ${ofEnd(itemB, "B")}): the users listed are those ` +
    "found among the ones it holds, and there may be more.");
});

// Past the graph's share of similarity edges they are drawn on a layer of
// their own; a click on one of those opens "why" too, and the lists are the
// document's (no ratings here: by name).
const underlaid = generate("why-underlay", ["--users", "3000", "--items", "1500", "--user-edges", "45000",
  "--item-edges", "15000", "--ratings", "60000", "--seed", "11"]);
await check("why on a page whose similarity edges are too many for the graph: from an edge and from the panel", async (page) => {
  const counts = documentCounts(underlaid);
  assert.ok(counts.userUser + counts.itemItem > 50000);
  await open(page, exportPage(underlaid, "why-underlay"));
  const byRatings = (k) => counts.ratingsOf[k];
  const item = Object.keys(counts.ratingsOf).filter((k) => k[0] === "i" && counts.similarities.some(([s, t]) => s === k || t === k))
    .sort((x, y) => byRatings(y) - byRatings(x))[0];
  const clicked = await clickPinnedEdge(page, counts, item, byRatings);
  assert.match(await page.textContent("#note"), /similarity edges/);
  let shown = await shownWhy(page);
  assert.deepEqual(new Set([shown.a, shown.b]), new Set([item, clicked.other]));
  assertWhy(shown, expectedWhy(counts, counts.userItemEnds, () => null, shown.a, shown.b), "items from an underlaid edge");
  const weights = counts.similarities.filter(([s, t]) => new Set([s, t, item, clicked.other]).size === 2).map(([, , w]) => String(w));
  assert.ok(weights.includes(shown.weight), `similarity ${shown.weight} of ${weights}`);
  await page.keyboard.press("Escape");
  await page.click(`#neighbours li.entry[data-node="${clicked.other}"]`);
  shown = await shownWhy(page);
  assert.deepEqual([shown.a, shown.b], [item, clicked.other]);
  assertWhy(shown, expectedWhy(counts, counts.userItemEnds, () => null, item, clicked.other), "items from the panel");
});

const million = generate("million-ratings", ["--users", "6040", "--items", "3706", "--user-edges", "30000",
  "--item-edges", "20000", "--ratings", "1000000", "--seed", "5"]);
await check("a million user-item edges: ticking them draws only those the page says it draws", async (page) => {
  const counts = documentCounts(million);
  assert.equal(counts.userItem, 1000000);
  const first = await open(page, exportPage(million, "million-ratings"));
  assertDrawn(first, counts, false);
  assert.equal(first.userItemCapped, true);
  assert.equal(await page.isChecked("#show-user-item"), false);
  await page.check("#show-user-item");
  const now = await stats(page);
  const said = Number(/Drawing the ([\d,]+) user–item edges/.exec(now.userItemNote)[1].replace(/,/g, ""));
  assert.equal(now.drawnEdges.userItem, said);
  assert.ok(said > 0 && said <= 50000, `${said} user-item edges drawn`);
  assert.equal(await page.textContent("#note"), now.userItemNote);
  // Zoomed in, fewer nodes are in view and their edges are drawn.
  await page.evaluate(() => window.nodeloomZoom(0.1));
  await page.waitForFunction((before) => window.nodeloomStats.drawnEdges.userItem !== before, said, { timeout: 10000 });
  const zoomed = await stats(page);
  const saidZoomed = Number(/Drawing the ([\d,]+) user–item edges/.exec(zoomed.userItemNote)[1].replace(/,/g, ""));
  assert.equal(zoomed.drawnEdges.userItem, saidZoomed);
  // While the layout is refined the lines are left out, and the page says so;
  // once it stops they are drawn for the nodes' new places.
  await page.click("#refine");
  const refining = await stats(page);
  assert.equal(refining.drawnEdges.userItem, 0);
  assert.match(refining.userItemNote, /not drawn while the layout is refined/);
  await page.click("#refine");
  const stopped = await stats(page);
  const saidStopped = Number(/Drawing the ([\d,]+) user–item edges/.exec(stopped.userItemNote)[1].replace(/,/g, ""));
  assert.ok(saidStopped > 0);
  assert.equal(stopped.drawnEdges.userItem, saidStopped);
});

// Where the camera rests: the page redraws what depends on the view 250 ms
// after the camera stops.
const rest = (page) => page.waitForTimeout(600);

// Similarity edges past what the graph holds are drawn on the page's own
// layer: the strongest of those in view, all of a pinned node's, and the
// slider and the switches apply to them as to the others.
const manySimilarities = generate("many-similarities", ["--users", "3000", "--items", "1500", "--user-edges", "60000",
  "--item-edges", "15000", "--ratings", "20000", "--seed", "7"]);
await check("many similarity edges: the strongest in view are drawn, a pinned node's all, slider and switches apply", async (page) => {
  const counts = documentCounts(manySimilarities);
  const weightOf = new Map(counts.similarities.map(([s, t, w]) => [`${s} ${t}`, w]));
  const drawnEdges = () => page.evaluate(() => window.nodeloomDrawnSimilarities());
  const first = await open(page, exportPage(manySimilarities, "many-similarities"));
  assert.equal(first.drawnNodes, counts.users + counts.items);
  const atFirst = await drawnEdges();
  assert.equal(atFirst.length, first.drawnEdges.userUser + first.drawnEdges.itemItem);
  assert.equal(atFirst.length, 40000, "the first view holds every node, so the cap is reached");
  for (const [s, t, w] of atFirst) assert.equal(weightOf.get(`${s} ${t}`), w, `${s} ${t} is not the document's`);
  // The strongest: no edge left out is stronger than one drawn.
  const weakestDrawn = Math.min(...atFirst.map(([, , w]) => w));
  const stronger = counts.similarities.filter(([, , w]) => w > weakestDrawn).length;
  assert.ok(stronger <= atFirst.length, `${stronger} edges are stronger than the weakest of ${atFirst.length} drawn`);
  assert.match(await page.textContent("#note"), /Drawing 40,000 of the 75,000 shown similarity edges of the nodes in view/);

  // The slider at the median: only edges at or above it, all of them while they fit.
  const sorted = counts.similarities.map(([, , w]) => w).sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  await page.evaluate((value) => {
    const slider = document.getElementById("threshold");
    slider.step = "any";
    slider.value = String(value);
    slider.dispatchEvent(new Event("input"));
  }, median);
  const threshold = (await stats(page)).threshold;
  const passing = counts.similarities.filter(([, , w]) => w >= threshold);
  const sliding = await drawnEdges();
  assert.ok(sliding.every(([, , w]) => w >= threshold));
  assert.equal(sliding.length, Math.min(40000, passing.length));
  // Without the user-user edges, the item-item ones above the slider, all of them.
  await page.uncheck("#show-user-user");
  const itemsOnly = await drawnEdges();
  assert.equal(itemsOnly.filter(([s]) => s[0] === "u").length, 0);
  assert.equal(itemsOnly.length, passing.filter(([s]) => s[0] === "i").length);
  await page.check("#show-user-user");

  // A pinned node: every one of its edges above the slider, and its panel lists all its neighbours.
  const node = "u17";
  const own = passing.filter(([s, t]) => s === node || t === node);
  await page.fill("#search", counts.keys[node]);
  await page.click(`#search-results li >> text="${counts.keys[node]}"`);
  const pinned = await drawnEdges();
  assert.equal((await stats(page)).pinned, node);
  assert.deepEqual(pinned.map(([s, t]) => `${s} ${t}`).sort(), own.map(([s, t]) => `${s} ${t}`).sort());
  const degree = counts.similarities.filter(([s, t]) => s === node || t === node).length;
  assert.equal(await page.locator("#neighbours li.entry").count(), Math.min(degree, 200));
  await page.keyboard.press("Escape");
  await rest(page);

  // Zoomed in: each drawn edge has an end in view.
  await page.evaluate(() => window.nodeloomZoom(0.15, "i3"));
  await rest(page);
  const view = await page.locator("#graph").boundingBox();
  const zoomed = await drawnEdges();
  assert.ok(zoomed.length > 0 && zoomed.length < sliding.length, `${zoomed.length} edges drawn zoomed in`);
  const places = await page.evaluate((ends) => ends.map(([s, t]) => [window.nodeloomNodeViewport(s), window.nodeloomNodeViewport(t)]), zoomed);
  const inView = (p) => p.x >= -1 && p.y >= -1 && p.x <= view.width + 1 && p.y <= view.height + 1;
  places.forEach(([a, b], k) => assert.ok(inView(a) || inView(b), `${zoomed[k][0]} ${zoomed[k][1]} has no end in view`));
});

// Past 60,000 nodes the first view is a map of the communities: a disc a
// community of two or more, sized by its members and named as the legend
// names it, joined by the sums of the similarities between them; zooming
// in or clicking a disc draws the members, and search and the panel reach
// every node.
const communityMapDocument = generate("community-map", ["--users", "45000", "--items", "20000", "--user-edges", "90000",
  "--item-edges", "40000", "--ratings", "70000", "--groups", "12", "--seed", "11"]);
await check("community map: discs sized by members and linked by summed similarities; zoom, click, search and pin", async (page) => {
  const counts = documentCounts(communityMapDocument);
  const file = exportPage(communityMapDocument, "community-map");
  const data = pageData(file);
  const first = await open(page, file);
  const communityOf = (k) => (k[0] === "u" ? data.userCommunity : data.itemCommunity)[Number(k.slice(1))];
  const sizes = new Map();
  for (const k of Object.keys(counts.keys)) sizes.set(communityOf(k), (sizes.get(communityOf(k)) ?? 0) + 1);
  const discs = [...sizes].filter(([, n]) => n >= 2).sort((a, b) => b[1] - a[1]);
  assert.ok(first.communityMap);
  assert.equal(first.drawnNodes, 0);
  assert.equal(first.drawnDiscs, discs.length);
  // Larger communities, larger discs.
  const discSizes = await page.evaluate((cs) => cs.map(([c]) => window.nodeloomNodeSize(`c${c}`)), discs);
  for (let k = 1; k < discs.length; ++k) {
    assert.ok(discSizes[k] <= discSizes[k - 1], `community ${discs[k][0]} of ${discs[k][1]} drawn larger than one of ${discs[k - 1][1]}`);
  }
  // Each link is the sum of the similarities between its two communities.
  const sums = new Map();
  for (const [s, t, w] of counts.similarities) {
    const [a, b] = [communityOf(s), communityOf(t)].sort((x, y) => x - y);
    if (a !== b) sums.set(`${a} ${b}`, (sums.get(`${a} ${b}`) ?? 0) + w);
  }
  const links = await page.evaluate(() => window.nodeloomDiscLinks());
  assert.ok(links.length > 0);
  for (const { a, b, sum } of links) {
    const want = sums.get(`${Math.min(a, b)} ${Math.max(a, b)}`);
    assert.ok(Math.abs(sum - want) <= 1e-9 * want, `link ${a}-${b}: ${sum}, the document's ${want}`);
  }
  // The largest disc is labelled with its legend name.
  const legendName = await page.$eval(`#legend [data-community="${discs[0][0]}"]`, (line) => line.textContent.replace(/ \([\d,]+\)$/, ""));
  assert.ok((await page.evaluate(() => window.nodeloomLabels())).some((l) => l.text === legendName), `no label "${legendName}"`);

  const drawnMembers = async () => (await page.evaluate(() => window.nodeloomDrawOrder())).filter((k) => k[0] !== "c");
  const view = await page.locator("#graph").boundingBox();
  const inView = (p) => p.x >= 0 && p.y >= 0 && p.x <= view.width && p.y <= view.height;

  // A click on the largest user disc opens it: its members in view are drawn, and its disc leaves.
  const [opened] = discs.find(([c]) => c < data.communities[0]);
  await clickNode(page, `c${opened}`);
  await rest(page);
  const afterClick = await stats(page);
  assert.equal(afterClick.openedCommunity, opened);
  const shown = await drawnMembers();
  assert.ok(shown.length > 0 && shown.length <= 30000, `${shown.length} members drawn`);
  const openedMembers = Object.keys(counts.keys).filter((k) => communityOf(k) === opened);
  const openedPlaces = await page.evaluate((ks) => ks.map((k) => window.nodeloomNodeViewport(k)), openedMembers);
  const drawnSet = new Set(shown);
  const openedInView = openedMembers.filter((k, i) => inView(openedPlaces[i]));
  assert.ok(openedInView.length > 0);
  for (const k of openedInView) assert.ok(drawnSet.has(k), `${k} of the opened community is in view but not drawn`);
  assert.equal(await page.evaluate((c) => window.nodeloomNodeSize(`c${c}`), opened), null);
  assert.ok(afterClick.drawnEdges.userUser > 0, "the members' edges are drawn");

  // Fit goes back to the discs alone.
  await page.click("#fit");
  await rest(page);
  assert.equal((await stats(page)).drawnNodes, 0);
  assert.equal((await stats(page)).drawnDiscs, discs.length);

  // Zooming in draws the members in view without a click.
  await page.evaluate(() => window.nodeloomZoom(0.08, "c0"));
  await rest(page);
  const zoomed = await drawnMembers();
  assert.ok(zoomed.length > 0);
  const zoomedPlaces = await page.evaluate((ks) => ks.map((k) => window.nodeloomNodeViewport(k)), zoomed);
  zoomedPlaces.forEach((p, i) => assert.ok(inView(p), `${zoomed[i]} is drawn out of view`));

  // Search finds a node that is not drawn, and pinning it draws it with its panel.
  await page.click("#fit");
  await rest(page);
  const far = Object.keys(counts.keys).find((k) => k[0] === "i" && !k.endsWith("0") && counts.similarities.some(([s, t]) => s === k || t === k));
  const label = counts.keys[far];
  await page.fill("#search", label);
  await page.click(`#search-results li >> text="${label}"`);
  await rest(page);
  const pinned = await stats(page);
  assert.equal(pinned.pinned, far);
  assert.ok((await drawnMembers()).includes(far));
  assert.equal(await page.textContent("#node-title"), `item: ${label}`);
  const degree = counts.similarities.filter(([s, t]) => s === far || t === far).length;
  assert.equal(await page.locator("#neighbours li.entry").count(), Math.min(degree, 200));
  const ownEdges = await page.evaluate(() => window.nodeloomDrawnSimilarities());
  assert.equal(ownEdges.length, degree);
  await page.keyboard.press("Escape");
  await rest(page);
  assert.equal((await stats(page)).pinned, null);
  assert.equal((await stats(page)).drawnNodes, 0);

  // The "why" of the two items that share the most raters is the
  // document's, though the map draws few nodes: pinned through the search,
  // the other clicked among its neighbours.
  const raters = {};
  for (const [u, i] of counts.userItemEnds) (raters[i] ||= new Set()).add(u);
  const shared = ([a, b]) => [...raters[a] ?? []].filter((u) => raters[b]?.has(u)).length;
  const [itemA, itemB] = counts.similarities.filter(([a, b]) => a[0] === "i" && a !== b).sort((x, y) => shared(y) - shared(x))[0];
  assert.ok(shared([itemA, itemB]) >= 1, `items ${itemA} and ${itemB} share ${shared([itemA, itemB])} raters`);
  await page.fill("#search", counts.keys[itemA]);
  await page.click(`#search-results li >> text="${counts.keys[itemA]}"`);
  await rest(page);
  await page.click(`#neighbours li.entry[data-node="${itemB}"]`);
  const why = await shownWhy(page);
  assert.deepEqual([why.a, why.b], [itemA, itemB]);
  assertWhy(why, expectedWhy(counts, counts.userItemEnds, () => null, itemA, itemB), "on the community map");
  await page.keyboard.press("Escape");
  assert.equal((await shownWhy(page)).hidden, true);
  assert.equal((await stats(page)).pinned, itemA);
});

await browser.close();
console.log(`${passes} passed, ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
