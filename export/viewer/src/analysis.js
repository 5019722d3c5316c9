// What the viewer derives from the graph beyond the exporter's analysis: the
// community legend, the bridges between communities, and the two themes.

// The palette of communities: the six largest of users in warm colours, the
// six largest of items in cool ones (as users are orange and items blue when
// coloured by kind). Smaller communities and those of one node share the
// theme's "other". The GEXF export uses the light palette by the same rule.
const kColouredPerKind = 6;
const kPalette = {
  dark: ["#ff9f43", "#ff6b6b", "#f783ac", "#ffd43b", "#d8a47f", "#da77f2",
    "#4dabf7", "#51cf66", "#b197fc", "#3bc9db", "#a9e34b", "#748ffc"],
  light: ["#d9480f", "#c92a2a", "#a61e4d", "#a87500", "#7a5230", "#862e9c",
    "#1864ab", "#2b8a3e", "#7048e8", "#0b7285", "#5c940d", "#364fc7"],
};

// Edge and node colours of each theme. Each kind of edge has a contrast of at
// least 3:1 against the background (WCAG's formula); users and items differ
// in hue by half the colour wheel, so they are told apart at 2 px.
export const themes = {
  dark: {
    name: "dark", background: "#16181d", text: "#e6e6e6", dimmed: "#3a3f47", ring: "#ffffff",
    labelBox: "rgba(22, 24, 29, 0.92)",
    user: "#ff9f43", item: "#4dabf7",
    userUser: "#f0876a", itemItem: "#5aa9e6", userItem: "#9aa0a6",
    palette: kPalette.dark, other: "#8a9099",
  },
  light: {
    name: "light", background: "#ffffff", text: "#1d2025", dimmed: "#d5d8dc", ring: "#1d2025",
    labelBox: "rgba(255, 255, 255, 0.92)",
    user: "#d9480f", item: "#1864ab",
    userUser: "#c2410c", itemItem: "#1d5fb4", userItem: "#6b7280",
    palette: kPalette.light, other: "#868e96",
  },
};

const kNamedMembers = 3;

// Rows of the legend in community colouring: the communities that have a
// colour of their own, named by their three most central members (the
// highest sums of similarity), then per kind one row for all the others, so
// the rows' counts add up to the nodes. That row lists, in `smaller`, each
// of its communities of two or more members, named the same way and largest
// first, and counts in `alone` its nodes without a similarity edge.
export function communityLegend(graph, degree, [userCommunities, itemCommunities]) {
  const total = userCommunities + itemCommunities;
  const members = Array.from({ length: total }, () => []);
  graph.forEachNode((node, attributes) => members[attributes.community].push(node));
  const rank = (community) => (community < userCommunities ? community : community - userCommunities);
  const coloured = (community) => members[community].length > 1 && rank(community) < kColouredPerKind;
  const slot = (community) => (community < userCommunities ? 0 : kColouredPerKind) + rank(community);
  const central = (a, b) => degree[b].strength - degree[a].strength || degree[b].similarity - degree[a].similarity;
  const named = (kind, c) =>
    `${kind}s: ${[...members[c]].sort(central).slice(0, kNamedMembers).map((n) => graph.getNodeAttribute(n, "label")).join(", ")}`;
  const rows = [];
  for (const [kind, from, to] of [["user", 0, userCommunities], ["item", userCommunities, total]]) {
    let others = 0;
    let otherGroups = 0;
    let alone = 0;
    const smaller = [];
    for (let c = from; c < to; ++c) {
      if (!coloured(c)) {
        others += members[c].length;
        otherGroups += 1;
        if (members[c].length > 1) smaller.push({ community: c, name: named(kind, c), count: members[c].length });
        else alone += members[c].length;
        continue;
      }
      const palette = slot(c);
      rows.push({ community: c, kind, name: named(kind, c), count: members[c].length,
        colourIn: (theme) => theme.palette[palette] });
    }
    if (others > 0) {
      rows.push({ community: null, kind, name: `${otherGroups.toLocaleString("en")} smaller ${kind} groups`, count: others,
        colourIn: (theme) => theme.other, smaller, alone });
    }
  }
  return {
    rows,
    colourOf: (community, theme) => (coloured(community) ? theme.palette[slot(community)] : theme.other),
  };
}

// Nodes whose similarity neighbours lie in two or more communities, with how
// many, most first (ties in the graph's order).
export function findBridges(graph) {
  const communities = new Map();
  graph.forEachNode((node) => {
    const seen = new Set();
    graph.forEachEdge(node, (edge, attributes, source, target) => {
      if (attributes.kind === "userItem") return;
      seen.add(graph.getNodeAttribute(source === node ? target : source, "community"));
    });
    if (seen.size >= 2) communities.set(node, seen.size);
  });
  const list = [...communities].map(([node, count]) => ({ node, count }));
  list.sort((a, b) => b.count - a.count);
  return { communities, list };
}

// WCAG's contrast ratio of two "#rrggbb" colours.
export function contrast(a, b) {
  const luminance = (hex) => {
    const [r, g, bl] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255)
      .map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
}
