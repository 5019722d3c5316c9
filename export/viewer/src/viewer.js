// The nodeloom viewer page: draws the graph embedded in the page with sigma
// (WebGL) over a graphology graph, at the positions nodeloom-export computed
// (each map scaled to the same size), with labels that never overlap and
// the maps' titles on a layer of their own, and wires the panel: search and
// pinning, the node panel, Fit and Escape for the camera, one map or both,
// colour and size modes with their legend, the similarity slider and edge
// switches, the bridges view, a ForceAtlas2 refinement of each map in a web
// worker, PNG export with the title and legend, and the light and dark
// themes.
//
// What it drew is exposed for tests and scripts as window.nodeloomStats and
// as data-* attributes of #stats (see publishStats).
import Graph from "graphology";
import Sigma from "sigma";
import { EdgeLineProgram, EdgeRectangleProgram, NodePointProgram } from "sigma/rendering";
import FA2Layout from "graphology-layout-forceatlas2/worker.js";
import { communityLegend, findBridges, themes } from "./analysis.js";
import { decodePageData } from "./page_data.js";
import {
  fieldCategories, fieldsOfNode, filterChoices, itemsAreFilms, kindHasField, passingValues, ratingText, readFields,
  valueNumber,
} from "./node_data.js";
import { buildPartners, nearestEdge, renderWhy, TWhyIndex } from "./why.js";

// Up to this many user-item edges are all in the graph (software WebGL slows
// to a crawl past about this number).
const kUserItemDrawAll = 50000;
// Above it, they stay out of the graph, and ticking them draws those of the
// nodes in view (and of the pinned node) on a canvas of their own, at most
// this many: in software, ticking a million of them then takes about 0.1 s
// with 50,000 drawn and 0.13 s with 100,000, but 100,000 grey lines hide the
// similarity edges under them (bench/export/page_load.mjs --tick-user-item).
const kUserItemDrawnAtMost = 50000;
// Entries the panel lists before "and N more".
const kPanelList = 200;
const kBridgesListed = 50;

const kKinds = [
  { key: "userUser", name: "user–user", stat: "user-user" },
  { key: "itemItem", name: "item–item", stat: "item-item" },
  { key: "userItem", name: "user–item", stat: "user-item" },
];

const started = performance.now();
// Every number list of the data is a typed array (see page_data.js).
const data = decodePageData(document.getElementById("nodeloom-data").textContent,
  document.getElementById("nodeloom-arrays").textContent);
const decodedMs = Math.round(performance.now() - started);
const userCount = data.users.length;
const itemCount = data.items.length;
const nodeCount = userCount + itemCount;
const userItemCount = data.userItem.length / 2;
// A page of a very large document holds only some of its user-item edges
// (each node's data.userItemPerNode to the partners with the most of them).
const userItemHeldNote = data.userItemPerNode > 0
  ? `This page holds ${userItemCount.toLocaleString("en")} of the document's ${data.userItemInDocument.toLocaleString("en")} ` +
    `user–item edges: each user's ${data.userItemPerNode} to the items with the most ratings, and each item's ${data.userItemPerNode} ` +
    "to such users."
  : "";
const capped = userItemCount > kUserItemDrawAll;
// User-item edges that far outnumber the similarities would cover them in
// grey: they start hidden then, and a tick shows them.
const kUserItemShownUpToRatio = 3;
const similarityCount = (data.userUser.length + data.itemItem.length) / 2;
const userItemAtStart = !capped && userItemCount <= kUserItemShownUpToRatio * Math.max(similarityCount, 1);

// Node keys: "u<index>" and "i<index>", the indices of the data's lists.
const keyOf = (kind, index) => (kind === "user" ? "u" : "i") + index;
const labelOf = (key) => (key[0] === "u" ? data.users : data.items)[Number(key.slice(1))];

// User-item partners of every node (why.js).
const partners = buildPartners(data.userItem, userCount, itemCount);
const nodeNumber = (key) => (key[0] === "u" ? 0 : userCount) + Number(key.slice(1));
const keyOfNumber = (n) => (n < userCount ? "u" + n : "i" + (n - userCount));
const kindOf = (key) => (key[0] === "u" ? "user" : "item");
const communityOf = (key) => (key[0] === "u" ? data.userCommunity : data.itemCommunity)[Number(key.slice(1))];
const communityOfNumber = (n) => (n < userCount ? data.userCommunity[n] : data.itemCommunity[n - userCount]);

// Past this many similarity edges, they stay out of the graph as rating
// edges do: with 1.2 million of them in it, the page took 11 s to build its
// graph and sigma 7 s more to its first frame, and every slider move,
// search or colour change ran sigma's reducers over all of them again. They are drawn on the underlay instead, strongest first,
// those of the nodes in view (or all of the pinned or hovered node's), at
// most kSimilarityDrawnAtMost.
const kSimilarityInGraphAtMost = 50000;
const kSimilarityDrawnAtMost = 40000;
const similarities = buildSimilarities();
// Past this many nodes, the first view is a map of the communities, and
// only the members in view (or those of an opened community) are in the
// graph, at most kMembersDrawnAtMost: sigma's reducers run over every node
// in the graph on each change.
const kCommunityMapFrom = 60000;
const kMembersDrawnAtMost = 30000;
const communityMap = nodeCount > kCommunityMapFrom;
const similarityCapped = communityMap || similarities.count > kSimilarityInGraphAtMost;

// Both kinds of similarity edges as one list over node numbers: edge s is
// user-user edge s below userUserCount, else item-item edge s -
// userUserCount. Weights are as the data gives them, and each node's edges
// are compressed rows.
function buildSimilarities() {
  const userUserCount = data.userUser.length / 2;
  const count = userUserCount + data.itemItem.length / 2;
  const a = new Uint32Array(count);
  const b = new Uint32Array(count);
  const weight = new Float64Array(count);
  for (let s = 0; s < userUserCount; ++s) {
    a[s] = data.userUser[2 * s];
    b[s] = data.userUser[2 * s + 1];
    weight[s] = data.userUserWeights[s];
  }
  for (let s = userUserCount; s < count; ++s) {
    const e = s - userUserCount;
    a[s] = userCount + data.itemItem[2 * e];
    b[s] = userCount + data.itemItem[2 * e + 1];
    weight[s] = data.itemItemWeights[e];
  }
  const offsets = new Uint32Array(nodeCount + 1);
  for (let s = 0; s < count; ++s) {
    offsets[a[s] + 1] += 1;
    offsets[b[s] + 1] += 1;
  }
  for (let n = 0; n < nodeCount; ++n) offsets[n + 1] += offsets[n];
  const fill = offsets.slice(0, nodeCount);
  const edges = new Uint32Array(offsets[nodeCount]);
  for (let s = 0; s < count; ++s) {
    edges[fill[a[s]]++] = s;
    edges[fill[b[s]]++] = s;
  }
  return { count, userUserCount, a, b, weight, offsets, edges };
}
const similarityKind = (s) => (s < similarities.userUserCount ? "userUser" : "itemItem");
// Calls visit(other, s) for each similarity edge s of node number n.
function forEachSimilarity(n, visit) {
  const { a, b, offsets, edges } = similarities;
  for (let p = offsets[n]; p < offsets[n + 1]; ++p) {
    const s = edges[p];
    visit(a[s] === n ? b[s] : a[s], s);
  }
}
// What two users (or two items) share through the rating edges, for "why".
const whyIndex = new TWhyIndex({ userItem: data.userItem, userCount, itemCount, partners, values: data.userItemWeights });

// Each map (a kind's nodes with a similarity edge) is scaled into a square
// of side kMapSide, users' left and items' right, so both take the same share
// of the screen whatever their node counts. The export lays each map out at
// a side that grows with the square root of its nodes, which left a map of
// a tenth of the other's nodes a thumbnail beside it.
const kMapSide = 1000;
const kMapGap = 0.15 * kMapSide;
function mapTransforms() {
  const inMap = [new Uint8Array(userCount), new Uint8Array(itemCount)];
  for (const [ends, kind] of [[data.userUser, 0], [data.itemItem, 1]]) {
    for (const end of ends) inMap[kind][end] = 1;
  }
  const box = (xy, members) => {
    const b = { minX: Infinity, maxX: -Infinity, minY: Infinity, maxY: -Infinity };
    for (let i = 0; i < xy.length / 2; ++i) {
      if (members && !members[i]) continue;
      b.minX = Math.min(b.minX, xy[2 * i]);
      b.maxX = Math.max(b.maxX, xy[2 * i]);
      b.minY = Math.min(b.minY, xy[2 * i + 1]);
      b.maxY = Math.max(b.maxY, xy[2 * i + 1]);
    }
    return b;
  };
  return [data.userXY, data.itemXY].map((xy, kind) => {
    let b = box(xy, inMap[kind]);
    // A kind without similarity edges is scaled by all its nodes.
    if (!(b.minX <= b.maxX)) b = box(xy, null);
    if (!(b.minX <= b.maxX)) b = { minX: 0, maxX: 0, minY: 0, maxY: 0 };
    const extent = Math.max(b.maxX - b.minX, b.maxY - b.minY);
    const scale = extent > 0 ? kMapSide / extent : 1;
    const left = kind * (kMapSide + kMapGap) + (kMapSide - (b.maxX - b.minX) * scale) / 2;
    const top = (kMapSide - (b.maxY - b.minY) * scale) / 2;
    return { box: b, scale, x: (x) => left + (x - b.minX) * scale, y: (y) => top + (y - b.minY) * scale };
  });
}
const transforms = mapTransforms();
// The transform of a node: that of the map whose columns it lies in (a node
// without similarity edges is placed among the nodes it rated or was rated
// by, in the other kind's map), else its own kind's.
function transformAt(x, kind) {
  const gap = (t) => (x < t.box.minX ? t.box.minX - x : x > t.box.maxX ? x - t.box.maxX : 0);
  const [own, other] = [transforms[kind], transforms[1 - kind]];
  return gap(other) < gap(own) ? other : own;
}

// Every node's place in the graph's coordinates, by node number (the graph's
// own attributes are those of the nodes it holds; refinement moves both).
function placeNodes() {
  const x = new Float64Array(nodeCount);
  const y = new Float64Array(nodeCount);
  for (const [xy, kind, from] of [[data.userXY, 0, 0], [data.itemXY, 1, userCount]]) {
    for (let i = 0; i < xy.length / 2; ++i) {
      const t = transformAt(xy[2 * i], kind);
      x[from + i] = t.x(xy[2 * i]);
      y[from + i] = -t.y(xy[2 * i + 1]);
    }
  }
  return { x, y };
}
const place = placeNodes();

function buildGraph() {
  const graph = new Graph({ type: "undirected", multi: true, allowSelfLoops: true });
  if (communityMap) {
    addDiscs(graph);
    return graph;
  }
  const addNodes = (labels, communities, kind, from) => {
    labels.forEach((label, i) => {
      graph.addNode(keyOf(kind, i), {
        label, kind, community: communities[i], x: place.x[from + i], y: place.y[from + i], size: 1,
      });
    });
  };
  addNodes(data.users, data.userCommunity, "user", 0);
  addNodes(data.items, data.itemCommunity, "item", userCount);
  if (!similarityCapped) {
    const { a, b, weight } = similarities;
    for (let s = 0; s < similarities.count; ++s) {
      const kind = similarityKind(s);
      const key = kind === "userUser" ? `userUser${s}` : `itemItem${s - similarities.userUserCount}`;
      graph.addEdgeWithKey(key, keyOfNumber(a[s]), keyOfNumber(b[s]),
        { kind, weight: weight[s] });
    }
  }
  if (!capped) {
    for (let e = 0; e < userItemCount; ++e) addUserItemEdge(graph, e);
  }
  return graph;
}

function addUserItemEdge(graph, e) {
  graph.addEdgeWithKey(`ui${e}`, "u" + data.userItem[2 * e], "i" + data.userItem[2 * e + 1], { kind: "userItem" });
}


