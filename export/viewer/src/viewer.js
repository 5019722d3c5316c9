// The nodeloom viewer page: draws the graph embedded in the page with sigma
// (WebGL) over a graphology graph, at the positions nodeloom-export computed,
// and wires the panel: search and pinning, the node panel, colour and size
// modes with their legend, the similarity slider and edge switches, the
// bridges view, a ForceAtlas2 refinement in a web worker, PNG export and the
// light and dark themes.
//
// What it drew is exposed for tests and scripts as window.nodeloomStats and
// as data-* attributes of #stats (see publishStats).
import Graph from "graphology";
import Sigma from "sigma";
import { EdgeLineProgram, EdgeRectangleProgram, NodePointProgram } from "sigma/rendering";
import FA2Layout from "graphology-layout-forceatlas2/worker.js";
import { communityLegend, findBridges, themes } from "./analysis.js";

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

const data = JSON.parse(document.getElementById("nodeloom-data").textContent);
const started = performance.now();
const userCount = data.users.length;
const itemCount = data.items.length;
const nodeCount = userCount + itemCount;
const userItemCount = data.userItem.length / 2;
const capped = userItemCount > kUserItemDrawAll;
// User-item edges that far outnumber the similarities would cover them in
// grey: they start hidden then, and a tick shows them.
const kUserItemShownUpToRatio = 3;
const similarityCount = (data.userUser.length + data.itemItem.length) / 2;
const userItemAtStart = !capped && userItemCount <= kUserItemShownUpToRatio * Math.max(similarityCount, 1);

// Node keys: "u<index>" and "i<index>", the indices of the data's lists.
const keyOf = (kind, index) => (kind === "user" ? "u" : "i") + index;
const labelOf = (key) => (key[0] === "u" ? data.users : data.items)[Number(key.slice(1))];

// User-item partners of every node, as compressed rows over node numbers
// (users 0..U-1, items U..U+I-1), holding user-item edge numbers.
function buildPartners() {
  const offsets = new Uint32Array(nodeCount + 1);
  const ends = data.userItem;
  for (let e = 0; e < ends.length; e += 2) {
    offsets[ends[e] + 1] += 1;
    offsets[userCount + ends[e + 1] + 1] += 1;
  }
  for (let n = 0; n < nodeCount; ++n) offsets[n + 1] += offsets[n];
  const fill = offsets.slice(0, nodeCount);
  const edges = new Uint32Array(offsets[nodeCount]);
  for (let e = 0; e < ends.length; e += 2) {
    edges[fill[ends[e]]++] = e / 2;
    edges[fill[userCount + ends[e + 1]]++] = e / 2;
  }
  return { offsets, edges };
}
const partners = buildPartners();
const nodeNumber = (key) => (key[0] === "u" ? 0 : userCount) + Number(key.slice(1));

function buildGraph() {
  const graph = new Graph({ type: "undirected", multi: true, allowSelfLoops: true });
  const addNodes = (labels, xy, communities, kind) => {
    labels.forEach((label, i) => {
      graph.addNode(keyOf(kind, i), {
        label, kind, community: communities[i], x: xy[2 * i], y: -xy[2 * i + 1], size: 1,
      });
    });
  };
  addNodes(data.users, data.userXY, data.userCommunity, "user");
  addNodes(data.items, data.itemXY, data.itemCommunity, "item");
  const addSimilarities = (ends, weights, prefix, kind) => {
    for (let e = 0; e < ends.length; e += 2) {
      graph.addEdgeWithKey(`${kind}${e / 2}`, prefix + ends[e], prefix + ends[e + 1], { kind, weight: weights[e / 2] });
    }
  };
  addSimilarities(data.userUser, data.userUserWeights, "u", "userUser");
  addSimilarities(data.itemItem, data.itemItemWeights, "i", "itemItem");
  if (!capped) {
    for (let e = 0; e < userItemCount; ++e) addUserItemEdge(graph, e);
  }
  return graph;
}

function addUserItemEdge(graph, e) {
  graph.addEdgeWithKey(`ui${e}`, "u" + data.userItem[2 * e], "i" + data.userItem[2 * e + 1], { kind: "userItem" });
}

const graph = buildGraph();
const builtMs = Math.round(performance.now() - started);

