// What the viewer derives from the graph beyond the exporter's analysis: the
// community legend, the bridges between communities, and the two themes.

// The palette of communities: the twelve largest communities of each kind
// take its colours in order (users and items are two maps apart, so both
// kinds share one palette); smaller communities and those of one node share
// the theme's "other". Neighbours in the list differ in hue by 60 degrees or
// more and in lightness by about 20 (CIE L*), and every colour has a
// contrast of at least 3:1 against its theme's background. The GEXF export
// uses the light palette by the same rule.
export const kColouredPerKind = 12;
const kPalette = {
  dark: ["#f7ca9c", "#4ea0f1", "#fac2de", "#0fb50f", "#e1c7fa", "#a0a00d",
    "#7be0f4", "#f47373", "#33ee91", "#f25bf2", "#7feb13", "#9191f6"],
  light: ["#b4610f", "#0c4e8f", "#e4137c", "#075b07", "#9d4af0", "#515107",
    "#0c839a", "#9d0d0d", "#0b894a", "#8b0b8b", "#48860b", "#2222ed"],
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
// colour of their own, named by their three members with the most ratings
// (user-item edges: the members people know; ties go to the higher sum of
// similarities, then to the earlier node), then per kind one row for all
// the others, so the rows' counts add up to the nodes. That row lists, in
// `smaller`, each of its communities of two or more members, named the same
// way and largest first (`named` holds the naming members' keys), and counts in `alone` its nodes without a
// similarity edge.
// Nodes are numbered 0 to count - 1 (keyOf names one as the graph does,
// communityOf gives its community, labelOf(key) its name); degrees holds
// by node number each node's user-item edges (userItem) and sum of
// similarities (strength).
export function communityLegend(count, keyOf, communityOf, labelOf, degrees, [userCommunities, itemCommunities]) {
  const total = userCommunities + itemCommunities;
  const { userItem, strength } = degrees;
  const byRatings = (a, b) => userItem[b] - userItem[a] || strength[b] - strength[a];
  // Each community's size and its kNamedMembers best members by byRatings,
  // in one pass rather than a sort of every community's members; a later
  // node only displaces an earlier one when it ranks higher.
  const sizes = new Uint32Array(total);
  const best = Array.from({ length: total }, () => []);
  for (let n = 0; n < count; ++n) {
    const c = communityOf(n);
    sizes[c] += 1;
    const top = best[c];
    if (top.length === kNamedMembers && byRatings(n, top[kNamedMembers - 1]) >= 0) continue;
    let at = top.length;
    while (at > 0 && byRatings(n, top[at - 1]) < 0) at -= 1;
    top.splice(at, 0, n);
    if (top.length > kNamedMembers) top.pop();
  }
  const rank = (community) => (community < userCommunities ? community : community - userCommunities);
  const coloured = (community) => sizes[community] > 1 && rank(community) < kColouredPerKind;
  const known = (c) => best[c].map(keyOf);
  const named = (kind, c) => `${kind}s: ${known(c).map(labelOf).join(", ")}`;
  const rows = [];
  for (const [kind, from, to] of [["user", 0, userCommunities], ["item", userCommunities, total]]) {
    let others = 0;
    let otherGroups = 0;
    let alone = 0;
    const smaller = [];
    for (let c = from; c < to; ++c) {
      if (!coloured(c)) {
        others += sizes[c];
        otherGroups += 1;
        if (sizes[c] > 1) {
          smaller.push({ community: c, name: named(kind, c), named: known(c), count: sizes[c] });
        }
        else alone += sizes[c];
        continue;
      }
      const palette = rank(c);
      rows.push({ community: c, kind, name: named(kind, c), named: known(c), count: sizes[c],
        colourIn: (theme) => theme.palette[palette] });
    }
    if (others > 0) {
      rows.push({ community: null, kind, name: `${otherGroups.toLocaleString("en")} smaller ${kind} groups`, count: others,
        colourIn: (theme) => theme.other, smaller, alone });
    }
  }
  return {
    rows,
    colourOf: (community, theme) => (coloured(community) ? theme.palette[rank(community)] : theme.other),
  };
}

// Nodes whose similarity neighbours lie in two or more communities, with how
// many, most first (ties in node number order). Nodes are numbered 0 to
// count - 1; forEachNeighbour(n, visit) calls visit(other) for each
// similarity neighbour of n, and keyOf names a node as the graph does.
export function findBridges(count, keyOf, communityOf, forEachNeighbour) {
  const communities = new Map();
  for (let n = 0; n < count; ++n) {
    const seen = new Set();
    forEachNeighbour(n, (other) => seen.add(communityOf(other)));
    if (seen.size >= 2) communities.set(keyOf(n), seen.size);
  }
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