// Similarity degree, user-item degree and strength (sum of similarities),
// by node number; degree[key] reads them as an object. (An object of
// 288,000 keys took most of a second to build.)
function buildDegrees() {
  const similarity = new Uint32Array(nodeCount);
  const userItem = new Uint32Array(nodeCount);
  const strength = new Float64Array(nodeCount);
  for (let n = 0; n < nodeCount; ++n) {
    similarity[n] = similarities.offsets[n + 1] - similarities.offsets[n];
    // The document's count, which the page's edges fall short of when it holds only some.
    userItem[n] = n < userCount ? data.userRatingsInDocument[n] : data.itemRatingsInDocument[n - userCount];
  }
  const { a, b, weight } = similarities;
  for (let s = 0; s < similarities.count; ++s) {
    if (!Number.isFinite(weight[s])) continue;
    strength[a[s]] += Math.max(0, weight[s]);
    strength[b[s]] += Math.max(0, weight[s]);
  }
  return { similarity, userItem, strength };
}
const degrees = buildDegrees();
const degree = new Proxy({}, {
  get: (target, key) => {
    const n = nodeNumber(key);
    return { similarity: degrees.similarity[n], userItem: degrees.userItem[n], strength: degrees.strength[n] };
  },
});

// ----- the community map

// Disc "c<community>" stands for a community of two or more members, at the
// mean place of its members and sized by their number; links join two
// discs with the sum of the similarities between their members (the
// kLinksPerDisc strongest of each disc). Members join the graph when the camera rests on
// few enough of them (syncMembers), and their discs leave it.
const kLinksPerDisc = 5;
// The zoom a pin goes to on the map, near enough for its members to be drawn.
const kPinnedRatio = 0.05;
const isDisc = (key) => key[0] === "c";
const discCommunity = (key) => Number(key.slice(1));

function buildDiscs() {
  const total = data.communities[0] + data.communities[1];
  const count = new Uint32Array(total);
  const x = new Float64Array(total);
  const y = new Float64Array(total);
  const box = { minX: new Float64Array(total).fill(Infinity), maxX: new Float64Array(total).fill(-Infinity),
    minY: new Float64Array(total).fill(Infinity), maxY: new Float64Array(total).fill(-Infinity) };
  for (let n = 0; n < nodeCount; ++n) {
    const c = communityOfNumber(n);
    count[c] += 1;
    x[c] += place.x[n];
    y[c] += place.y[n];
    box.minX[c] = Math.min(box.minX[c], place.x[n]);
    box.maxX[c] = Math.max(box.maxX[c], place.x[n]);
    box.minY[c] = Math.min(box.minY[c], place.y[n]);
    box.maxY[c] = Math.max(box.maxY[c], place.y[n]);
  }
  const largest = count.reduce((m, v) => Math.max(m, v), 1);
  const size = new Float64Array(total);
  for (let c = 0; c < total; ++c) {
    x[c] /= count[c] || 1;
    y[c] /= count[c] || 1;
    size[c] = 3 + 22 * Math.sqrt(count[c] / largest);
  }
  // The export summed the similarities between communities.
  const links = [];
  for (let k = 0; k < data.communityLinkWeights.length; ++k) {
    const [a, b] = [data.communityLinks[2 * k], data.communityLinks[2 * k + 1]];
    if (count[a] >= 2 && count[b] >= 2) links.push({ a, b, sum: data.communityLinkWeights[k] });
  }
  links.sort((p, q) => q.sum - p.sum);
  // Each disc's kLinksPerDisc strongest links: all of them joined nearly
  // every pair of a hundred discs in one hairball.
  const perDisc = new Uint32Array(total);
  const strongest = links.filter(({ a, b }) => {
    const keep = perDisc[a] < kLinksPerDisc || perDisc[b] < kLinksPerDisc;
    if (keep) {
      perDisc[a] += 1;
      perDisc[b] += 1;
    }
    return keep;
  });
  return { total, count, x, y, box, size, links: strongest };
}

function addDiscs(graph) {
  for (let c = 0; c < discs.total; ++c) {
    if (discs.count[c] < 2) continue;
    graph.addNode("c" + c, {
      label: communityName(c), kind: c < data.communities[0] ? "user" : "item", community: c,
      x: discs.x[c], y: discs.y[c], size: discs.size[c],
    });
  }
  const strongest = [0, 1].map((kind) => discs.links.find(({ a }) => (a < data.communities[0] ? 0 : 1) === kind)?.sum ?? 1);
  discs.links.forEach(({ a, b, sum }, k) => {
    graph.addEdgeWithKey(`link${k}`, "c" + a, "c" + b, {
      kind: "communityLink", of: a < data.communities[0] ? "userUser" : "itemItem", weight: sum,
      size: 0.5 + 2.5 * Math.sqrt(sum / strongest[a < data.communities[0] ? 0 : 1]),
    });
  });
}

// The members in the graph (a flag per node number), how many of each
// community (whose disc then leaves the view), the community opened by a
// click on its disc, and the nodes drawn whatever the camera (the pinned
// node and its neighbours).
const members = { drawn: new Uint8Array(communityMap ? nodeCount : 0), perCommunity: new Map(), opened: null, extras: new Set() };

function discHidden(node) {
  const c = discCommunity(node);
  const kind = c < data.communities[0] ? "user" : "item";
  return (state.showKind !== "both" && state.showKind !== kind) || members.perCommunity.has(c);
}

// The graph coordinates the view shows.
function viewBox() {
  const { width, height } = renderer.getDimensions();
  const corner1 = renderer.viewportToGraph({ x: 0, y: 0 });
  const corner2 = renderer.viewportToGraph({ x: width, y: height });
  return { x1: Math.min(corner1.x, corner2.x), x2: Math.max(corner1.x, corner2.x),
    y1: Math.min(corner1.y, corner2.y), y2: Math.max(corner1.y, corner2.y) };
}

// Puts in the graph the members the view shows, if they are at most
// kMembersDrawnAtMost (else those of the opened community, nearest the
// view's centre first), and the extras; takes out the rest. Returns whether
// the graph changed.
function syncMembers() {
  const wanted = new Uint8Array(nodeCount);
  const { x1, x2, y1, y2 } = viewBox();
  const from = state.showKind === "item" ? userCount : 0;
  const to = state.showKind === "user" ? userCount : nodeCount;
  const seen = [];
  for (let n = from; n < to; ++n) {
    if (place.x[n] >= x1 && place.x[n] <= x2 && place.y[n] >= y1 && place.y[n] <= y2) seen.push(n);
  }
  let chosen = seen.length <= kMembersDrawnAtMost ? seen : [];
  if (chosen.length === 0 && members.opened !== null) {
    chosen = seen.filter((n) => communityOfNumber(n) === members.opened);
    if (chosen.length > kMembersDrawnAtMost) {
      const [cx, cy] = [(x1 + x2) / 2, (y1 + y2) / 2];
      const distance = (n) => (place.x[n] - cx) ** 2 + (place.y[n] - cy) ** 2;
      chosen = chosen.sort((a, b) => distance(a) - distance(b)).slice(0, kMembersDrawnAtMost);
    }
  }
  for (const n of chosen) wanted[n] = 1;
  for (const key of members.extras) wanted[nodeNumber(key)] = 1;
  let changed = false;
  for (let n = 0; n < nodeCount && !changed; ++n) changed = wanted[n] !== members.drawn[n];
  if (!changed) return false;
  // A new graph handed to sigma at once: adding and dropping nodes one at a
  // time, sigma indexes the whole graph again after each drop.
  const next = new Graph({ type: "undirected", multi: true, allowSelfLoops: true });
  addDiscs(next);
  members.perCommunity = new Map();
  for (let n = 0; n < nodeCount; ++n) {
    if (!wanted[n]) continue;
    const key = keyOfNumber(n);
    const c = communityOfNumber(n);
    next.addNode(key, { label: labelOf(key), kind: kindOf(key), community: c, x: place.x[n], y: place.y[n], size: 1 });
    members.perCommunity.set(c, (members.perCommunity.get(c) ?? 0) + 1);
  }
  members.drawn = wanted;
  // A hovered disc whose members came in is hidden now: the pointer is over them.
  if (state.hovered && (!next.hasNode(state.hovered) || (isDisc(state.hovered) && discHidden(state.hovered)))) {
    state.hovered = null;
    if (!state.pinned) state.focus = null;
  }
  graph = next;
  renderer.setGraph(graph);
  bySize = null;
  return true;
}

// A pinned node is drawn with its neighbours wherever the camera is.
function drawWithNeighbours(node) {
  members.extras = new Set([node]);
  forEachSimilarity(nodeNumber(node), (other) => members.extras.add(keyOfNumber(other)));
  syncMembers();
}

// A click on a disc opens its community: the camera frames the members,
// which then join the graph.
function openCommunity(c) {
  members.opened = c;
  const camera = renderer.getCamera();
  const a = renderer.graphToViewport({ x: discs.box.minX[c], y: discs.box.minY[c] });
  const b = renderer.graphToViewport({ x: discs.box.maxX[c], y: discs.box.maxY[c] });
  const { width, height } = renderer.getDimensions();
  const share = Math.max(Math.abs(b.x - a.x) / width, Math.abs(b.y - a.y) / height, 1e-3);
  const centre = renderer.viewportToFramedGraph({ x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 });
  camera.animate({ x: centre.x, y: centre.y, ratio: camera.ratio * share * 1.15 }, { duration: kCameraMs });
}

const legendGroups = communityLegend(nodeCount, keyOfNumber, communityOfNumber, labelOf, degrees, data.communities);
// The node data's fields (node_data.js), and whether the ratings' values came with the page.
const nodeFields = readFields(data);
const ratingsKnown = data.userItemWeights !== undefined;
const discs = communityMap ? buildDiscs() : null;
// (Replaced as a whole when the community map's members change.)
let graph = buildGraph();
const builtMs = Math.round(performance.now() - started);
// Found when the bridges view is first asked for, not before the first frame.
let bridgesFound = null;
const bridges = () => (bridgesFound ??= findBridges(nodeCount, keyOfNumber, communityOfNumber, forEachSimilarity));
const analysedMs = Math.round(performance.now() - started);

let [minWeight, maxWeight] = [Infinity, -Infinity];
for (const w of similarities.weight) {
  if (!Number.isFinite(w)) continue;
  minWeight = Math.min(minWeight, w);
  maxWeight = Math.max(maxWeight, w);
}
if (minWeight > maxWeight) [minWeight, maxWeight] = [0, 1];

const systemDark = window.matchMedia?.("(prefers-color-scheme: dark)").matches ?? true;
const state = {
  theme: systemDark ? "dark" : "light",
  colourBy: data.communities[0] + data.communities[1] > 0 ? "community" : "kind",
  sizeBy: "degree",
  hovered: null,        // the node under the pointer
  pinned: null,         // the node whose panel is open
  focus: null,          // the pinned (or else hovered) node's neighbours
  community: null,      // the community picked in the legend, lit while no node is pinned or hovered
  show: { userUser: true, itemItem: true, userItem: userItemAtStart },
  threshold: minWeight, // similarity edges below it are hidden
  hideIsolated: false,  // hide nodes without a visible edge
  showBridges: false,
  withVisibleEdge: null,  // nodes with a visible edge, when hideIsolated
  showKind: "both",     // the maps shown: "both", "user" or "item"
  fieldColouring: null, // colouring by a node-data field: { field, categories, categoryOfValue }
  filter: null,         // a node-data filter: { field, choice, name, passes, kinds }
  cameraBeforePin: null,  // the camera when the first of a run of pins began
  why: null,            // the pair { a, b } whose "why" is open
};
const theme = () => themes[state.theme];