// Similarity degree, user-item degree and strength (sum of similarities).
const degree = {};
graph.forEachNode((node) => { degree[node] = { similarity: 0, userItem: 0, strength: 0 }; });
graph.forEachEdge((edge, attributes, source, target) => {
  if (attributes.kind === "userItem") return;
  for (const end of [source, target]) {
    degree[end].similarity += 1;
    if (Number.isFinite(attributes.weight)) degree[end].strength += Math.max(0, attributes.weight);
  }
});
graph.forEachNode((node) => {
  const n = nodeNumber(node);
  degree[node].userItem = partners.offsets[n + 1] - partners.offsets[n];
});

const legendGroups = communityLegend(graph, degree, data.communities);
// Found when the bridges view is first asked for, not before the first frame.
let bridgesFound = null;
const bridges = () => (bridgesFound ??= findBridges(graph));
const analysedMs = Math.round(performance.now() - started);

const weights = [...data.userUserWeights, ...data.itemItemWeights].filter(Number.isFinite);
const minWeight = weights.length ? weights.reduce((a, b) => Math.min(a, b)) : 0;
const maxWeight = weights.length ? weights.reduce((a, b) => Math.max(a, b)) : 1;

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
};
const theme = () => themes[state.theme];

function nodeSize(node) {
  const base = nodeCount > 2000 ? 1.5 : nodeCount > 200 ? 3 : 5;
  const value = state.sizeBy === "degree" ? degree[node].similarity + degree[node].userItem : degree[node].userItem;
  return base + Math.log2(1 + value) * (nodeCount > 2000 ? 0.35 : 0.7);
}

function nodeColour(node, attributes) {
  if (state.colourBy === "kind") return attributes.kind === "user" ? theme().user : theme().item;
  return legendGroups.colourOf(attributes.community, theme());
}

// An infinite similarity arrives as null and passes every threshold.
function similarityVisible(attributes) {
  return state.show[attributes.kind] && (attributes.weight === null || attributes.weight >= state.threshold);
}

function edgeVisible(edge, attributes) {
  if (attributes.kind === "userItem") {
    if (state.pinned && graph.hasExtremity(edge, state.pinned)) return true;
    return state.show.userItem;
  }
  return similarityVisible(attributes);
}

function nodeHidden(node) {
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
  state.withVisibleEdge = visible;
}

function drawHover(context, node, settings) {
  const size = settings.labelSize;
  context.font = `${settings.labelWeight} ${size}px ${settings.labelFont}`;
  const label = typeof node.label === "string" ? node.label : "";
  const width = label ? context.measureText(label).width + 10 : 0;
  context.strokeStyle = theme().ring;
  context.lineWidth = 2;
  context.beginPath();
  context.arc(node.x, node.y, node.size + 3, 0, Math.PI * 2);
  context.stroke();
  if (label && node.showLabel !== false) {
    context.fillStyle = theme().labelBox;
    context.fillRect(node.x + node.size + 5, node.y - size / 2 - 4, width, size + 8);
    context.fillStyle = theme().text;
    context.fillText(label, node.x + node.size + 10, node.y + size / 3);
  }
}

