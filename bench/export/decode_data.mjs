// Times the decoding of a viewer page's embedded data in headless Chromium,
// apart from drawing: a copy of the page with its viewer script replaced by
// one that decodes the data (export/viewer/src/page_data.js) several times
// and reports, in milliseconds, the median of each step:
//   textMs     reading the two elements' text (textContent)
//   jsonMs     JSON.parse of #nodeloom-data (labels and counts)
//   nativeMs   the whole decode with the browser's Uint8Array.fromBase64
//   tableMs    the whole decode with page_data.js's own table loop (the
//              path of a browser without fromBase64)
//   atobMs     for comparison: atob in 1 MB chunks into a Uint8Array
// and the sizes of the two texts.
//
//   node decode_data.mjs NODE_MODULES PAGE.view.html [RUNS]
import { readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { launchChromium } from "../../export/tests/chromium.mjs";

const [modules, pagePath, runsText] = process.argv.slice(2);
const runs = Number(runsText || 5);
const { chromium } = createRequire(join(resolve(modules), "noop.js"))("playwright-core");
const here = dirname(fileURLToPath(import.meta.url));
const decoder = readFileSync(join(here, "..", "..", "export", "viewer", "src", "page_data.js"), "utf8")
  .replace(/^export /gm, "");

const probe = `${decoder}
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const times = { textMs: [], jsonMs: [], nativeMs: [], tableMs: [], atobMs: [] };
const fromBase64 = Uint8Array.fromBase64;
let sizes = null;
for (let run = 0; run < ${runs}; ++run) {
  let t = performance.now();
  const json = document.getElementById("nodeloom-data").textContent;
  const base64 = document.getElementById("nodeloom-arrays").textContent;
  times.textMs.push(performance.now() - t);
  sizes = { jsonChars: json.length, base64Chars: base64.length };
  t = performance.now();
  JSON.parse(json);
  times.jsonMs.push(performance.now() - t);
  t = performance.now();
  decodePageData(json, base64);
  times.nativeMs.push(performance.now() - t);
  Uint8Array.fromBase64 = undefined;
  t = performance.now();
  decodePageData(json, base64);
  times.tableMs.push(performance.now() - t);
  Uint8Array.fromBase64 = fromBase64;
  t = performance.now();
  const bytes = new Uint8Array(Math.floor(base64.length / 4) * 3);
  const chunk = 1 << 20;  // a multiple of 4
  let out = 0;
  for (let at = 0; at < base64.length; at += chunk) {
    const binary = atob(base64.slice(at, at + chunk));
    for (let i = 0; i < binary.length; ++i) bytes[out++] = binary.charCodeAt(i);
  }
  times.atobMs.push(performance.now() - t);
}
window.decodeResult = { native: typeof fromBase64 === "function", ...sizes,
  ...Object.fromEntries(Object.entries(times).map(([k, v]) => [k, Math.round(median(v))])) };
`;

const html = readFileSync(pagePath, "utf8");
const scriptAt = html.lastIndexOf("<script>");
const copy = join(dirname(resolve(pagePath)), `decode-probe-${process.pid}.html`);
writeFileSync(copy, `${html.slice(0, scriptAt)}<script>${probe}</script></body></html>\n`);
try {
  const browser = await launchChromium(chromium);
  const page = await (await browser.newContext({ offline: true })).newPage();
  await page.goto(pathToFileURL(copy).href);
  await page.waitForFunction(() => window.decodeResult, null, { timeout: 300000 });
  console.log(JSON.stringify(await page.evaluate(() => window.decodeResult)));
  await browser.close();
} finally {
  rmSync(copy, { force: true });
}