function nodeSize(node) {
  if (isDisc(node)) return discs.size[discCommunity(node)];
  const base = nodeCount > 2000 ? 1.5 : nodeCount > 200 ? 3 : 5;
  const value = state.sizeBy === "degree" ? degree[node].similarity + degree[node].userItem : degree[node].userItem;
  return base + Math.log2(1 + value) * (nodeCount > 2000 ? 0.35 : 0.7);
}

function nodeColour(node, attributes) {
  if (state.colourBy === "kind") return attributes.kind === "user" ? theme().user : theme().item;
  // A disc holds many values of a field: it keeps the theme's "other".
  if (state.fieldColouring) return isDisc(node) ? theme().other : fieldColour(node);
  return legendGroups.colourOf(attributes.community, theme());
}

// A similarity that is not a finite number (the export's reader accepts
// none, but the data could carry one) passes every threshold.
function similarityVisible(attributes) {
  return state.show[attributes.kind] && (!Number.isFinite(attributes.weight) || attributes.weight >= state.threshold);
}

// Which maps are shown decides first: a hidden map's edges are hidden, and
// user-item edges need both maps.
function kindShown(kind) {
  if (state.showKind === "both") return true;
  return kind === (state.showKind === "user" ? "userUser" : "itemItem");
}

function edgeVisible(edge, attributes) {
  if (attributes.kind === "communityLink") return state.show[attributes.of] && kindShown(attributes.of);
  if (!kindShown(attributes.kind)) return false;
  if (attributes.kind === "userItem") {
    if (state.pinned && graph.hasExtremity(edge, state.pinned)) return true;
    return state.show.userItem;
  }
  return similarityVisible(attributes);
}

function nodeHidden(node) {
  if (isDisc(node)) return discHidden(node);
  if (state.showKind !== "both" && (node[0] === "u") !== (state.showKind === "user")) return true;
  if (state.filter && node !== state.pinned && filteredOut(node)) return true;
  return state.hideIsolated && node !== state.pinned && !state.withVisibleEdge.has(node);
}

function recomputeVisibleNodes() {
  if (!state.hideIsolated) {
    state.withVisibleEdge = null;
    return;
  }
  const visible = new Set();
  graph.forEachEdge((edge, attributes, source, target) => {
    if (edgeVisible(edge, attributes)) {
      visible.add(source);
      visible.add(target);
    }
  });
  if (similarityCapped) {
    for (let s = 0; s < similarities.count; ++s) {
      if (!similarityShown(s)) continue;
      visible.add(keyOfNumber(similarities.a[s]));
      visible.add(keyOfNumber(similarities.b[s]));
    }
  }
  state.withVisibleEdge = visible;
}

// Whether similarity edge s passes the switches, the shown maps and the
// slider (as similarityVisible has it for the graph's edges).
function similarityShown(s) {
  const kind = similarityKind(s);
  const w = similarities.weight[s];
  return state.show[kind] && kindShown(kind) && (!Number.isFinite(w) || w >= state.threshold);
}

// Similarity edges kept out of the graph: those drawn on the underlay, as
// edge numbers by kind. With a node pinned or hovered, all its shown edges;
// with a community picked, the shown edges with an end in it; else the
// shown edges with an end in view. Of more than kSimilarityDrawnAtMost, the
// strongest are kept (a histogram of their weights gives the cut, so the
// pass stays linear).
let similarityDrawn = { userUser: new Uint32Array(0), itemItem: new Uint32Array(0), complete: true, wanted: 0 };
function selectSimilarityEdges() {
  if (!similarityCapped) return;
  const { a, b, weight, count } = similarities;
  const picked = [];
  const centre = state.pinned || state.hovered;
  const hidden = (n) => nodeHidden(keyOfNumber(n));
  if (centre && isDisc(centre)) {
    // A disc's ties are the links in the graph.
  } else if (centre) {
    forEachSimilarity(nodeNumber(centre), (other, s) => {
      if (similarityShown(s) && !hidden(other)) picked.push(s);
    });
  } else if (!cameraMoving && !refining) {
    const inView = nodesInView();
    const community = state.community;
    for (let s = 0; s < count; ++s) {
      if (!(inView[a[s]] || inView[b[s]]) || !similarityShown(s)) continue;
      if (community !== null && communityOfNumber(a[s]) !== community && communityOfNumber(b[s]) !== community) continue;
      if (state.hideIsolated && (hidden(a[s]) || hidden(b[s]))) continue;
      picked.push(s);
    }
  }
  const wanted = picked.length;
  let kept = picked;
  if (picked.length > kSimilarityDrawnAtMost) {
    const kBins = 1024;
    const finite = picked.map((s) => weight[s]).filter(Number.isFinite);
    const low = finite.reduce((m, w) => Math.min(m, w), Infinity);
    const high = finite.reduce((m, w) => Math.max(m, w), -Infinity);
    const span = high > low ? high - low : 1;
    const bin = (w) => (!Number.isFinite(w) ? kBins : Math.min(kBins - 1, Math.floor(((w - low) / span) * kBins)));
    const counts = new Uint32Array(kBins + 1);
    for (const s of picked) counts[bin(weight[s])] += 1;
    // The lowest bin kept whole, and how many of the one below it fit.
    let taken = 0;
    let cut = kBins;
    while (cut >= 0 && taken + counts[cut] <= kSimilarityDrawnAtMost) taken += counts[cut--];
    let room = kSimilarityDrawnAtMost - taken;
    kept = [];
    for (const s of picked) {
      const at = bin(weight[s]);
      if (at > cut) kept.push(s);
      else if (at === cut && room > 0) {
        kept.push(s);
        room -= 1;
      }
    }
  }
  const byKind = { userUser: [], itemItem: [] };
  for (const s of kept) byKind[similarityKind(s)].push(s);
  similarityDrawn = {
    userUser: Uint32Array.from(byKind.userUser), itemItem: Uint32Array.from(byKind.itemItem),
    complete: kept.length === wanted, wanted,
  };
}

// What the underlay draws of the similarity edges kept out of the graph.
function similarityNote() {
  if (!similarityCapped) return "";
  const total = similarities.count.toLocaleString("en");
  const drawn = (similarityDrawn.userUser.length + similarityDrawn.itemItem.length).toLocaleString("en");
  if (state.pinned || state.hovered) return `Drawing the ${drawn} shown similarity edges of the node, of ${total}.`;
  return `Drawing ${drawn} of the ${similarityDrawn.wanted.toLocaleString("en")} shown similarity edges of the nodes in view` +
    (similarityDrawn.complete ? "" : ` (the strongest, at most ${kSimilarityDrawnAtMost.toLocaleString("en")}; zoom in for the rest)`) +
    `; ${total} in all.`;
}

// A flag per node number: its place lies in the view.
function nodesInView() {
  const { width, height } = renderer.getDimensions();
  const corner1 = renderer.viewportToGraph({ x: 0, y: 0 });
  const corner2 = renderer.viewportToGraph({ x: width, y: height });
  const [x1, x2] = [Math.min(corner1.x, corner2.x), Math.max(corner1.x, corner2.x)];
  const [y1, y2] = [Math.min(corner1.y, corner2.y), Math.max(corner1.y, corner2.y)];
  const inView = new Uint8Array(nodeCount);
  for (let n = 0; n < nodeCount; ++n) {
    const x = place.x[n];
    const y = place.y[n];
    inView[n] = x >= x1 && x <= x2 && y >= y1 && y <= y2 && (!communityMap || members.drawn[n]) ? 1 : 0;
  }
  return inView;
}

// The ring round a hovered, pinned or bridging node; its label is drawn with
// the others (see drawLabels), so that it too keeps clear of them.
function drawHover(context, node) {
  context.strokeStyle = theme().ring;
  context.lineWidth = 2;
  context.beginPath();
  context.arc(node.x, node.y, node.size + 3, 0, Math.PI * 2);
  context.stroke();
}

const container = document.getElementById("graph");
const renderer = new Sigma(graph, container, {
  renderEdgeLabels: false,
  // Labels are drawn by drawLabels on a layer of their own.
  renderLabels: false,
  labelColor: { color: theme().text },
  labelFont: "system-ui, sans-serif",
  // The pinned node and its neighbours are drawn over the dimmed rest.
  zIndex: true,
  hideEdgesOnMove: graph.size > 100000,
  // Thin lines cost far less to draw than sigma's default quads, which
  // matters once tens of thousands of edges are on screen.
  defaultEdgeType: graph.size + (capped ? kUserItemDrawAll : 0) > 5000 ? "thin" : "wide",
  edgeProgramClasses: { thin: EdgeLineProgram, wide: EdgeRectangleProgram },
  // Nodes as points, one vertex each. sigma's default circles are instanced
  // triangles, which software WebGL draws an instance at a time: with 10,000
  // nodes every redraw (a zoom, a toggle) held the tab for 0.4 to 0.9 s, and
  // as points for under 0.1 s.
  nodeProgramClasses: { circle: NodePointProgram },
  defaultDrawNodeHover: drawHover,
  nodeReducer(node, attributes) {
    const result = { ...attributes, size: nodeSize(node), color: nodeColour(node, attributes), zIndex: 0 };
    if (nodeHidden(node)) {
      result.hidden = true;
      return result;
    }
    const centre = state.pinned || state.hovered;
    if (centre && node !== centre && !state.focus.has(node)) {
      result.color = theme().dimmed;
      result.label = "";
    } else if (centre) {
      result.forceLabel = true;
      result.zIndex = node === centre ? 2 : 1;
    } else if (state.community !== null && attributes.community !== state.community) {
      result.color = theme().dimmed;
      result.label = "";
    } else if (state.community !== null && result.color === theme().other) {
      // A picked community without a colour of its own stands out in the
      // text's colour among the dimmed rest.
      result.color = theme().ring;
    }
    if (node === state.pinned || (state.showBridges && bridges().communities.has(node))) {
      result.highlighted = true;
    }
    return result;
  },
  edgeReducer(edge, attributes) {
    if (!edgeVisible(edge, attributes)) return { ...attributes, hidden: true };
    const centre = state.pinned || state.hovered;
    if (centre && !graph.hasExtremity(edge, centre)) return { ...attributes, hidden: true };
    if (!centre && state.community !== null && !touchesCommunity(edge, state.community)) return { ...attributes, hidden: true };
    if (attributes.kind === "communityLink") {
      return { ...attributes, color: theme()[attributes.of], size: attributes.size, zIndex: centre ? 1 : 0 };
    }
    return { ...attributes, color: theme()[attributes.kind], size: attributes.kind === "userItem" ? 0.5 : 1,
      zIndex: centre ? 1 : 0 };
  },
});

// ----- labels and the maps' titles, on a layer above sigma's

const kLabelSize = 13;
const kLabelFont = `${kLabelSize}px system-ui, sans-serif`;
const kTitleFont = "600 15px system-ui, sans-serif";
// Labels drawn at most in a frame, and the smallest drawn node size (px)
// that gets one unless it is the pinned or hovered node or a neighbour.
const kLabelsAtMost = 300;
const kLabelledSize = 4;
// The collision grid's cells, in pixels.
const kLabelCell = 64;

const labelLayer = document.createElement("canvas");
labelLayer.id = "label-layer";
labelLayer.style.cssText = "position:absolute;inset:0;width:100%;height:100%;pointer-events:none";
container.append(labelLayer);
const measure = labelLayer.getContext("2d");
const labelWidths = new Map();
function labelWidth(node, text) {
  let width = labelWidths.get(node);
  if (width === undefined) {
    measure.font = kLabelFont;
    width = Math.ceil(measure.measureText(text).width);
    labelWidths.set(node, width);
  }
  return width;
}