const container = document.getElementById("graph");
const renderer = new Sigma(graph, container, {
  renderEdgeLabels: false,
  labelColor: { color: theme().text },
  labelFont: "system-ui, sans-serif",
  labelRenderedSizeThreshold: 7,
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
  defaultDrawNodeLabel: (context, node, settings) => {
    if (!node.label) return;
    context.fillStyle = theme().text;
    context.font = `${settings.labelWeight} ${settings.labelSize}px ${settings.labelFont}`;
    context.fillText(node.label, node.x + node.size + 3, node.y + settings.labelSize / 3);
  },
  nodeReducer(node, attributes) {
    const result = { ...attributes, size: nodeSize(node), color: nodeColour(node, attributes) };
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
      result.showLabel = node === state.pinned;
    }
    return result;
  },
  edgeReducer(edge, attributes) {
    if (!edgeVisible(edge, attributes)) return { ...attributes, hidden: true };
    const centre = state.pinned || state.hovered;
    if (centre && !graph.hasExtremity(edge, centre)) return { ...attributes, hidden: true };
    if (!centre && state.community !== null && !touchesCommunity(edge, state.community)) return { ...attributes, hidden: true };
    return { ...attributes, color: theme()[attributes.kind], size: attributes.kind === "userItem" ? 0.5 : 1 };
  },
});
// Labels are drawn to the right of their nodes, so the first view keeps room
// on the right for the longest label near that edge; the labels of the
// rightmost nodes were cut off without it. Only for graphs whose nodes are
// drawn large enough to be labelled in the first view (see nodeSize): the
// frame costs sigma a second pass over the graph, a tenth of a second at
// 5,000 nodes.
function frameWithRoomForLabels() {
  if (nodeCount > 2000) return;
  const { x: [minX, maxX], y } = renderer.getBBox();
  const width = maxX - minX;
  if (!(width > 0)) return;
  let longest = 0;
  graph.forEachNode((node, attributes) => {
    if (attributes.x >= maxX - 0.15 * width) longest = Math.max(longest, String(attributes.label ?? "").length);
  });
  const padding = renderer.getSetting("stagePadding") || 0;
  const room = Math.min(240, longest * 0.6 * renderer.getSetting("labelSize") + 12);
  const usable = renderer.getDimensions().width - 2 * padding - room;
  if (usable <= 0) return;
  renderer.setCustomBBox({ x: [minX, maxX + (room * width) / usable], y });
  renderer.refresh();
}
frameWithRoomForLabels();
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
  if (!capped) return;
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
  if (underlayEdges.length === 0 || cameraMoving || refining) return;
  context.strokeStyle = theme().userItem;
  context.lineWidth = 0.6;
  // Graph to viewport is affine (the camera does not rotate here): three
  // points give it, so each node costs two multiplications and no lookup.
  const o = renderer.graphToViewport({ x: 0, y: 0 });
  const ex = renderer.graphToViewport({ x: 1, y: 0 });
  const ey = renderer.graphToViewport({ x: 0, y: 1 });
  const screenX = new Float32Array(nodeCount);
  const screenY = new Float32Array(nodeCount);
  let n = 0;
  graph.forEachNode((node, attributes) => {
    screenX[n] = o.x + attributes.x * (ex.x - o.x) + attributes.y * (ey.x - o.x);
    screenY[n] = o.y + attributes.x * (ex.y - o.y) + attributes.y * (ey.y - o.y);
    n += 1;
  });
  // Short paths: one path of tens of thousands of segments costs the
  // rasteriser far more than the same segments stroked a few hundred at a time.
  let inPath = 0;
  context.beginPath();
  for (const e of underlayEdges) {
    const user = data.userItem[2 * e];
    const item = userCount + data.userItem[2 * e + 1];
    if (state.hideIsolated && (nodeHidden("u" + data.userItem[2 * e]) || nodeHidden("i" + data.userItem[2 * e + 1]))) continue;
    context.moveTo(screenX[user], screenY[user]);
    context.lineTo(screenX[item], screenY[item]);
    if (++inPath === 256) {
      context.stroke();
      context.beginPath();
      inPath = 0;
    }
  }
  context.stroke();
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
    if (shown && !shown.hidden) edges[attributes.kind] += 1;
  });
  if (capped) {
    for (const e of underlayEdges) {
      if (!nodeHidden("u" + data.userItem[2 * e]) && !nodeHidden("i" + data.userItem[2 * e + 1])) edges.userItem += 1;
    }
  }
  let nodes = 0;
  graph.forEachNode((node) => {
    const shown = renderer.getNodeDisplayData(node);
    if (shown && !shown.hidden) nodes += 1;
  });
  return { nodes, edges };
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
    legend: legendRows(),
    drawnNodes: drawn.nodes,
    drawnEdges: drawn.edges,
    png,
    longestTaskMs,        // since the first frame: see above
    layoutMs: 0,          // positions come with the page
    layoutIterations: 0,
    longestUpdateMs,      // the longest redraw after a change of what is shown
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
  document.getElementById("note").textContent = userItemNote;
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
  // A community is picked in its own legend: colouring by kind puts it down.
  if (state.colourBy === "kind") state.community = null;
  renderLegend();
  update();
});
const sizeBy = document.getElementById("size-by");
sizeBy.addEventListener("change", () => {
  state.sizeBy = sizeBy.value;
  update();
});

