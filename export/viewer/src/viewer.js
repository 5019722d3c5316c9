// The nodeloom viewer page: draws the graph embedded in the page with sigma
// (WebGL) over a graphology graph, after a bounded ForceAtlas2 layout, and
// wires the panel: search, edge toggles, hover highlighting and counts.
//
// What it drew is exposed for tests and scripts as window.nodeloomStats and
// as data-* attributes of #stats (see publishStats).
import Graph from "graphology";
import Sigma from "sigma";
import { EdgeLineProgram, EdgeRectangleProgram } from "sigma/rendering";
import layoutDefaults from "graphology-layout-forceatlas2/defaults.js";
import layoutHelpers from "graphology-layout-forceatlas2/helpers.js";
import layoutIterate from "graphology-layout-forceatlas2/iterate.js";
import forceAtlas2 from "graphology-layout-forceatlas2";

// Above this many user-item edges they start hidden: drawing them all would
// cover the similarity structure and slow every frame.
const kUserItemShownUpTo = 50000;
// The layout runs before the first frame, for at most this long...
const kLayoutBudgetMs = 1500;
// ...and at most this many iterations, fewer for larger graphs.
const kLayoutMaxIterations = 600;
const kLayoutWork = 8e6;  // iterations times (nodes + edges) that the layout may spend

const kKinds = [
  { key: "userUser", name: "user–user", stat: "user-user" },
  { key: "itemItem", name: "item–item", stat: "item-item" },
  { key: "userItem", name: "user–item", stat: "user-item" },
];

const data = JSON.parse(document.getElementById("nodeloom-data").textContent);
const started = performance.now();

// A small seeded generator, so the same document always gets the same picture.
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

const userItemAtStart = data.userItem.length / 2 <= kUserItemShownUpTo;

function addEdges(graph, ends, weights, sourcePrefix, targetPrefix, kind) {
  const colour = data.colours[kind];
  for (let e = 0; e < ends.length; e += 2) {
    graph.addEdge(sourcePrefix + ends[e], targetPrefix + ends[e + 1], {
      kind, color: colour, size: kind === "userItem" ? 0.5 : 1,
      weight: weights ? weights[e / 2] : undefined,
    });
  }
}

// Many user-item edges join the graph only when first shown, so they cost
// the opening of the page nothing; the layout then follows the similarities.
function addUserItemEdges(graph) {
  addEdges(graph, data.userItem, null, "u", "i", "userItem");
}

function buildGraph() {
  const graph = new Graph({ type: "undirected", multi: true, allowSelfLoops: true });
  const random = seededRandom(20240601);
  const nodeCount = data.users.length + data.items.length;
  const baseSize = nodeCount > 2000 ? 1.5 : nodeCount > 200 ? 3.5 : 6;
  const radius = Math.sqrt(nodeCount) * 10;
  const addNodes = (labels, prefix, kind, colour) => {
    labels.forEach((label, i) => {
      const angle = random() * 2 * Math.PI;
      const distance = radius * Math.sqrt(random());
      graph.addNode(prefix + i, {
        label, kind, color: colour, size: baseSize,
        x: distance * Math.cos(angle), y: distance * Math.sin(angle),
      });
    });
  };
  addNodes(data.users, "u", "user", data.colours.user);
  addNodes(data.items, "i", "item", data.colours.item);
  addEdges(graph, data.userUser, data.userUserWeights, "u", "u", "userUser");
  addEdges(graph, data.itemItem, data.itemItemWeights, "i", "i", "itemItem");
  if (userItemAtStart) addUserItemEdges(graph);
  // Well connected nodes are drawn a little larger.
  graph.forEachNode((node, attributes) => {
    graph.setNodeAttribute(node, "size", attributes.size + Math.log2(1 + graph.degree(node)) * (nodeCount > 2000 ? 0.3 : 0.6));
  });
  return graph;
}