// Boxes already taken in this frame, by the cells of a grid they cover.
class TLabelGrid {
  constructor() { this.cells = new Map(); }
  *cellsOf(box) {
    for (let cx = Math.floor(box.x / kLabelCell); cx <= Math.floor((box.x + box.width) / kLabelCell); ++cx) {
      for (let cy = Math.floor(box.y / kLabelCell); cy <= Math.floor((box.y + box.height) / kLabelCell); ++cy) {
        yield cx * 65536 + cy;
      }
    }
  }
  free(box) {
    for (const cell of this.cellsOf(box)) {
      for (const other of this.cells.get(cell) ?? []) {
        if (box.x < other.x + other.width && other.x < box.x + box.width &&
            box.y < other.y + other.height && other.y < box.y + box.height) return false;
      }
    }
    return true;
  }
  take(box) {
    for (const cell of this.cellsOf(box)) {
      if (!this.cells.has(cell)) this.cells.set(cell, []);
      this.cells.get(cell).push(box);
    }
  }
}

// The graph's nodes by drawn size, largest first (ties in the graph's
// order): the order in which labels claim their place, with each node's key,
// attributes (the graph's own object, which refinement updates in place)
// and size. Made again when the sizes change.
let bySize = null;
function nodesBySize() {
  if (bySize) return bySize;
  const keys = graph.nodes();
  const size = Float64Array.from(keys, nodeSize);
  const order = Uint32Array.from(keys.keys()).sort((a, b) => size[b] - size[a] || a - b);
  bySize = { keys, attributes: keys.map((key) => graph.getNodeAttributes(key)), size, order };
  return bySize;
}

// Each map's title and the region of the graph it heads (graph coordinates
// of its nodes with a similarity edge, where refinement keeps them): the
// box that mapTransforms scaled, as placed in the graph.
const mapRegions = [["user", "Users", userCount], ["item", itemsAreFilms(nodeFields) ? "Films" : "Items", itemCount]].map(([kind, name, count], k) => {
  const { box, x, y } = transforms[k];
  const region = count > 0 ? { minX: x(box.minX), maxX: x(box.maxX), minY: -y(box.maxY), maxY: -y(box.minY) }
    : { minX: Infinity, maxX: -Infinity, minY: Infinity, maxY: -Infinity };
  return { kind, title: `${name} (${count.toLocaleString("en")})`, region };
});

// Where the titles of the shown maps go: centred above each map, kept in
// the view while any of the map is in it.
function titleBoxes(width, height) {
  const boxes = [];
  measure.font = kTitleFont;
  for (const { kind, title, region } of mapRegions) {
    if (!(region.minX <= region.maxX) || (state.showKind !== "both" && state.showKind !== kind)) continue;
    const a = renderer.graphToViewport({ x: region.minX, y: region.maxY });
    const b = renderer.graphToViewport({ x: region.maxX, y: region.minY });
    const [left, right] = [Math.min(a.x, b.x), Math.max(a.x, b.x)];
    if (right < 0 || left > width || Math.max(a.y, b.y) < 0) continue;
    const w = Math.ceil(measure.measureText(title).width) + 8;
    const h = 20;
    const x = Math.min(Math.max((left + right) / 2 - w / 2, 2), width - w - 2);
    const y = Math.min(Math.max(Math.min(a.y, b.y) - h - 6, 2), height - h - 2);
    boxes.push({ node: null, kind, text: title, x, y, width: w, height: h });
  }
  return boxes;
}

// Labels that never overlap: the maps' titles first, then the hovered and
// the pinned node and the pinned (or hovered) node's neighbours, largest
// first, each trying places round its node until one is free; then every
// other labelled node, largest first, to the right of its node or else to
// its left. Every box is kept inside the view. What was drawn is kept for
// tests in drawnLabels.
let drawnLabels = [];
function drawLabels() {
  const { width, height } = renderer.getDimensions();
  const ratio = window.devicePixelRatio || 1;
  if (labelLayer.width !== Math.round(width * ratio) || labelLayer.height !== Math.round(height * ratio)) {
    labelLayer.width = Math.round(width * ratio);
    labelLayer.height = Math.round(height * ratio);
  }
  const context = labelLayer.getContext("2d");
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  context.clearRect(0, 0, width, height);
  const grid = new TLabelGrid();
  const placed = titleBoxes(width, height);
  for (const box of placed) grid.take(box);

  const height1 = kLabelSize + 4;
  // Tries the places round the node drawn at `at` with radius r.
  const tryPlace = (node, label, at, r, priority) => {
    if (at.x < -r || at.x > width + r || at.y < -r || at.y > height + r) return;
    // Measuring text is the costly part, so a label is first tried with a
    // guess of its width (0.45 em a character) and given up when neither
    // side has room for that; a wrong guess can only leave out a label
    // that would have fitted, never let two overlap, as the boxes kept are
    // those of the measured widths.
    if (!priority && !labelWidths.has(node)) {
      const guess = Math.min(0.45 * kLabelSize * label.length + 6, width - 2);
      const clampX = (x) => Math.min(Math.max(x, 1), width - guess - 1);
      const right = { x: clampX(at.x + r + 3), y: Math.min(Math.max(at.y - height1 / 2, 1), height - height1 - 1),
        width: guess, height: height1 };
      if (!grid.free(right) && !grid.free({ ...right, x: clampX(at.x - r - 3 - guess) })) return;
    }
    const w = labelWidth(node, label) + 6;
    const places = [[at.x + r + 3, at.y - height1 / 2], [at.x - r - 3 - w, at.y - height1 / 2]];
    if (priority) {
      places.push([at.x - w / 2, at.y - r - 2 - height1], [at.x - w / 2, at.y + r + 2]);
      for (let k = 1; k <= 4; ++k) {
        for (const side of [-1, 1]) {
          places.push([at.x + r + 3, at.y - height1 / 2 + side * k * height1],
            [at.x - r - 3 - w, at.y - height1 / 2 + side * k * height1]);
        }
      }
    }
    for (const [x, y] of places) {
      const box = {
        node, text: label, priority,
        x: Math.min(Math.max(x, 1), width - w - 1), y: Math.min(Math.max(y, 1), height - height1 - 1),
        width: w, height: height1,
      };
      if (!grid.free(box)) continue;
      grid.take(box);
      placed.push(box);
      return;
    }
  };

  // The few nodes that come first are placed as sigma draws them.
  const placeShown = (node) => {
    const shown = renderer.getNodeDisplayData(node);
    if (!shown || shown.hidden || !shown.label) return;
    tryPlace(node, shown.label, renderer.framedGraphToViewport(shown), renderer.scaleSize(shown.size), true);
  };
  const first = [state.hovered, state.pinned].filter((node, i, all) => node && all.indexOf(node) === i);
  const centre = state.pinned || state.hovered;
  for (const node of first) placeShown(node);
  const { keys, attributes, size, order } = nodesBySize();
  if (centre && state.focus) {
    for (let k = 0; k < order.length && placed.length < kLabelsAtMost; ++k) {
      const node = keys[order[k]];
      if (state.focus.has(node) && !first.includes(node)) placeShown(node);
    }
  } else {
    // Every other node, from the graph's own positions through the camera's
    // affine map (three points give it), without a copy of sigma's data per
    // node; the nodes come largest first, so the first too small ends the pass.
    const o = renderer.graphToViewport({ x: 0, y: 0 });
    const ex = renderer.graphToViewport({ x: 1, y: 0 });
    const ey = renderer.graphToViewport({ x: 0, y: 1 });
    const pixels = renderer.scaleSize(1);
    for (let k = 0; k < order.length && placed.length < kLabelsAtMost; ++k) {
      const i = order[k];
      const r = size[i] * pixels;
      if (r < kLabelledSize) break;
      const node = keys[i];
      const a = attributes[i];
      if (!a.label || nodeHidden(node) || (state.community !== null && a.community !== state.community)) continue;
      const at = { x: o.x + a.x * (ex.x - o.x) + a.y * (ey.x - o.x), y: o.y + a.x * (ex.y - o.y) + a.y * (ey.y - o.y) };
      tryPlace(node, a.label, at, r, false);
    }
  }

  for (const box of placed) {
    if (box.node === null) {
      context.font = kTitleFont;
      context.fillStyle = theme().labelBox;
      context.fillRect(box.x, box.y, box.width, box.height);
      context.fillStyle = theme().text;
      context.textBaseline = "middle";
      context.fillText(box.text, box.x + 4, box.y + box.height / 2);
      continue;
    }
    context.font = kLabelFont;
    context.textBaseline = "middle";
    if (box.priority) {
      context.fillStyle = theme().labelBox;
      context.fillRect(box.x, box.y, box.width, box.height);
    } else {
      // A halo in the background's colour keeps text readable over edges.
      context.strokeStyle = theme().labelBox;
      context.lineWidth = 3;
      context.strokeText(box.text, box.x + 3, box.y + box.height / 2);
    }
    context.fillStyle = theme().text;
    context.fillText(box.text, box.x + 3, box.y + box.height / 2);
  }
  drawnLabels = placed;
}
renderer.on("afterRender", drawLabels);
drawLabels();

// ----- the camera: the first view shows everything; Fit and the Home key
// go back to it, Escape to the view before a pin.

const kHomeCamera = { x: 0.5, y: 0.5, ratio: 1, angle: 0 };
const kCameraMs = 250;
function fitView() {
  if (communityMap) members.opened = null;
  renderer.getCamera().animate(kHomeCamera, { duration: kCameraMs });
}

// The box of the shown nodes in graph coordinates, or null to frame them all.
// (The community map holds only some nodes in the graph, so it frames all
// the shown ones by their places: sigma would frame the nodes it holds, and
// the view would jump whenever members come and go.)
function shownBox() {
  if (state.showKind === "both" && !communityMap) return null;
  const box = { x: [Infinity, -Infinity], y: [Infinity, -Infinity] };
  const from = state.showKind === "item" ? userCount : 0;
  const to = state.showKind === "user" ? userCount : nodeCount;
  for (let n = from; n < to; ++n) {
    if (!communityMap && nodeHidden(keyOfNumber(n))) continue;
    box.x = [Math.min(box.x[0], place.x[n]), Math.max(box.x[1], place.x[n])];
    box.y = [Math.min(box.y[0], place.y[n]), Math.max(box.y[1], place.y[n])];
  }
  return box.x[0] <= box.x[1] ? box : null;
}
if (communityMap) renderer.setCustomBBox(shownBox());

document.getElementById("loading").remove();
const constructedMs = Math.round(performance.now() - started);

// Capped user-item edges: those of the nodes in view, up to kUserItemDrawnAtMost,
// and those of the pinned node, are in the graph; the rest are not.
let userItemNote = "";
function wantedUserItemEdges() {
  const wanted = new Set();
  const addOf = (node) => {
    const n = nodeNumber(node);
    for (let p = partners.offsets[n]; p < partners.offsets[n + 1] && wanted.size < kUserItemDrawnAtMost; ++p) {
      wanted.add(partners.edges[p]);
    }
  };
  if (state.pinned) addOf(state.pinned);
  let complete = true;
  if (state.show.userItem) {
    const { width, height } = renderer.getDimensions();
    const corner1 = renderer.viewportToGraph({ x: 0, y: 0 });
    const corner2 = renderer.viewportToGraph({ x: width, y: height });
    const [x1, x2] = [Math.min(corner1.x, corner2.x), Math.max(corner1.x, corner2.x)];
    const [y1, y2] = [Math.min(corner1.y, corner2.y), Math.max(corner1.y, corner2.y)];
    graph.forEachNode((node, attributes) => {
      if (isDisc(node)) return;
      if (attributes.x < x1 || attributes.x > x2 || attributes.y < y1 || attributes.y > y2 || nodeHidden(node)) return;
      const n = nodeNumber(node);
      const count = partners.offsets[n + 1] - partners.offsets[n];
      if (wanted.size + count > kUserItemDrawnAtMost) {
        complete = false;
        return;
      }
      addOf(node);
    });
  }
  return { wanted, complete };
}

// Capped user-item edges are not in the graph (a million of them would cost
// sigma seconds and gigabytes): they are drawn on a canvas of their own below
// sigma's layers, after each of its frames.
const underlay = document.createElement("canvas");
underlay.id = "user-item-layer";
underlay.style.cssText = "position:absolute;inset:0;width:100%;height:100%;pointer-events:none";
container.prepend(underlay);
let underlayEdges = new Uint32Array(0);

