// Node data on the page: the fields that nodeloom-export --node-data joined
// onto the nodes (see export/viewer_page.h), read from the page's data, and
// what the page derives from them: the categories a field colours by, the
// values it filters by, and the text the panel shows. Nothing here touches
// the document; viewer.js wires it to the controls.

// Categories a field colours by, and the distinct numbers a field may hold
// and still be coloured value by value rather than in ranges.
const kNumberRanges = 5;
const kDistinctNumbersAtMost = 12;

// The fields of the page's data, each with its values' texts and, per user
// and per item, the number of its value in them (0: none).
export function readFields(data) {
  return (data.fields ?? []).map((field, k) => {
    const users = data[`userField${k}`];
    const items = data[`itemField${k}`];
    const numbers = field.values.map((text) => (text === "" ? NaN : Number(text)));
    const numeric = field.values.length > 1 && numbers.every((n, v) => v === 0 || Number.isFinite(n));
    return { name: field.name, list: field.list, values: field.values, users, items, numeric, numbers };
  });
}

// The items are films when their node data carries a "genres" field (what
// MovieLens' movies.csv, and nodeloom-prepare's items data from it, hold).
export function itemsAreFilms(fields) {
  return fields.some((field) => field.name.toLowerCase() === "genres" && field.items.some((v) => v !== 0));
}

// The value number of node `n` (users 0..U-1, items U..) in `field`.
export function valueNumber(field, n, userCount) {
  return n < userCount ? field.users[n] : field.items[n - userCount];
}

// The parts of a value: a list's |-separated values, or the value itself.
export function partsOf(field, text) {
  if (text === "") return [];
  return field.list ? text.split("|").map((part) => part.trim()).filter(Boolean) : [text];
}

// How a field colours the nodes: per value number its category (-1: no
// value), and the categories, largest first (ties: by name), each with its
// name and the nodes it holds. A list is coloured by its first value; a
// numeric field of many values by kNumberRanges ranges of about equal
// counts, named "low – high".
export function fieldCategories(field) {
  const counts = new Map();
  const countValue = (v) => counts.set(v, (counts.get(v) ?? 0) + 1);
  for (const v of field.users) if (v) countValue(v);
  for (const v of field.items) if (v) countValue(v);
  const categoryOfValue = new Int32Array(field.values.length).fill(-1);
  const distinct = [...counts.keys()];
  let categories;
  if (field.numeric && distinct.length > kDistinctNumbersAtMost) {
    // Ranges of the numbers: each of about the same count of nodes.
    distinct.sort((a, b) => field.numbers[a] - field.numbers[b]);
    const total = distinct.reduce((sum, v) => sum + counts.get(v), 0);
    categories = [];
    let taken = 0;
    for (const v of distinct) {
      const index = Math.min(kNumberRanges - 1, Math.floor((taken * kNumberRanges) / total));
      while (categories.length <= index) categories.push({ low: field.numbers[v], high: field.numbers[v], count: 0 });
      const range = categories[categories.length - 1];
      range.high = field.numbers[v];
      range.count += counts.get(v);
      categoryOfValue[v] = categories.length - 1;
      taken += counts.get(v);
    }
    for (const range of categories) {
      range.name = range.low === range.high ? String(range.low) : `${range.low} – ${range.high}`;
    }
    return { categoryOfValue, categories, ranges: true };
  }
  const byName = new Map();
  for (const v of distinct) {
    const name = partsOf(field, field.values[v])[0] ?? field.values[v];
    if (!byName.has(name)) byName.set(name, { name, count: 0, values: [] });
    const category = byName.get(name);
    category.count += counts.get(v);
    category.values.push(v);
  }
  categories = [...byName.values()].sort((a, b) => b.count - a.count || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  if (field.numeric) categories.sort((a, b) => Number(a.name) - Number(b.name));
  categories.forEach((category, c) => { for (const v of category.values) categoryOfValue[v] = c; });
  return { categoryOfValue, categories, ranges: false };
}

// The values a field can be filtered by: for a list every value any node's
// list holds, for a numeric field of many values its ranges, else each
// value; with the count of nodes that hold each, most first.
export function filterChoices(field) {
  const { categories, ranges } = fieldCategories(field);
  if (ranges) return categories.map((range, c) => ({ key: `range:${c}`, name: range.name, count: range.count }));
  const counts = new Map();
  const countParts = (v) => {
    for (const part of new Set(partsOf(field, field.values[v]))) counts.set(part, (counts.get(part) ?? 0) + 1);
  };
  for (const v of field.users) if (v) countParts(v);
  for (const v of field.items) if (v) countParts(v);
  return [...counts.entries()].map(([name, count]) => ({ key: `value:${name}`, name, count }))
    .sort((a, b) => b.count - a.count || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
}

// Per value number, whether a node with that value passes the filter `key`
// (a choice of filterChoices).
export function passingValues(field, key) {
  const passes = new Uint8Array(field.values.length);
  if (key.startsWith("range:")) {
    const { categoryOfValue } = fieldCategories(field);
    const wanted = Number(key.slice(6));
    for (let v = 1; v < field.values.length; ++v) passes[v] = categoryOfValue[v] === wanted ? 1 : 0;
    return passes;
  }
  const wanted = key.slice(6);
  for (let v = 1; v < field.values.length; ++v) passes[v] = partsOf(field, field.values[v]).includes(wanted) ? 1 : 0;
  return passes;
}

// Whether a kind ("user" or "item") has a value of the field at any node:
// a filter leaves the nodes of a kind without the field alone.
export function kindHasField(field, kind) {
  return (kind === "user" ? field.users : field.items).some((v) => v !== 0);
}

// The fields of node n for the panel: [name, text] where it has a value,
// a list's values joined by commas.
export function fieldsOfNode(fields, n, userCount) {
  const shown = [];
  for (const field of fields) {
    const text = field.values[valueNumber(field, n, userCount)];
    if (text !== "") shown.push([field.name, field.list ? partsOf(field, text).join(", ") : text]);
  }
  return shown;
}

// A rating as the panel writes it: as given, or "?" when unknown.
export function ratingText(value) {
  return Number.isFinite(value) ? String(value) : "?";
}