function legendRows() {
  if (state.colourBy === "kind") {
    return [{ name: "users", count: userCount }, { name: "items", count: itemCount }];
  }
  return legendGroups.rows.map((row) => ({ name: row.name, count: row.count }));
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

function legendLine(className, colour, text, community) {
  const line = document.createElement("div");
  line.className = className;
  const swatch = document.createElement("span");
  swatch.className = "swatch";
  swatch.style.background = colour;
  const label = document.createElement("span");
  label.textContent = text;
  line.append(swatch, label);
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

// In community colouring, a row per coloured community, and per kind a row
// for the rest that opens on the list of its groups.
function renderLegend() {
  const legend = document.getElementById("legend");
  legend.replaceChildren();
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
    const line = legendLine("toggle legend-row", row.colourIn(theme()), text, row.community);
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
        group.community));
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

function nodeEntry(node, detail) {
  const entry = document.createElement("li");
  entry.className = "entry";
  entry.dataset.node = node;
  entry.dataset.kind = graph.getNodeAttribute(node, "kind");
  const name = document.createElement("span");
  name.className = "name";
  name.textContent = graph.getNodeAttribute(node, "label");
  const value = document.createElement("span");
  value.className = "value";
  value.textContent = detail;
  entry.append(name, value);
  entry.addEventListener("click", () => pin(node));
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
  const kind = graph.getNodeAttribute(node, "kind");
  const title = document.createElement("h2");
  title.id = "node-title";
  title.textContent = `${kind}: ${graph.getNodeAttribute(node, "label")}`;
  const facts = document.createElement("div");
  facts.id = "node-degrees";
  facts.textContent = `${degree[node].similarity} similarity edges (${kind}–${kind}), ` +
    `${degree[node].userItem} user–item edges, community ${graph.getNodeAttribute(node, "community")}`;
  panel.append(title, facts);

  const neighbours = [];
  graph.forEachEdge(node, (edge, attributes, source, target) => {
    if (attributes.kind === "userItem") return;
    neighbours.push({ node: source === node ? target : source, weight: attributes.weight, kind: attributes.kind });
  });
  neighbours.sort((a, b) => (b.weight ?? -Infinity) - (a.weight ?? -Infinity));
  const similar = listSection(panel, "Neighbours by similarity",
    neighbours.map((n) => nodeEntry(n.node, `${n.weight === null ? "∞" : n.weight} ${n.kind === "userUser" ? "user–user" : "item–item"}`)));
  similar.id = "neighbours";
  similar.querySelectorAll("li.entry").forEach((entry, i) => { entry.dataset.weight = String(neighbours[i].weight); });

  const n = nodeNumber(node);
  const partnerEntries = [];
  for (let p = partners.offsets[n]; p < partners.offsets[n + 1]; ++p) {
    const e = partners.edges[p];
    const other = kind === "user" ? "i" + data.userItem[2 * e + 1] : "u" + data.userItem[2 * e];
    partnerEntries.push(nodeEntry(other, kind === "user" ? "item" : "user"));
  }
  listSection(panel, kind === "user" ? "Items this user rated" : "Users who rated this item", partnerEntries).id = "partners";
}

function focusSet(node) {
  return node ? new Set(graph.neighbors(node)) : null;
}

function pin(node) {
  state.pinned = node;
  state.focus = focusSet(node);
  const label = graph.getNodeAttribute(node, "label");
  const kind = graph.getNodeAttribute(node, "kind");
  status.textContent = `${kind}: ${label} (${graph.degree(node)} edges)`;
  status.dataset.selected = label;
  status.dataset.kind = kind;
  renderNodePanel();
  update({ userItem: capped });
  const shown = renderer.getNodeDisplayData(node);
  if (shown) renderer.getCamera().animate({ x: shown.x, y: shown.y, ratio: Math.min(renderer.getCamera().ratio, 0.5) }, { duration: 300 });
}

function unpin() {
  if (!state.pinned) return;
  state.pinned = null;
  state.focus = state.hovered ? focusSet(state.hovered) : null;
  delete status.dataset.selected;
  status.textContent = "";
  renderNodePanel();
  update({ userItem: capped });
}

renderer.on("clickNode", ({ node }) => pin(node));
renderer.on("clickStage", () => unpin());
document.addEventListener("keydown", (event) => {
  if (event.key !== "Escape") return;
  if (state.pinned) unpin();
  else if (state.community !== null) pickCommunity(state.community);
});

// Hover: a node and its neighbours stay lit, the rest dims (unless pinned).
renderer.on("enterNode", ({ node }) => {
  state.hovered = node;
  if (!state.pinned) state.focus = focusSet(node);
  renderer.refresh({ skipIndexation: true });
});
renderer.on("leaveNode", () => {
  state.hovered = null;
  if (!state.pinned) state.focus = null;
  renderer.refresh({ skipIndexation: true });
});

// Capped user-item edges follow the view once the camera rests.
let cameraTimer = null;
renderer.getCamera().on("updated", () => {
  if (!capped || underlayEdges.length === 0) return;
  cameraMoving = true;
  clearTimeout(cameraTimer);
  cameraTimer = setTimeout(() => {
    cameraMoving = false;
    updateUnderlay();
  }, 250);
});

// ----- search

const search = document.getElementById("search");
const results = document.getElementById("search-results");
const status = document.getElementById("search-status");
const kMaxResults = 30;
let matches = [];

function findNodes(text) {
  const wanted = text.trim().toLocaleLowerCase();
  if (!wanted) return [];
  const found = [];
  graph.forEachNode((node, attributes) => {
    if (found.length < kMaxResults && attributes.label.toLocaleLowerCase().includes(wanted)) found.push(node);
  });
  return found;
}

search.addEventListener("input", () => {
  matches = findNodes(search.value);
  results.replaceChildren();
  for (const node of matches) {
    const item = document.createElement("li");
    item.setAttribute("role", "option");
    item.textContent = graph.getNodeAttribute(node, "label");
    item.dataset.kind = graph.getNodeAttribute(node, "kind");
    item.addEventListener("click", () => pin(node));
    results.append(item);
  }
  if (search.value.trim() && matches.length === 0) {
    status.textContent = "no user or item has that name";
    delete status.dataset.selected;
  }
});
search.addEventListener("keydown", (event) => {
  if (event.key === "Enter" && matches.length > 0) pin(matches[0]);
});

// ----- refinement in a web worker

let refinement = null;
const refineButton = document.getElementById("refine");
refineButton.addEventListener("click", () => {
  if (refinement && refinement.isRunning()) {
    refinement.stop();
    refineButton.textContent = "Refine layout";
    refining = false;
    if (capped) updateUnderlay();
    return;
  }
  if (!refinement) {
    refinement = new FA2Layout(graph, {
      // Similarities pull by their value; user-item edges (when in the
      // graph) only a little, as in the exports.
      getEdgeWeight: (edge, attributes) =>
        attributes.kind === "userItem" ? 0.01 : Math.max(0.001, Number.isFinite(attributes.weight) ? attributes.weight : 1),
      settings: { edgeWeightInfluence: 1, barnesHutOptimize: graph.order > 2000, gravity: 0.5, slowDown: 5 },
    });
  }
  refinement.start();
  refineButton.textContent = "Stop refining";
  refining = true;
  if (capped) updateUnderlay();
});

// ----- PNG export of the current view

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
  for (const layer of [underlay, ...Object.values(renderer.getCanvases())]) {
    context.drawImage(layer, 0, 0, canvas.width, canvas.height);
  }
  canvas.toBlob((blob) => {
    png = { width: canvas.width, height: canvas.height, bytes: blob.size };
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

// For tests and scripts: the themes, and a node's position as the page holds it.
window.nodeloomThemes = themes;
window.nodeloomNodePosition = (key) => {
  const attributes = graph.getNodeAttributes(key);
  return { x: attributes.x, y: -attributes.y };
};
// Zooms the camera to `ratio` (1 shows the whole graph) round the centre.
window.nodeloomZoom = (ratio) => renderer.getCamera().setState({ ratio });
// Where a node is drawn, in pixels from the top left of the drawing.
window.nodeloomNodeViewport = (key) => renderer.graphToViewport(graph.getNodeAttributes(key));

applyTheme({ first: true });
syncUserItemEdges();
// Sigma drew its first frame; publish once it is on screen.
requestAnimationFrame(() => {
  publishStats();
  measuringFrom = performance.now();
});