// While the camera moves, the underlay stays empty (as sigma hides edges on
// move for large graphs): redrawing tens of thousands of lines per frame in
// software would stall every frame of a zoom.
let cameraMoving = false;
// The same while the refinement moves the nodes: each of its steps redraws
// sigma's layers, and the lines on top of that doubled every step's time.
let refining = false;

function drawUnderlay() {
  if (!capped && !similarityCapped) return;
  const { width, height } = renderer.getDimensions();
  const ratio = window.devicePixelRatio || 1;
  if (underlay.width !== Math.round(width * ratio) || underlay.height !== Math.round(height * ratio)) {
    underlay.width = Math.round(width * ratio);
    underlay.height = Math.round(height * ratio);
  }
  // Rasterised on the CPU: without a GPU, a GPU-backed canvas would hand its
  // lines to software GL.
  const context = underlay.getContext("2d", { willReadFrequently: true });
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  context.clearRect(0, 0, width, height);
  const centre = state.pinned || state.hovered;
  // The edges of a pinned or hovered node are few and drawn even while the
  // camera moves.
  if (cameraMoving && !centre) return;
  if (refining) return;
  if (underlayEdges.length === 0 && similarityDrawn.userUser.length + similarityDrawn.itemItem.length === 0) return;
  // Graph to viewport is affine (the camera does not rotate here): three
  // points give it, so each node costs two multiplications and no lookup.
  const o = renderer.graphToViewport({ x: 0, y: 0 });
  const ex = renderer.graphToViewport({ x: 1, y: 0 });
  const ey = renderer.graphToViewport({ x: 0, y: 1 });
  const screen = (n) => [o.x + place.x[n] * (ex.x - o.x) + place.y[n] * (ey.x - o.x),
    o.y + place.x[n] * (ex.y - o.y) + place.y[n] * (ey.y - o.y)];
  // Short paths: one path of tens of thousands of segments costs the
  // rasteriser far more than the same segments stroked a few hundred at a time.
  const strokeAll = (count, endsOf) => {
    let inPath = 0;
    context.beginPath();
    for (let k = 0; k < count; ++k) {
      const ends = endsOf(k);
      if (!ends) continue;
      const [x1, y1] = screen(ends[0]);
      const [x2, y2] = screen(ends[1]);
      context.moveTo(x1, y1);
      context.lineTo(x2, y2);
      if (++inPath === 256) {
        context.stroke();
        context.beginPath();
        inPath = 0;
      }
    }
    context.stroke();
  };
  if (underlayEdges.length > 0 && !cameraMoving) {
    context.strokeStyle = theme().userItem;
    context.lineWidth = 0.6;
    strokeAll(underlayEdges.length, (k) => {
      const e = underlayEdges[k];
      if (state.hideIsolated && (nodeHidden("u" + data.userItem[2 * e]) || nodeHidden("i" + data.userItem[2 * e + 1]))) return null;
      return [data.userItem[2 * e], userCount + data.userItem[2 * e + 1]];
    });
  }
  // Similarity edges over the rating edges, which would hide them.
  for (const kind of ["userUser", "itemItem"]) {
    const list = similarityDrawn[kind];
    if (list.length === 0) continue;
    context.strokeStyle = theme()[kind];
    context.lineWidth = centre ? 1.2 : 0.8;
    strokeAll(list.length, (k) => [similarities.a[list[k]], similarities.b[list[k]]]);
  }
}
renderer.on("afterRender", drawUnderlay);

function syncUserItemEdges() {
  if (!capped) {
    userItemNote = state.show.userItem ? "" : `The ${userItemCount.toLocaleString("en")} user–item edges are hidden; tick them to draw them.`;
    return;
  }
  const total = userItemCount.toLocaleString("en");
  if (refining) {
    underlayEdges = new Uint32Array(0);
    userItemNote = `The ${total} user–item edges are not drawn while the layout is refined; they come back when it stops.`;
    return;
  }
  const { wanted, complete } = wantedUserItemEdges();
  underlayEdges = Uint32Array.from(wanted);
  if (!state.show.userItem) {
    userItemNote = `The ${total} user–item edges are too many to draw smoothly; tick them to draw those of the nodes in view.`;
  } else {
    userItemNote = `Drawing the ${wanted.size.toLocaleString("en")} user–item edges of the nodes in view, of ${total}` +
      (complete ? "." : ` (at most ${kUserItemDrawnAtMost.toLocaleString("en")}; zoom in for the rest).`);
  }
}

// The longest task the page has run since it was ready (the browser reports
// tasks over 50 ms): the time the tab could not answer.
let longestTaskMs = 0;
let measuringFrom = Infinity;  // set once the first frame is on screen
if (typeof PerformanceObserver !== "undefined" && PerformanceObserver.supportedEntryTypes?.includes("longtask")) {
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      if (entry.startTime >= measuringFrom) longestTaskMs = Math.max(longestTaskMs, Math.round(entry.duration));
    }
  }).observe({ type: "longtask" });
}

let png = null;  // the last PNG export: { width, height, bytes }

// Counts of what sigma holds as drawn after its reducers ran, by kind.
function countDrawn() {
  const edges = { userUser: 0, itemItem: 0, userItem: 0 };
  graph.forEachEdge((edge, attributes) => {
    const shown = renderer.getEdgeDisplayData(edge);
    if (shown && !shown.hidden && attributes.kind !== "communityLink") edges[attributes.kind] += 1;
  });
  if (similarityCapped) {
    edges.userUser += similarityDrawn.userUser.length;
    edges.itemItem += similarityDrawn.itemItem.length;
  }
  if (capped) {
    for (const e of underlayEdges) {
      if (!nodeHidden("u" + data.userItem[2 * e]) && !nodeHidden("i" + data.userItem[2 * e + 1])) edges.userItem += 1;
    }
  }
  let nodes = 0;
  let discsDrawn = 0;
  graph.forEachNode((node) => {
    const shown = renderer.getNodeDisplayData(node);
    if (shown && !shown.hidden) {
      if (isDisc(node)) discsDrawn += 1;
      else nodes += 1;
    }
  });
  return { nodes, edges, discs: discsDrawn };
}

function publishStats() {
  const drawn = countDrawn();
  const stats = {
    ready: true,
    graphId: data.id,
    users: userCount,
    items: itemCount,
    edges: { userUser: data.userUser.length / 2, itemItem: data.itemItem.length / 2, userItem: userItemCount, link: data.links },
    shown: { ...state.show },
    threshold: state.threshold,
    hideIsolated: state.hideIsolated,
    theme: state.theme,
    colourBy: state.colourBy,
    sizeBy: state.sizeBy,
    userItemCapped: capped,
    userItemNote,
    pinned: state.pinned,
    pickedCommunity: state.community,
    bridges: state.showBridges ? bridges().list.length : 0,
    legend: legendRows().map(({ name, count }) => ({ name, count })),
    filter: state.filter ? { field: state.filter.field.name, value: state.filter.name } : null,
    mapTitles: mapRegions.map(({ title }) => title),
    drawnNodes: drawn.nodes,
    drawnEdges: drawn.edges,
    communityMap,
    drawnDiscs: drawn.discs,
    openedCommunity: members.opened,
    png,
    longestTaskMs,        // since the first frame: see above
    layoutMs: 0,          // positions come with the page
    layoutIterations: 0,
    longestUpdateMs,      // the longest redraw after a change of what is shown
    decodedMs,            // the embedded data decoded, since this script started
    builtMs,              // the graph built from the data, since this script started
    analysedMs,           // degrees, legend and bridges found, since this script started
    constructedMs,        // sigma's first frame drawn, since this script started
    readyMs: Math.round(performance.now() - started),  // since this script started
    sinceNavigationMs: Math.round(performance.now()),  // since the page began to load
  };
  window.nodeloomStats = stats;

  const panel = document.getElementById("stats");
  panel.replaceChildren();
  const row = (name, value) => {
    const line = document.createElement("div");
    const left = document.createElement("span");
    const right = document.createElement("span");
    left.textContent = name;
    right.textContent = value;
    line.append(left, right);
    panel.append(line);
  };
  row("users", userCount.toLocaleString("en"));
  row("items", itemCount.toLocaleString("en"));
  row("nodes drawn", drawn.nodes.toLocaleString("en"));
  for (const kind of kKinds) {
    row(`${kind.name} edges`, `${drawn.edges[kind.key].toLocaleString("en")} of ${stats.edges[kind.key].toLocaleString("en")}`);
  }
  row("linking edges (not drawn)", stats.edges.link.toLocaleString("en"));
  document.getElementById("note").textContent = [similarityNote(), userItemHeldNote, userItemNote].filter(Boolean).join(" ");
  Object.assign(panel.dataset, {
    ready: "true",
    users: userCount,
    items: itemCount,
    drawnNodes: drawn.nodes,
    drawnUserUser: drawn.edges.userUser,
    drawnItemItem: drawn.edges.itemItem,
    drawnUserItem: drawn.edges.userItem,
    links: stats.edges.link,
  });
}

// Every change of what is shown goes through here.
let longestUpdateMs = 0;
function update({ userItem = false } = {}) {
  const begin = performance.now();
  // First: the capped user-item edges wanted and the underlay's lines skip
  // the nodes that nodeHidden hides, which reads what this computes.
  recomputeVisibleNodes();
  if (userItem) syncUserItemEdges();
  selectSimilarityEdges();
  renderer.refresh({ skipIndexation: true });
  longestUpdateMs = Math.max(longestUpdateMs, Math.round(performance.now() - begin));
  publishStats();
}

// Capped user-item edges live on the underlay only: a change of them (the
// toggle, the view at rest) redraws it and leaves sigma's frame alone, which
// would cost a pass over every similarity edge.
function updateUnderlay() {
  const begin = performance.now();
  syncUserItemEdges();
  selectSimilarityEdges();
  drawUnderlay();
  longestUpdateMs = Math.max(longestUpdateMs, Math.round(performance.now() - begin));
  publishStats();
}

// ----- panel: title, theme, colour and size modes, legend

document.getElementById("title").textContent = data.id || "nodeloom graph";

// The renderer was made with the first theme's settings; only a change of
// theme needs them set again (which redraws).
function applyTheme({ first = false } = {}) {
  document.documentElement.dataset.theme = state.theme;
  document.getElementById("theme").textContent = state.theme === "dark" ? "Light theme" : "Dark theme";
  if (!first) renderer.setSetting("labelColor", { color: theme().text });
  renderLegend();
}
document.getElementById("theme").addEventListener("click", () => {
  state.theme = state.theme === "dark" ? "light" : "dark";
  applyTheme();
  update();
});
window.matchMedia?.("(prefers-color-scheme: dark)").addEventListener?.("change", (event) => {
  state.theme = event.matches ? "dark" : "light";
  applyTheme();
  update();
});

const colourBy = document.getElementById("colour-by");
colourBy.value = state.colourBy;
colourBy.addEventListener("change", () => {
  state.colourBy = colourBy.value;
  setFieldColouring();
  // A community is picked in its own legend: colouring by kind or a field puts it down.
  if (state.colourBy !== "community") state.community = null;
  renderLegend();
  update();
});
const sizeBy = document.getElementById("size-by");
sizeBy.addEventListener("change", () => {
  state.sizeBy = sizeBy.value;
  bySize = null;
  renderLegend();
  update();
});

// The legend's rows: name, count (of members) and colour in the theme.
function legendRows() {
  if (state.fieldColouring) return fieldLegendRows();
  if (state.colourBy === "kind") {
    return [{ name: "users", count: userCount, colour: theme().user }, { name: "items", count: itemCount, colour: theme().item }];
  }
  return legendGroups.rows.map((row) => ({ name: row.name, count: row.count, colour: row.colourIn(theme()) }));
}

