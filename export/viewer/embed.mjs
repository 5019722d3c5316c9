// Build step: writes the C++ source that embeds the viewer page template and
// the bundled viewer script into nodeloom-export (see ../viewer_assets.h).
//
//   node embed.mjs PAGE.html BUNDLE.js NODE_MODULES OUT.cc
//
// Fails the build when the template lacks one of its markers, or when the
// script holds text that would end or disturb its <script> element. The
// licence notices of the bundled libraries are put in front of the script.
import { readFileSync, writeFileSync, existsSync, readdirSync } from "node:fs";
import { join } from "node:path";

const [pagePath, bundlePath, modulesDir, outPath] = process.argv.slice(2);
if (!outPath) {
  console.error("usage: node embed.mjs PAGE.html BUNDLE.js NODE_MODULES OUT.cc");
  process.exit(1);
}

function fail(message) {
  console.error(`embed.mjs: ${message}`);
  process.exit(1);
}

const page = readFileSync(pagePath, "utf8");
for (const marker of ["<!--nodeloom:title-->", "<!--nodeloom:data-->", "<!--nodeloom:arrays-->", "<!--nodeloom:script-->"]) {
  const count = page.split(marker).length - 1;
  if (count !== 1) fail(`${pagePath} holds ${marker} ${count} times; expected once`);
}

// The libraries whose code the bundle carries, with their licences.
const bundled = ["sigma", "graphology", "graphology-layout-forceatlas2", "graphology-utils", "events"];
let notices = "";
for (const name of bundled) {
  const dir = join(modulesDir, name);
  const licence = existsSync(dir) && readdirSync(dir).find((f) => /^licen[cs]e/i.test(f));
  if (!licence) fail(`no licence file in ${dir}`);
  const version = JSON.parse(readFileSync(join(dir, "package.json"), "utf8")).version;
  const text = readFileSync(join(dir, licence), "utf8").replaceAll("*/", "* /").trim();
  notices += `/*! ${name} ${version}\n${text}\n*/\n`;
}
const script = notices + readFileSync(bundlePath, "utf8");
for (const bad of [/<\/script/i, /<!--/]) {
  const at = script.search(bad);
  if (at >= 0) fail(`the viewer script holds ${JSON.stringify(script.slice(at, at + 12))} at ${at}`);
}

function byteArray(name, text) {
  const bytes = Buffer.from(text, "utf8");
  const lines = [];
  for (let i = 0; i < bytes.length; i += 24) {
    // As signed values, since char is signed here and narrowing is an error.
    lines.push(Array.from(bytes.subarray(i, i + 24), (b) => (b > 127 ? b - 256 : b)).join(","));
  }
  return `constexpr char ${name}[] = {\n${lines.join(",\n")}${bytes.length ? "," : ""}\n0};\n`;
}

const source = `// Generated at build time by export/viewer/embed.mjs; do not edit.
#include "export/viewer_assets.h"

namespace {
${byteArray("kPageBytes", page)}
${byteArray("kScriptBytes", script)}
}  // namespace

const std::string_view kViewerPageTemplate(kPageBytes, sizeof kPageBytes - 1);
const std::string_view kViewerScript(kScriptBytes, sizeof kScriptBytes - 1);
`;
writeFileSync(outPath, source);
