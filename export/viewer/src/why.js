// "Why are these two near": for two items, the users who rated both, and
// for two users, the items both rated, found in the rating edges the page
// holds, with the two ratings of each where the page has the values, the
// strongest agreements first; and the similarity edge nearest a click.
//
// Node numbers are the page's: users 0..U-1, items U..U+I-1. `partners`
// holds, as compressed rows over node numbers, the rating edge numbers of
// every node (see buildPartners in viewer.js); `userItem` holds the ends of
// rating edge e at 2e (user index) and 2e + 1 (item index).

// What the page says about the order of the list, by whether it has values.
export const kAgreementOrder = "Strongest agreements first: the smallest difference between the two ratings, " +
  "ties by the higher mean of the two, then by name.";
// The GraphXML document never holds them: nodeloom-export --ratings joins
// them from nodeloom's source data.
export const kNameOrder = "The ratings' values are not in this page (nodeloom-export --ratings adds them), " +
  "so the list gives who rated both, by name.";

// The user-item partners of every node, as compressed rows over node
// numbers (users 0..U-1, items U..U+I-1) holding user-item edge numbers:
// node n's edges are edges[offsets[n] .. offsets[n + 1]]. userItem holds
// each edge's user and item indices in turn.
export function buildPartners(userItem, userCount, itemCount) {
  const nodeCount = userCount + itemCount;
  const offsets = new Uint32Array(nodeCount + 1);
  for (let e = 0; e < userItem.length; e += 2) {
    offsets[userItem[e] + 1] += 1;
    offsets[userCount + userItem[e + 1] + 1] += 1;
  }
  for (let n = 0; n < nodeCount; ++n) offsets[n + 1] += offsets[n];
  const fill = offsets.slice(0, nodeCount);
  const edges = new Uint32Array(offsets[nodeCount]);
  for (let e = 0; e < userItem.length; e += 2) {
    edges[fill[userItem[e]]++] = e / 2;
    edges[fill[userCount + userItem[e + 1]]++] = e / 2;
  }
  return { offsets, edges };
}

export class TWhyIndex {
  // `values` holds one rating value per rating edge (null or NaN where it is
  // unknown), or is null when the page has none.
  constructor({ userItem, userCount, itemCount, partners, values }) {
    this.userItem = userItem;
    this.userCount = userCount;
    this.partners = partners;
    this.values = values ?? null;
    // mark[other] is 1 + the number of the shorter list's edge to `other`
    // while a pair is looked at, and 0 otherwise.
    this.mark = new Uint32Array(Math.max(userCount, itemCount));
  }

  // The partners that node numbers a and b (of one kind) share: for each,
  // its index in the other kind and the numbers of a's and b's edges to it,
  // in the order of b's rows. Costs the two rows' lengths: the shorter row
  // is marked, the longer one walked, the marks cleared.
  shared(a, b) {
    const { offsets, edges } = this.partners;
    const end = a < this.userCount ? 1 : 0;  // which end of an edge is the partner
    const rowLength = (n) => offsets[n + 1] - offsets[n];
    const swapped = rowLength(a) > rowLength(b);
    const [short, long] = swapped ? [b, a] : [a, b];
    const mark = this.mark;
    const ends = this.userItem;
    for (let p = offsets[short]; p < offsets[short + 1]; ++p) mark[ends[2 * edges[p] + end]] = edges[p] + 1;
    const found = [];
    for (let p = offsets[long]; p < offsets[long + 1]; ++p) {
      const e = edges[p];
      const other = ends[2 * e + end];
      if (mark[other] === 0) continue;
      const s = mark[other] - 1;
      found.push(swapped ? { other, edgeA: e, edgeB: s } : { other, edgeA: s, edgeB: e });
    }
    for (let p = offsets[short]; p < offsets[short + 1]; ++p) mark[ends[2 * edges[p] + end]] = 0;
    return found;
  }

  // The value of rating edge e, or null when unknown.
  value(e) {
    const v = this.values ? this.values[e] : null;
    return typeof v === "number" && Number.isFinite(v) ? v : null;
  }

  // shared(a, b) with the two values of each, ordered: with values, pairs
  // with both known first, by the smallest difference between the two, then
  // the higher mean, then by name (nameOf(other)); those with a value missing
  // after them by name. Without values, all by name. Names compare by code
  // unit, so the order is the same in every browser; equal names by index.
  agreements(a, b, nameOf) {
    const rows = this.shared(a, b).map(({ other, edgeA, edgeB }) => {
      const [valueA, valueB] = [this.value(edgeA), this.value(edgeB)];
      const known = valueA !== null && valueB !== null;
      return {
        other, valueA, valueB, name: nameOf(other), known,
        difference: known ? Math.abs(valueA - valueB) : 0, sum: known ? valueA + valueB : 0,
      };
    });
    rows.sort((x, y) => (y.known - x.known) || (x.difference - y.difference) || (y.sum - x.sum) ||
      (x.name < y.name ? -1 : x.name > y.name ? 1 : x.other - y.other));
    return rows;
  }
}

// How a rating value is written: as the data holds it.
const valueText = (v) => (v === null ? "?" : String(v));