// What the colours and the sizes mean, a line each.
function legendCaptions() {
  const colour = state.fieldColouring ? fieldColourCaption()
    : state.colourBy === "kind" ? "Colour: kind (nodes)"
    : "Colour: community, named by its most rated members (members)";
  const size = state.sizeBy === "degree" ? "Size: edges of the node (similarities and ratings)"
    : "Size: ratings (user–item edges) of the node";
  return [colour, size];
}

// An edge with an end in `community`: what stays drawn while it is picked,
// so its ties to other groups show too.
function touchesCommunity(edge, community) {
  return graph.getNodeAttribute(graph.source(edge), "community") === community ||
    graph.getNodeAttribute(graph.target(edge), "community") === community;
}

// Clicking a community in the legend lights it (and its edges) and dims the
// rest; clicking it again, or Escape, lights everything again.
function pickCommunity(community) {
  state.community = state.community === community ? null : community;
  for (const element of document.querySelectorAll("#legend [data-community]")) {
    element.classList.toggle("picked", Number(element.dataset.community) === state.community);
  }
  update();
}

function legendLine(className, colour, text, community, named) {
  const line = document.createElement("div");
  line.className = className;
  const swatch = document.createElement("span");
  swatch.className = "swatch";
  swatch.style.background = colour;
  const label = document.createElement("span");
  label.textContent = text;
  line.append(swatch, label);
  if (named) line.dataset.named = named.join(" ");
  if (community !== null && community !== undefined) {
    line.dataset.community = community;
    line.classList.add("pickable");
    line.classList.toggle("picked", community === state.community);
    line.tabIndex = 0;
    line.setAttribute("role", "button");
    line.title = "Light this community; click again to light all";
    line.addEventListener("click", () => pickCommunity(community));
    line.addEventListener("keydown", (event) => {
      if (event.key === "Enter" || event.key === " ") {
        event.preventDefault();
        pickCommunity(community);
      }
    });
  }
  return line;
}

// A community's name as the legend gives it.
// (Looked up in a map made at the first call: the community map names
// thousands of discs.)
let namesOfCommunities = null;
function communityName(community) {
  if (!namesOfCommunities) {
    namesOfCommunities = new Map();
    for (const row of legendGroups.rows) {
      if (row.community !== null) namesOfCommunities.set(row.community, row.name);
      for (const group of row.smaller ?? []) namesOfCommunities.set(group.community, group.name);
    }
  }
  return namesOfCommunities.get(community) ??
    `a ${community < data.communities[0] ? "user" : "item"} alone, without similarity edges`;
}

// In community colouring, a row per coloured community, and per kind a row
// for the rest that opens on the list of its groups.
function renderLegend() {
  const legend = document.getElementById("legend");
  legend.replaceChildren();
  for (const caption of legendCaptions()) {
    const line = document.createElement("div");
    line.className = "legend-caption";
    line.textContent = caption;
    legend.append(line);
  }
  if (state.fieldColouring) {
    renderFieldLegend(legend);
    return;
  }
  if (state.colourBy === "kind") {
    for (const [name, count, colour] of [["users", userCount, theme().user], ["items", itemCount, theme().item]]) {
      const line = legendLine("toggle legend-row", colour, `${name} (${count.toLocaleString("en")})`, null);
      line.dataset.count = count;
      legend.append(line);
    }
    return;
  }
  for (const row of legendGroups.rows) {
    const text = `${row.name} (${row.count.toLocaleString("en")})`;
    const line = legendLine("toggle legend-row", row.colourIn(theme()), text, row.community, row.named);
    line.dataset.count = row.count;
    if (!row.smaller) {
      legend.append(line);
      continue;
    }
    const more = document.createElement("details");
    const summary = document.createElement("summary");
    summary.append(line);
    more.append(summary);
    for (const group of row.smaller) {
      more.append(legendLine("toggle legend-subrow", theme().other, `${group.name} (${group.count.toLocaleString("en")})`,
        group.community, group.named));
    }
    if (row.alone > 0) {
      more.append(legendLine("toggle legend-subrow", theme().other,
        `${row.alone.toLocaleString("en")} ${row.kind}${row.alone === 1 ? "" : "s"} in groups of one`, null));
    }
    legend.append(more);
  }
}

// ----- edge switches, slider, isolated nodes, bridges

const toggles = document.getElementById("toggles");
for (const kind of kKinds) {
  const label = document.createElement("label");
  label.className = "toggle";
  const box = document.createElement("input");
  box.type = "checkbox";
  box.id = `show-${kind.stat}`;
  box.checked = state.show[kind.key];
  box.addEventListener("change", () => {
    state.show[kind.key] = box.checked;
    if (kind.key === "userItem" && capped && !state.hideIsolated) {
      updateUnderlay();
    } else {
      update({ userItem: kind.key === "userItem" });
    }
  });
  const line = document.createElement("span");
  line.className = `line line-${kind.stat}`;
  const text = document.createElement("span");
  text.textContent = `${kind.name} (${(data[kind.key].length / 2).toLocaleString("en")})`;
  label.append(box, line, text);
  toggles.append(label);
}

const slider = document.getElementById("threshold");
const sliderValue = document.getElementById("threshold-value");
slider.min = String(minWeight);
slider.max = String(maxWeight);
slider.step = String(maxWeight > minWeight ? (maxWeight - minWeight) / 200 : 1);
slider.value = String(minWeight);
sliderValue.textContent = minWeight.toFixed(3);
slider.addEventListener("input", () => {
  state.threshold = Number(slider.value);
  sliderValue.textContent = state.threshold.toFixed(3);
  update();
});

document.getElementById("hide-isolated").addEventListener("change", (event) => {
  state.hideIsolated = event.target.checked;
  update({ userItem: capped });
});

document.getElementById("show-bridges").addEventListener("change", (event) => {
  state.showBridges = event.target.checked;
  renderBridges();
  update();
});

function renderBridges() {
  const list = document.getElementById("bridges");
  list.replaceChildren();
  if (!state.showBridges) return;
  const heading = document.createElement("div");
  heading.textContent = `${bridges().list.length.toLocaleString("en")} nodes join two or more communities`;
  list.append(heading);
  for (const { node, count } of bridges().list.slice(0, kBridgesListed)) {
    list.append(nodeEntry(node, `${count} communities`));
  }
}

// ----- the node panel

function nodeEntry(node, detail, onClick = () => pin(node)) {
  const entry = document.createElement("li");
  entry.className = "entry";
  entry.dataset.node = node;
  entry.dataset.kind = kindOf(node);
  const name = document.createElement("span");
  name.className = "name";
  name.textContent = labelOf(node);
  const value = document.createElement("span");
  value.className = "value";
  value.textContent = detail;
  entry.append(name, value);
  entry.addEventListener("click", onClick);
  return entry;
}

function listSection(panel, title, entries) {
  const heading = document.createElement("h3");
  heading.textContent = title;
  const list = document.createElement("ul");
  list.className = "entries";
  for (const entry of entries.slice(0, kPanelList)) list.append(entry);
  if (entries.length > kPanelList) {
    const more = document.createElement("li");
    more.textContent = `and ${(entries.length - kPanelList).toLocaleString("en")} more`;
    list.append(more);
  }
  panel.append(heading, list);
  return list;
}

function renderNodePanel() {
  const panel = document.getElementById("node-panel");
  panel.replaceChildren();
  panel.hidden = !state.pinned;
  if (!state.pinned) return;
  const node = state.pinned;
  const kind = kindOf(node);
  const title = document.createElement("h2");
  title.id = "node-title";
  title.textContent = `${kind}: ${labelOf(node)}`;
  const facts = document.createElement("div");
  facts.id = "node-degrees";
  facts.textContent = `${degree[node].similarity} similarity edges (${kind}–${kind}), ` +
    `${degree[node].userItem} user–item edges; drawn ` +
    (state.sizeBy === "degree" ? "as large as all its edges" : "as large as its user–item edges");
  const member = document.createElement("div");
  member.id = "node-community";
  member.textContent = `Community: ${communityName(communityOf(node))}` +
    (state.colourBy === "community" ? " (its colour)" : "");
  panel.append(title, facts, member);
  appendNodeFields(panel, node);

  const neighbours = [];
  forEachSimilarity(nodeNumber(node), (other, s) => {
    const weight = similarities.weight[s];
    neighbours.push({ node: keyOfNumber(other), weight, kind: similarityKind(s) });
  });
  const order = (w) => (Number.isFinite(w) ? w : -Infinity);
  neighbours.sort((a, b) => order(b.weight) - order(a.weight));
  const similar = listSection(panel, "Neighbours by similarity",
    neighbours.map((n) => nodeEntry(n.node, `${Number.isFinite(n.weight) ? n.weight : "∞"} ${n.kind === "userUser" ? "user–user" : "item–item"}`,
      () => openWhy(node, n.node, n.weight))));
  similar.id = "neighbours";
  similar.querySelectorAll("li.entry").forEach((entry, i) => { entry.dataset.weight = String(neighbours[i].weight); });

  const partnerEntries = ratingEntries(node, kind);
  const section = listSection(panel, kind === "user" ? "Ratings given" : "Ratings received", partnerEntries);
  section.id = "partners";
  appendRatingsNote(section);
  if (partnerEntries.length < degree[node].userItem) {
    const held = document.createElement("div");
    held.className = "legend-caption";
    held.id = "partners-held";
    held.textContent = `${partnerEntries.length.toLocaleString("en")} of the document's ` +
      `${degree[node].userItem.toLocaleString("en")} are in this page.`;
    section.after(held);
  }
}

function focusSet(node) {
  if (!node) return null;
  const focus = new Set(graph.neighbors(node));
  if (similarityCapped && !isDisc(node)) forEachSimilarity(nodeNumber(node), (other) => focus.add(keyOfNumber(other)));
  return focus;
}

function pin(node) {
  // The panel turns to the node: a "why" open above it closes.
  closeWhy();
  if (isDisc(node)) {
    openCommunity(discCommunity(node));
    return;
  }
  if (communityMap) drawWithNeighbours(node);
  if (!state.pinned) state.cameraBeforePin = renderer.getCamera().getState();
  state.pinned = node;
  state.focus = focusSet(node);
  const label = labelOf(node);
  const kind = kindOf(node);
  // Its edges as the graph counts them: similarities, and ratings when
  // they are all in the graph.
  const edgeCount = degree[node].similarity + (capped ? 0 : degree[node].userItem);
  status.textContent = `${kind}: ${label} (${edgeCount} edges)`;
  status.dataset.selected = label;
  status.dataset.kind = kind;
  renderNodePanel();
  update({ userItem: capped });
  const shown = renderer.getNodeDisplayData(node);
  const ratio = Math.min(renderer.getCamera().ratio, communityMap ? kPinnedRatio : 0.5);
  if (shown) renderer.getCamera().animate({ x: shown.x, y: shown.y, ratio }, { duration: 300 });
}

function unpin() {
  if (!state.pinned) return;
  state.pinned = null;
  if (communityMap) {
    members.extras = new Set();
    syncMembers();
  }
  state.focus = state.hovered ? focusSet(state.hovered) : null;
  delete status.dataset.selected;
  status.textContent = "";
  renderNodePanel();
  update({ userItem: capped });
}

// ----- why two nodes are near: what they share through the rating edges

// The rating edges the document has, which may be more than the page holds.
const userItemInDocument = data.userItemInDocument ?? userItemCount;