// ForceAtlas2 with every edge of equal pull (similarities may be negative),
// bounded in iterations and in time so the page opens quickly at any size.
function layOut(graph) {
  const nodesAndEdges = graph.order + graph.size;
  const iterations = Math.max(10, Math.min(kLayoutMaxIterations, Math.round(kLayoutWork / Math.max(1, nodesAndEdges))));
  // With few iterations to spend on a large graph, a coarser Barnes-Hut
  // approximation and less damping reach a readable picture sooner.
  const settings = Object.assign({}, layoutDefaults, forceAtlas2.inferSettings(graph),
    graph.order > 2000 ? { barnesHutTheta: 1.2, slowDown: 2 } : {});
  const matrices = layoutHelpers.graphToByteArrays(graph, () => 1);
  const begin = performance.now();
  let done = 0;
  while (done < iterations && performance.now() - begin < kLayoutBudgetMs) {
    layoutIterate(settings, matrices.nodes, matrices.edges);
    ++done;
  }
  layoutHelpers.assignLayoutChanges(graph, matrices.nodes, null);
  return { iterations: done, ms: Math.round(performance.now() - begin) };
}

function drawHover(context, node, settings) {
  const size = settings.labelSize;
  context.font = `${settings.labelWeight} ${size}px ${settings.labelFont}`;
  const label = typeof node.label === "string" ? node.label : "";
  const width = label ? context.measureText(label).width + 10 : 0;
  context.fillStyle = "rgba(20, 22, 26, 0.92)";
  context.strokeStyle = "#ffffff";
  context.lineWidth = 1.5;
  context.beginPath();
  context.arc(node.x, node.y, node.size + 3, 0, Math.PI * 2);
  context.stroke();
  if (label) {
    context.fillRect(node.x + node.size + 5, node.y - size / 2 - 4, width, size + 8);
    context.fillStyle = "#ffffff";
    context.fillText(label, node.x + node.size + 10, node.y + size / 3);
  }
}

const graph = buildGraph();
const builtMs = Math.round(performance.now() - started);
const layout = layOut(graph);

const state = {
  hovered: null,        // the node under the pointer
  neighbours: null,     // its neighbours, while one is hovered
  selected: null,       // the node that search found
  show: { userUser: true, itemItem: true, userItem: userItemAtStart },
  userItemAdded: userItemAtStart,  // the user-item edges are in the graph
};

const container = document.getElementById("graph");
const renderer = new Sigma(graph, container, {
  renderEdgeLabels: false,
  labelColor: { color: "#e6e6e6" },
  labelFont: "system-ui, sans-serif",
  labelRenderedSizeThreshold: 7,
  hideEdgesOnMove: graph.size > 100000,
  // Thin lines cost far less to draw than sigma's default quads, which
  // matters once tens of thousands of edges are on screen.
  defaultEdgeType: graph.size + (userItemAtStart ? 0 : data.userItem.length / 2) > 5000 ? "thin" : "wide",
  edgeProgramClasses: { thin: EdgeLineProgram, wide: EdgeRectangleProgram },
  defaultDrawNodeHover: drawHover,
  nodeReducer(node, attributes) {
    const result = { ...attributes };
    if (state.hovered && node !== state.hovered && !state.neighbours.has(node)) {
      result.color = "#4a4f57";
      result.label = "";
    } else if (state.hovered) {
      result.forceLabel = true;
    }
    if (node === state.selected) {
      result.highlighted = true;
      result.forceLabel = true;
    }
    return result;
  },
  edgeReducer(edge, attributes) {
    if (!state.show[attributes.kind]) return { ...attributes, hidden: true };
    if (state.hovered && !graph.hasExtremity(edge, state.hovered)) return { ...attributes, hidden: true };
    return attributes;
  },
});
document.getElementById("loading").remove();
const constructedMs = Math.round(performance.now() - started);

