// The layout quality of a viewer page: the mean distance between the ends of
// similarity edges divided by the mean distance between random pairs of
// nodes (lower is better: similar nodes close, the picture spread out).
//
//   node layout_quality.mjs NODE_MODULES PAGE.view.html [BEFORE_ITERATIONS]
//
// Prints JSON with two figures, each over all random pairs and over random
// pairs of the same kind (users with users, items with items):
//   ours:   the positions the page carries (nodeloom-export's layout);
//   before: the layout the page ran before it carried positions, rebuilt
//           here from the same data: random start from the same seeded
//           generator, ForceAtlas2 with every edge of equal pull, with
//           inferred settings, the same iteration budget (8e6 / (nodes +
//           edges), 10 to 600) and user-item edges in the layout when there
//           were at most 50,000. The page also stopped after 1.5 s; this
//           runs all the budgeted iterations, so it is the better case;
//           BEFORE_ITERATIONS sets fewer, as a slower machine reached.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join, resolve } from "node:path";
import { decodePageData, pageDataTexts } from "../../export/viewer/src/page_data.js";

const [modules, pagePath, beforeIterations] = process.argv.slice(2);
const require = createRequire(join(resolve(modules), "noop.js"));
const Graph = require("graphology");
const forceAtlas2 = require("graphology-layout-forceatlas2");
const layoutDefaults = require("graphology-layout-forceatlas2/defaults.js");
const layoutHelpers = require("graphology-layout-forceatlas2/helpers.js");
const layoutIterate = require("graphology-layout-forceatlas2/iterate.js");

const text = readFileSync(pagePath, "utf8");
const data = decodePageData(...pageDataTexts(text));
const users = data.users.length;
const items = data.items.length;

// Node i: users 0..U-1, items U..U+I-1.
const similarityPairs = [];
for (let e = 0; e < data.userUser.length; e += 2) similarityPairs.push([data.userUser[e], data.userUser[e + 1]]);
for (let e = 0; e < data.itemItem.length; e += 2) similarityPairs.push([users + data.itemItem[e], users + data.itemItem[e + 1]]);

function seededRandom(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function quality(x, y) {
  const distance = (a, b) => Math.hypot(x[a] - x[b], y[a] - y[b]);
  let joined = 0;
  for (const [a, b] of similarityPairs) joined += distance(a, b);
  joined /= Math.max(1, similarityPairs.length);
  const random = seededRandom(7);
  const samples = 200000;
  let any = 0;
  let same = 0;
  const total = users + items;
  for (let s = 0; s < samples; ++s) {
    any += distance(Math.floor(random() * total), Math.floor(random() * total));
    const inUsers = random() * total < users;
    const [from, count] = inUsers ? [0, users] : [users, items];
    same += distance(from + Math.floor(random() * count), from + Math.floor(random() * count));
  }
  return { allPairs: +(joined / (any / samples)).toFixed(3), sameKindPairs: +(joined / (same / samples)).toFixed(3) };
}

function ours() {
  const x = [];
  const y = [];
  for (const xy of [data.userXY, data.itemXY]) {
    for (let i = 0; i < xy.length; i += 2) {
      x.push(xy[i]);
      y.push(xy[i + 1]);
    }
  }
  return quality(x, y);
}

function before() {
  const graph = new Graph({ type: "undirected", multi: true, allowSelfLoops: true });
  const random = seededRandom(20240601);
  const nodeCount = users + items;
  const radius = Math.sqrt(nodeCount) * 10;
  const addNodes = (count, prefix) => {
    for (let i = 0; i < count; ++i) {
      const angle = random() * 2 * Math.PI;
      const distance = radius * Math.sqrt(random());
      graph.addNode(prefix + i, { x: distance * Math.cos(angle), y: distance * Math.sin(angle) });
    }
  };
  addNodes(users, "u");
  addNodes(items, "i");
  const addEdges = (ends, a, b) => {
    for (let e = 0; e < ends.length; e += 2) graph.addEdge(a + ends[e], b + ends[e + 1]);
  };
  addEdges(data.userUser, "u", "u");
  addEdges(data.itemItem, "i", "i");
  if (data.userItem.length / 2 <= 50000) addEdges(data.userItem, "u", "i");
  const budgeted = Math.max(10, Math.min(600, Math.round(8e6 / Math.max(1, graph.order + graph.size))));
  const iterations = beforeIterations ? Math.min(budgeted, Number(beforeIterations)) : budgeted;
  const settings = Object.assign({}, layoutDefaults, forceAtlas2.inferSettings(graph),
    graph.order > 2000 ? { barnesHutTheta: 1.2, slowDown: 2 } : {});
  const matrices = layoutHelpers.graphToByteArrays(graph, () => 1);
  for (let i = 0; i < iterations; ++i) layoutIterate(settings, matrices.nodes, matrices.edges);
  layoutHelpers.assignLayoutChanges(graph, matrices.nodes, null);
  const x = [];
  const y = [];
  graph.forEachNode((node, attributes) => {
    x.push(attributes.x);
    y.push(attributes.y);
  });
  return { ...quality(x, y), iterations };
}

console.log(JSON.stringify({ nodes: users + items, similarityEdges: similarityPairs.length, ours: ours(), before: before() }));