// Opens the "why" of nodes a and b (of one kind), joined by a similarity
// edge of `weight`, above the node panel. The time it took since `begin`
// (the click) is kept in the section's data-ms. The canvas is left as it
// is: ringing the two took a redraw of sigma's layers, which at 288,000
// nodes held the tab for about 0.35 s in software WebGL.
function openWhy(a, b, weight, begin = performance.now()) {
  const kind = kindOf(a);
  const [partnerLabels, partnerPrefix] = kind === "item" ? [data.users, "u"] : [data.items, "i"];
  const rows = whyIndex.agreements(nodeNumber(a), nodeNumber(b), (other) => partnerLabels[other]);
  state.why = { a, b };
  const section = document.getElementById("why");
  renderWhy(section, { a, b, kind, weight }, rows, {
    partnerKey: (other) => partnerPrefix + other,
    entryOf: nodeEntry,
    listed: kPanelList,
    hasValues: Boolean(data.userItemWeights),
    embedded: userItemCount,
    inDocument: userItemInDocument,
    heldOf: (key) => {
      const n = nodeNumber(key);
      const held = partners.offsets[n + 1] - partners.offsets[n];
      const inDocument = n < userCount ? data.userRatingsInDocument?.[n] : data.itemRatingsInDocument?.[n - userCount];
      return { held, inDocument: inDocument ?? held };
    },
    onClose: closeWhy,
  });
  section.scrollIntoView?.({ block: "nearest" });
  section.dataset.ms = (performance.now() - begin).toFixed(1);
}

function closeWhy() {
  if (!state.why) return;
  state.why = null;
  const section = document.getElementById("why");
  section.hidden = true;
  section.replaceChildren();
}

// The drawn similarity edge within a few pixels of a click, as { a, b,
// weight }, or null. Those in the graph: of the pinned node while one is
// pinned (the only ones drawn then), else all; those the underlay draws
// (when they are too many for the graph): the ones it drew last.
function similarityEdgeAt(at) {
  const kReach = 5;
  const centre = state.pinned || state.hovered;
  const { a, b, weight } = similarities;
  const candidates = (visit) => {
    const each = (edge, attributes, source, target, sourceAttributes, targetAttributes) => {
      if (attributes.kind === "userUser" || attributes.kind === "itemItem") visit(edge, sourceAttributes, targetAttributes);
    };
    if (centre && graph.hasNode(centre)) graph.forEachEdge(centre, each);
    else if (!centre) graph.forEachEdge(each);
    for (const list of [similarityDrawn.userUser, similarityDrawn.itemItem]) {
      for (const s of list) visit(s, { x: place.x[a[s]], y: place.y[a[s]] }, { x: place.x[b[s]], y: place.y[b[s]] });
    }
  };
  const drawn = (edge) => {
    if (typeof edge === "number") return true;
    const shown = renderer.getEdgeDisplayData(edge);
    return Boolean(shown && !shown.hidden) && graph.extremities(edge).every((end) => !renderer.getNodeDisplayData(end)?.hidden);
  };
  const edge = nearestEdge(at, kReach, candidates, drawn, (point) => renderer.graphToViewport(point));
  if (edge === null) return null;
  if (typeof edge === "number") return { a: keyOfNumber(a[edge]), b: keyOfNumber(b[edge]), weight: weight[edge] };
  return { a: graph.source(edge), b: graph.target(edge), weight: graph.getEdgeAttribute(edge, "weight") };
}

renderer.on("clickNode", ({ node }) => pin(node));
// A click on a drawn similarity edge opens its ends' "why"; a click beside
// the nodes and edges closes it, unpins and leaves the view where it is.
renderer.on("clickStage", ({ event }) => {
  const begin = performance.now();
  const edge = similarityEdgeAt(event);
  if (edge) {
    openWhy(edge.a, edge.b, edge.weight, begin);
    return;
  }
  closeWhy();
  state.cameraBeforePin = null;
  unpin();
});
document.addEventListener("keydown", (event) => {
  if (event.key === "Home" && !(event.target instanceof HTMLInputElement)) {
    event.preventDefault();
    fitView();
    return;
  }
  if (event.key !== "Escape") return;
  if (state.why) {
    closeWhy();
  } else if (state.pinned) {
    const before = state.cameraBeforePin;
    state.cameraBeforePin = null;
    unpin();
    if (before) renderer.getCamera().animate(before, { duration: kCameraMs });
  } else if (state.community !== null) {
    pickCommunity(state.community);
  } else if (communityMap && members.opened !== null) {
    fitView();
  }
});
document.getElementById("fit").addEventListener("click", fitView);

// Showing one map hides the other (and the user-item edges between them)
// and frames the shown one; both frame everything again.
const showMaps = document.getElementById("show-maps");
showMaps.addEventListener("change", () => {
  state.showKind = showMaps.value;
  if (state.pinned && nodeHidden(state.pinned)) {
    state.cameraBeforePin = null;
    unpin();
  }
  renderer.setCustomBBox(shownBox());
  renderer.getCamera().setState(kHomeCamera);
  update({ userItem: capped });
});

// Hover: a node and its neighbours stay lit, the rest dims (unless pinned).
renderer.on("enterNode", ({ node }) => {
  state.hovered = node;
  if (!state.pinned) state.focus = focusSet(node);
  if (!state.pinned) selectSimilarityEdges();
  renderer.refresh({ skipIndexation: true });
});
renderer.on("leaveNode", () => {
  state.hovered = null;
  if (!state.pinned) state.focus = null;
  if (!state.pinned) selectSimilarityEdges();
  renderer.refresh({ skipIndexation: true });
});

// Capped user-item edges follow the view once the camera rests.
let cameraTimer = null;
renderer.getCamera().on("updated", () => {
  if (!similarityCapped && (!capped || underlayEdges.length === 0)) return;
  cameraMoving = true;
  clearTimeout(cameraTimer);
  cameraTimer = setTimeout(() => {
    cameraMoving = false;
    if (communityMap && syncMembers()) update({ userItem: capped });
    else updateUnderlay();
  }, 250);
});

// ----- search

const search = document.getElementById("search");
const results = document.getElementById("search-results");
const status = document.getElementById("search-status");
const kMaxResults = 30;
let matches = [];

// Every node's name in lower case, users then items, made at the first
// search: lowering 288,000 names on each key press took longer than the
// typing.
let lowerNames = null;
function findNodes(text) {
  const wanted = text.trim().toLocaleLowerCase();
  if (!wanted) return [];
  lowerNames ??= [...data.users, ...data.items].map((name) => name.toLocaleLowerCase());
  const found = [];
  for (let n = 0; n < nodeCount && found.length < kMaxResults; ++n) {
    if (lowerNames[n].includes(wanted)) found.push(keyOfNumber(n));
  }
  return found;
}

search.addEventListener("input", () => {
  matches = findNodes(search.value);
  results.replaceChildren();
  // What the last query said (or the last pin) is not about this one.
  status.textContent = "";
  delete status.dataset.selected;
  for (const node of matches) {
    const item = document.createElement("li");
    item.setAttribute("role", "option");
    item.textContent = labelOf(node);
    item.dataset.kind = kindOf(node);
    item.addEventListener("click", () => pin(node));
    results.append(item);
  }
  if (search.value.trim() && matches.length === 0) status.textContent = "no user or item has that name";
});
search.addEventListener("keydown", (event) => {
  if (event.key === "Enter" && matches.length > 0) pin(matches[0]);
});

// ----- refinement in web workers, a map at a time

// Each map is refined alone, in a worker of its own, on a copy of its
// similarity edges: no force acts between users and items, and each step's
// positions are fitted back into the map's own region (mapRegions), so the
// two maps never drift into each other. Nodes without a similarity edge stay
// where the export put them.
function makeRefinement() {
  return mapRegions.map(({ region }, kind) => {
    const edgeKind = kind === 0 ? "userUser" : "itemItem";
    const copy = new Graph({ type: "undirected", multi: true, allowSelfLoops: true });
    for (let s = 0; s < similarities.count; ++s) {
      if (similarityKind(s) !== edgeKind) continue;
      const ends = [keyOfNumber(similarities.a[s]), keyOfNumber(similarities.b[s])];
      for (const [end, n] of [[ends[0], similarities.a[s]], [ends[1], similarities.b[s]]]) {
        if (!copy.hasNode(end)) copy.addNode(end, { x: place.x[n], y: place.y[n] });
      }
      copy.addEdge(ends[0], ends[1], { weight: similarities.weight[s] });
    }
    if (copy.order === 0) return null;
    const layout = new FA2Layout(copy, {
      getEdgeWeight: (edge, attributes) => Math.max(0.001, Number.isFinite(attributes.weight) ? attributes.weight : 1),
      settings: { edgeWeightInfluence: 1, barnesHutOptimize: copy.order > 2000, gravity: 0.5, slowDown: 5 },
    });
    return { copy, layout, region };
  }).filter(Boolean);
}

// The copies' positions, each map scaled and centred into its region.
function copyRefinedPositions() {
  const placed = new Map();
  for (const { copy, region } of refinement) {
    const box = { minX: Infinity, maxX: -Infinity, minY: Infinity, maxY: -Infinity };
    copy.forEachNode((node, { x, y }) => {
      box.minX = Math.min(box.minX, x);
      box.maxX = Math.max(box.maxX, x);
      box.minY = Math.min(box.minY, y);
      box.maxY = Math.max(box.maxY, y);
    });
    const w = box.maxX - box.minX;
    const h = box.maxY - box.minY;
    const scale = Math.min(w > 0 ? (region.maxX - region.minX) / w : Infinity, h > 0 ? (region.maxY - region.minY) / h : Infinity);
    if (!Number.isFinite(scale)) continue;
    const dx = (region.minX + region.maxX) / 2 - ((box.minX + box.maxX) / 2) * scale;
    const dy = (region.minY + region.maxY) / 2 - ((box.minY + box.maxY) / 2) * scale;
    copy.forEachNode((node, { x, y }) => placed.set(node, [dx + x * scale, dy + y * scale]));
  }
  graph.updateEachNodeAttributes((node, attributes) => {
    const at = placed.get(node);
    if (at) [attributes.x, attributes.y] = at;
    return attributes;
  }, { attributes: ["x", "y"] });
  for (const [node, [x, y]] of placed) {
    place.x[nodeNumber(node)] = x;
    place.y[nodeNumber(node)] = y;
  }
}

let refinement = null;
function followRefinement() {
  if (!refining) return;
  copyRefinedPositions();
  requestAnimationFrame(followRefinement);
}

const refineButton = document.getElementById("refine");
// The community map holds only some nodes in the graph, and ForceAtlas2 on
// hundreds of thousands of nodes is not something to run in a page: the
// button is off there.
if (communityMap) {
  refineButton.disabled = true;
  refineButton.title = "Too many nodes to refine in the page";
}
refineButton.addEventListener("click", () => {
  if (refining) {
    for (const { layout } of refinement) layout.stop();
    copyRefinedPositions();
    refineButton.textContent = "Refine layout";
    refining = false;
    if (capped || similarityCapped) updateUnderlay();
    return;
  }
  refinement ??= makeRefinement();
  for (const { layout } of refinement) layout.start();
  refineButton.textContent = "Stop refining";
  refining = true;
  requestAnimationFrame(followRefinement);
  if (capped || similarityCapped) updateUnderlay();
});

// ----- PNG export of the current view