// Counts of what sigma holds as drawn after its reducers ran, by kind.
function countDrawn() {
  const edges = { userUser: 0, itemItem: 0, userItem: 0 };
  graph.forEachEdge((edge, attributes) => {
    const shown = renderer.getEdgeDisplayData(edge);
    if (shown && !shown.hidden) edges[attributes.kind] += 1;
  });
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
    users: data.users.length,
    items: data.items.length,
    edges: {
      userUser: data.userUser.length / 2,
      itemItem: data.itemItem.length / 2,
      userItem: data.userItem.length / 2,
      link: data.links,
    },
    shown: { ...state.show },
    drawnNodes: drawn.nodes,
    drawnEdges: drawn.edges,
    layoutIterations: layout.iterations,
    layoutMs: layout.ms,
    builtMs,          // the graph built from the data, since this script started
    constructedMs,    // laid out and sigma's first frame drawn, since this script started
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
  row("users", stats.users.toLocaleString("en"));
  row("items", stats.items.toLocaleString("en"));
  for (const kind of kKinds) {
    row(`${kind.name} edges`, `${drawn.edges[kind.key].toLocaleString("en")} of ${stats.edges[kind.key].toLocaleString("en")}`);
  }
  row("linking edges (not drawn)", stats.edges.link.toLocaleString("en"));
  Object.assign(panel.dataset, {
    ready: "true",
    users: stats.users,
    items: stats.items,
    drawnNodes: drawn.nodes,
    drawnUserUser: drawn.edges.userUser,
    drawnItemItem: drawn.edges.itemItem,
    drawnUserItem: drawn.edges.userItem,
    links: stats.edges.link,
  });
}

function refresh() {
  renderer.refresh({ skipIndexation: true });
}

// Panel: title, legend, toggles.
document.getElementById("title").textContent = data.id || "nodeloom graph";
const legend = document.getElementById("legend");
for (const [name, colour, count] of [["users", data.colours.user, data.users.length], ["items", data.colours.item, data.items.length]]) {
  const line = document.createElement("div");
  line.className = "toggle";
  const swatch = document.createElement("span");
  swatch.className = "swatch";
  swatch.style.background = colour;
  const text = document.createElement("span");
  text.textContent = `${name} (${count.toLocaleString("en")})`;
  line.append(swatch, text);
  legend.append(line);
}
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
    if (kind.key === "userItem" && box.checked && !state.userItemAdded) {
      addUserItemEdges(graph);
      state.userItemAdded = true;
      renderer.refresh();
    } else {
      refresh();
    }
    publishStats();
  });
  const line = document.createElement("span");
  line.className = "line";
  line.style.background = data.colours[kind.key];
  const text = document.createElement("span");
  text.textContent = `${kind.name} (${(data[kind.key].length / 2).toLocaleString("en")})`;
  label.append(box, line, text);
  toggles.append(label);
}
if (!state.show.userItem) {
  document.getElementById("note").textContent =
    `The ${(data.userItem.length / 2).toLocaleString("en")} user–item edges start hidden; tick them to draw them.`;
}

// Hover: a node and its neighbours stay lit, the rest dims.
renderer.on("enterNode", ({ node }) => {
  state.hovered = node;
  state.neighbours = new Set(graph.neighbors(node));
  refresh();
});
renderer.on("leaveNode", () => {
  state.hovered = null;
  state.neighbours = null;
  refresh();
});

// Search: names containing the text, without regard to case.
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

function select(node) {
  state.selected = node;
  const label = graph.getNodeAttribute(node, "label");
  const kind = graph.getNodeAttribute(node, "kind");
  status.textContent = `${kind}: ${label} (${graph.degree(node)} edges)`;
  status.dataset.selected = label;
  status.dataset.kind = kind;
  const shown = renderer.getNodeDisplayData(node);
  if (shown) renderer.getCamera().animate({ x: shown.x, y: shown.y, ratio: 0.25 }, { duration: 400 });
  refresh();
}

search.addEventListener("input", () => {
  matches = findNodes(search.value);
  results.replaceChildren();
  for (const node of matches) {
    const item = document.createElement("li");
    item.setAttribute("role", "option");
    item.textContent = graph.getNodeAttribute(node, "label");
    item.dataset.kind = graph.getNodeAttribute(node, "kind");
    item.addEventListener("click", () => select(node));
    results.append(item);
  }
  if (search.value.trim() && matches.length === 0) {
    status.textContent = "no user or item has that name";
    delete status.dataset.selected;
  }
});
search.addEventListener("keydown", (event) => {
  if (event.key === "Enter" && matches.length > 0) select(matches[0]);
});
renderer.on("clickStage", () => {
  state.selected = null;
  refresh();
});

// Sigma drew its first frame in its constructor; publish once it is on screen.
requestAnimationFrame(() => publishStats());