// Fills `section` with the "why" of nodes `a` and `b` (node keys), joined by
// a similarity edge of weight `weight` (an infinity or null: infinite):
//   pair      { a, b, kind ("user" or "item"), weight }
//   rows      TWhyIndex.agreements(...) of the two
//   context   { partnerKey(other) (the key of a partner's index), entryOf(key, detail),
//               listed (entries shown before "and N more"), hasValues,
//               embedded (rating edges the page holds), inDocument (the
//               document's), heldOf(key) ({ held, inDocument }: a node's
//               rating edges in the page and in the document), onClose() }
export function renderWhy(section, pair, rows, context) {
  const { partnerKey, entryOf, listed, hasValues, embedded, inDocument, heldOf, onClose } = context;
  section.replaceChildren();
  section.hidden = false;
  section.dataset.a = pair.a;
  section.dataset.b = pair.b;
  const line = (id, text) => {
    const element = document.createElement("div");
    element.id = id;
    element.textContent = text;
    section.append(element);
    return element;
  };
  const head = document.createElement("div");
  head.className = "why-head";
  const title = document.createElement("h2");
  title.textContent = "Why these two are near";
  const close = document.createElement("button");
  close.type = "button";
  close.id = "why-close";
  close.title = "Close (Escape)";
  close.textContent = "Close";
  close.addEventListener("click", onClose);
  head.append(title, close);
  section.append(head);
  const ends = document.createElement("ul");
  ends.className = "entries";
  ends.id = "why-pair";
  ends.append(entryOf(pair.a, `${pair.kind} A`), entryOf(pair.b, `${pair.kind} B`));
  section.append(ends);

  const edgeName = pair.kind === "user" ? "user–user" : "item–item";
  const similarity = line("why-similarity", `Similarity: ${Number.isFinite(pair.weight) ? String(pair.weight) : "∞"} (their ${edgeName} edge)`);
  similarity.dataset.weight = String(pair.weight);
  const partnerKind = pair.kind === "user" ? "item" : "user";
  const count = rows.length.toLocaleString("en");
  const counted = line("why-count", pair.kind === "item"
    ? `${count} user${rows.length === 1 ? "" : "s"} rated both`
    : `${count} item${rows.length === 1 ? "" : "s"} rated by both`);
  counted.dataset.count = String(rows.length);
  if (inDocument > embedded) {
    const ofEnd = (key, name) => {
      const { held, inDocument: all } = heldOf(key);
      return `${pair.kind} ${name}: ${held.toLocaleString("en")} of its ${all.toLocaleString("en")}`;
    };
    line("why-embedded", `The document has ${inDocument.toLocaleString("en")} rating edges and the page holds ` +
      `${embedded.toLocaleString("en")} of them (${ofEnd(pair.a, "A")}; ${ofEnd(pair.b, "B")}): the ` +
      `${partnerKind}s listed are those found among the ones it holds, and there may be more.`).className = "why-notice";
  }
  line("why-order", hasValues ? kAgreementOrder : kNameOrder).className = "why-notice";

  const list = document.createElement("ul");
  list.className = "entries";
  list.id = "why-list";
  if (hasValues) {
    const caption = document.createElement("li");
    caption.className = "why-caption";
    caption.textContent = `${partnerKind}: rating ${pair.kind === "item" ? "of" : "by"} A / B`;
    list.append(caption);
  }
  for (const row of rows.slice(0, listed)) {
    const key = partnerKey(row.other);
    const entry = entryOf(key, hasValues ? `${valueText(row.valueA)} / ${valueText(row.valueB)}` : partnerKind);
    entry.dataset.values = `${row.valueA} ${row.valueB}`;
    list.append(entry);
  }
  if (rows.length > listed) {
    const more = document.createElement("li");
    more.textContent = `and ${(rows.length - listed).toLocaleString("en")} more`;
    list.append(more);
  }
  section.append(list);
}

// The drawn similarity edge nearest viewport point `at` ({ x, y }), within
// `reach` pixels, or null. `candidates(visit)` calls visit(edge, source,
// target) for every edge that may be drawn, with its ends' graph
// coordinates ({ x, y }); `drawn(edge)` says whether it was drawn, asked of
// the near ones only; `toViewport` maps graph
// coordinates to the viewport (an affine map: three points give it, so an
// edge costs a few multiplications and only the near ones a lookup).
export function nearestEdge(at, reach, candidates, drawn, toViewport) {
  const o = toViewport({ x: 0, y: 0 });
  const ex = toViewport({ x: 1, y: 0 });
  const ey = toViewport({ x: 0, y: 1 });
  const screen = (a) => [o.x + a.x * (ex.x - o.x) + a.y * (ey.x - o.x), o.y + a.x * (ex.y - o.y) + a.y * (ey.y - o.y)];
  let best = null;
  let bestDistance = reach;
  candidates((edge, sourceAttributes, targetAttributes) => {
    const [x1, y1] = screen(sourceAttributes);
    const [x2, y2] = screen(targetAttributes);
    const [dx, dy] = [x2 - x1, y2 - y1];
    const length2 = dx * dx + dy * dy;
    const t = length2 > 0 ? Math.min(1, Math.max(0, ((at.x - x1) * dx + (at.y - y1) * dy) / length2)) : 0;
    const distance = Math.hypot(at.x - (x1 + t * dx), at.y - (y1 + t * dy));
    if (distance < bestDistance && drawn(edge)) {
      best = edge;
      bestDistance = distance;
    }
  });
  return best;
}