// The page's title and the legend of what is shown, in a box at the top
// left of the image (in CSS pixels): the title, what colours and sizes mean,
// and a line per legend row with its swatch. Returns the box.
function drawPngLegend(context, width, height) {
  const kRowsAtMost = 16;
  const lines = legendRows().map((row) => ({ text: `${row.name} (${row.count.toLocaleString("en")})`, colour: row.colour }));
  const shownLines = lines.slice(0, kRowsAtMost);
  if (lines.length > kRowsAtMost) shownLines.push({ text: `and ${lines.length - kRowsAtMost} more`, colour: null });
  const title = data.id || "nodeloom graph";
  const captions = legendCaptions();
  const rowHeight = 16;
  context.font = "600 15px system-ui, sans-serif";
  let w = context.measureText(title).width;
  context.font = "12px system-ui, sans-serif";
  for (const line of [...captions, ...shownLines.map((l) => `    ${l.text}`)]) w = Math.max(w, context.measureText(typeof line === "string" ? line : line.text).width + 18);
  const box = {
    x: 8, y: 8, width: Math.min(Math.ceil(w) + 16, width - 16),
    height: Math.min(24 + (captions.length + shownLines.length) * rowHeight + 8, height - 16),
  };
  context.save();
  context.beginPath();
  context.rect(box.x, box.y, box.width, box.height);
  context.clip();
  context.fillStyle = theme().labelBox;
  context.fillRect(box.x, box.y, box.width, box.height);
  context.textBaseline = "middle";
  context.fillStyle = theme().text;
  context.font = "600 15px system-ui, sans-serif";
  context.fillText(title, box.x + 8, box.y + 14);
  context.font = "12px system-ui, sans-serif";
  let y = box.y + 24 + rowHeight / 2;
  for (const caption of captions) {
    context.fillStyle = theme().text;
    context.fillText(caption, box.x + 8, y);
    y += rowHeight;
  }
  for (const line of shownLines) {
    if (line.colour) {
      context.fillStyle = line.colour;
      context.fillRect(box.x + 8, y - 5, 10, 10);
    }
    context.fillStyle = theme().text;
    context.fillText(line.text, box.x + 24, y);
    y += rowHeight;
  }
  context.restore();
  return box;
}

document.getElementById("export-png").addEventListener("click", () => {
  // sigma draws into several stacked canvases; they are read right after a
  // synchronous render, while the WebGL buffers still hold the frame. (An
  // empty partial refresh only draws: a whole one would first index and
  // process every node and edge again.)
  renderer.refresh({ partialGraph: { nodes: [], edges: [] }, skipIndexation: true });
  const { width, height } = renderer.getDimensions();
  const ratio = window.devicePixelRatio || 1;
  const canvas = document.createElement("canvas");
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(height * ratio);
  const context = canvas.getContext("2d");
  context.fillStyle = theme().background;
  context.fillRect(0, 0, canvas.width, canvas.height);
  for (const layer of [underlay, ...Object.values(renderer.getCanvases()), labelLayer]) {
    context.drawImage(layer, 0, 0, canvas.width, canvas.height);
  }
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  const legendBox = drawPngLegend(context, width, height);
  canvas.toBlob((blob) => {
    png = { width: canvas.width, height: canvas.height, bytes: blob.size, legend: legendBox };
    const url = URL.createObjectURL(blob);
    const link = document.createElement("a");
    link.href = url;
    link.download = `${data.id || "nodeloom-graph"}.png`;
    link.id = "png-link";
    document.body.append(link);
    link.click();
    window.nodeloomPng = url;
    link.remove();
    publishStats();
  }, "image/png");
});

// ----- node data: colour by a field, filter by its value, the panel's fields and ratings

// The colour-by choices of the fields, after community and kind.
for (const [k, field] of nodeFields.entries()) {
  const option = document.createElement("option");
  option.value = `field:${k}`;
  option.textContent = field.name;
  colourBy.append(option);
}

// Colouring by a field: its categories (a list's first values, or a
// numeric field's ranges), the largest twelve in the palette, the rest and
// the nodes without a value in the theme's "other".
function setFieldColouring() {
  if (!state.colourBy.startsWith("field:")) {
    state.fieldColouring = null;
    return;
  }
  const field = nodeFields[Number(state.colourBy.slice(6))];
  state.fieldColouring = { field, ...fieldCategories(field) };
}

function fieldCategory(node) {
  const { field, categoryOfValue } = state.fieldColouring;
  return categoryOfValue[valueNumber(field, nodeNumber(node), userCount)];
}

function fieldColour(node) {
  const category = fieldCategory(node);
  return category >= 0 && category < theme().palette.length ? theme().palette[category] : theme().other;
}

// The legend's rows of a field: a row per coloured category, one for the
// rest of the categories and one for the nodes without a value.
function fieldLegendRows() {
  const { field, categories } = state.fieldColouring;
  const coloured = theme().palette.length;
  const rows = categories.slice(0, coloured).map((category, c) => ({ name: category.name, count: category.count, colour: theme().palette[c] }));
  const rest = categories.slice(coloured);
  if (rest.length > 0) {
    rows.push({ name: `${rest.length.toLocaleString("en")} other values`, count: rest.reduce((sum, c) => sum + c.count, 0), colour: theme().other });
  }
  let valued = 0;
  for (const category of categories) valued += category.count;
  if (valued < nodeCount) rows.push({ name: `no ${field.name}`, count: nodeCount - valued, colour: theme().other });
  return rows;
}

function fieldColourCaption() {
  const { field, ranges } = state.fieldColouring;
  const how = field.list ? ", a list's first value" : ranges ? ", in ranges of about equal counts" : "";
  return `Colour: ${field.name}${how} (nodes)`;
}

function renderFieldLegend(legend) {
  for (const row of fieldLegendRows()) {
    const line = legendLine("toggle legend-row", row.colour, `${row.name} (${row.count.toLocaleString("en")})`, null);
    line.dataset.count = row.count;
    line.dataset.value = row.name;
    legend.append(line);
  }
}

// The filter: a field, then one of its values (for a list, any value of
// it; for many numbers, a range). The nodes of a kind that has the field
// and do not hold the value are hidden; a kind without the field (users
// when filtering films by genre) stays as it is.
const filterRow = document.getElementById("filter-row");
const filterField = document.getElementById("filter-field");
const filterValue = document.getElementById("filter-value");
filterRow.hidden = nodeFields.length === 0;
for (const [k, field] of [["", { name: "no filter" }], ...nodeFields.entries()]) {
  const option = document.createElement("option");
  option.value = String(k);
  option.textContent = field.name;
  filterField.append(option);
}

function fillFilterValues() {
  filterValue.replaceChildren();
  filterValue.hidden = filterField.value === "";
  if (filterField.value === "") return;
  for (const choice of filterChoices(nodeFields[Number(filterField.value)])) {
    const option = document.createElement("option");
    option.value = choice.key;
    option.textContent = `${choice.name} (${choice.count.toLocaleString("en")})`;
    filterValue.append(option);
  }
}

function applyFilter() {
  if (filterField.value === "" || filterValue.value === "") {
    state.filter = null;
  } else {
    const field = nodeFields[Number(filterField.value)];
    const choice = filterValue.value;
    state.filter = {
      field, choice, name: choice.slice(choice.indexOf(":") + 1), passes: passingValues(field, choice),
      kinds: { user: kindHasField(field, "user"), item: kindHasField(field, "item") },
    };
    if (choice.startsWith("range:")) state.filter.name = filterValue.selectedOptions[0].textContent.replace(/ \([\d,]+\)$/, "");
  }
  if (state.pinned && nodeHidden(state.pinned)) unpin();
  update({ userItem: capped });
}

function filteredOut(node) {
  const { field, passes, kinds } = state.filter;
  const user = node[0] === "u";
  if (!kinds[user ? "user" : "item"]) return false;
  return !passes[valueNumber(field, nodeNumber(node), userCount)];
}

fillFilterValues();
filterField.addEventListener("change", () => {
  fillFilterValues();
  applyFilter();
});
filterValue.addEventListener("change", applyFilter);

// The pinned node's fields, a line each.
function appendNodeFields(panel, node) {
  const shown = fieldsOfNode(nodeFields, nodeNumber(node), userCount);
  if (shown.length === 0) return;
  const list = document.createElement("dl");
  list.id = "node-fields";
  for (const [name, text] of shown) {
    const term = document.createElement("dt");
    term.textContent = name;
    const value = document.createElement("dd");
    value.textContent = text;
    value.dataset.field = name;
    list.append(term, value);
  }
  panel.append(list);
}

// The ratings a user gave (or an item received) through the page's user-item
// edges: highest first when their values are in the page, else in the
// document's order, each entry the partner and its rating.
function ratingEntries(node, kind) {
  const n = nodeNumber(node);
  const rated = [];
  for (let p = partners.offsets[n]; p < partners.offsets[n + 1]; ++p) {
    const e = partners.edges[p];
    const other = kind === "user" ? "i" + data.userItem[2 * e + 1] : "u" + data.userItem[2 * e];
    rated.push({ other, value: ratingsKnown ? data.userItemWeights[e] : NaN });
  }
  if (ratingsKnown) rated.sort((a, b) => (Number.isFinite(b.value) ? b.value : -Infinity) - (Number.isFinite(a.value) ? a.value : -Infinity));
  // Only the entries the panel lists are made (a film of 100,000 ratings
  // would otherwise build as many elements); the list's length says how
  // many more there are.
  const entries = new Array(rated.length);
  for (let i = 0; i < Math.min(rated.length, kPanelList); ++i) {
    const { other, value } = rated[i];
    entries[i] = nodeEntry(other, ratingsKnown ? ratingText(value) : kind === "user" ? "item" : "user");
    if (ratingsKnown) entries[i].dataset.rating = String(value);
  }
  return entries;
}

function appendRatingsNote(section) {
  if (ratingsKnown) return;
  const note = document.createElement("div");
  note.className = "legend-caption";
  note.id = "ratings-unknown";
  note.textContent = "The ratings' values are not in this page: nodeloom-export --ratings FILE (nodeloom's source data) adds them.";
  section.after(note);
}

// For tests and scripts: the themes, and a node's position as the page holds it.
window.nodeloomThemes = themes;
// The decoded data, for tests that check it against the document.
window.nodeloomData = data;
window.nodeloomNodePosition = (key) => ({ x: place.x[nodeNumber(key)], y: -place.y[nodeNumber(key)] });
// Zooms the camera to `ratio` (1 shows the whole graph) round the centre, or
// round node `key` when given.
window.nodeloomZoom = (ratio, key) => {
  const at = key ? renderer.getNodeDisplayData(key) : null;
  renderer.getCamera().setState(at ? { ratio, x: at.x, y: at.y } : { ratio });
};
// Where a node is drawn, in pixels from the top left of the drawing.
window.nodeloomNodeViewport = (key) => renderer.graphToViewport(graph.hasNode(key) ? graph.getNodeAttributes(key)
  : { x: place.x[nodeNumber(key)], y: place.y[nodeNumber(key)] });
// The labels and titles of the last frame, as boxes in those pixels (node
// null for a map's title).
window.nodeloomLabels = () => drawnLabels.map(({ node, text, x, y, width, height }) => ({ node, text, x, y, width, height }));
// The colour sigma draws node `key` in, after the reducers.
window.nodeloomNodeColour = (key) => renderer.getNodeDisplayData(key)?.color;
// The camera's state.
window.nodeloomCamera = () => renderer.getCamera().getState();
// The similarity edges drawn on the underlay, as [key, key, weight].
window.nodeloomDrawnSimilarities = () => ["userUser", "itemItem"].flatMap((kind) => [...similarityDrawn[kind]]
  .map((s) => [keyOfNumber(similarities.a[s]), keyOfNumber(similarities.b[s]), similarities.weight[s]]));
// The community map's links in the graph, as { a, b, sum } over communities.
window.nodeloomDiscLinks = () => graph.filterEdges((edge, attributes) => attributes.kind === "communityLink")
  .map((edge) => ({ a: discCommunity(graph.source(edge)), b: discCommunity(graph.target(edge)), sum: graph.getEdgeAttribute(edge, "weight") }));
// A node's drawn size in pixels at the camera's zoom of 1, or null when it is not drawn.
window.nodeloomNodeSize = (key) => {
  const shown = renderer.getNodeDisplayData(key);
  return shown && !shown.hidden ? shown.size : null;
};
// The nodes in the order sigma draws them (later ones over earlier ones).
window.nodeloomDrawOrder = () => Object.entries(renderer.nodeIndices).sort((a, b) => a[1] - b[1]).map(([node]) => node);

applyTheme({ first: true });
syncUserItemEdges();
selectSimilarityEdges();
drawUnderlay();
// Sigma drew its first frame; publish once it is on screen.
requestAnimationFrame(() => {
  publishStats();
  measuringFrom = performance.now();
});
