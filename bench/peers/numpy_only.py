"""Peer pipeline with numpy alone: numpy.loadtxt reads, numpy prunes and
finds the components, and the graph is written as a tab-separated edge
list (a node section, then one line per edge).

    numpy_only.py RATINGS USERSSIMS ITEMSSIMS THRESHOLD NEIGHBOURS show|noshow OUT
"""

import io
import sys

import numpy as np

import common


def read_table(text):
    """Row names, column names and values of table text given as bytes.
    Empty fields become NaN (loadtxt itself refuses them)."""
    header, _, rows = text.partition(b"\n")
    columns = [c.decode() for c in header.rstrip(b"\r").split(b",")[1:]]
    for _ in range(2):  # two passes fill runs of empty fields
        rows = rows.replace(b",,", b",nan,")
    rows = rows.replace(b",\r\n", b",nan\r\n").replace(b",\n", b",nan\n")
    names = [line.split(b",", 1)[0].decode() for line in rows.splitlines()]
    values = np.loadtxt(io.BytesIO(rows), delimiter=",", usecols=range(1, len(columns) + 1),
                        dtype=np.float64, ndmin=2, comments=None)
    return names, columns, values


def components(count, members, source_ids, target_ids):
    """The connected components, each sorted, in order of their first node,
    of the similarity edges over the nodes flagged in members: labels are
    propagated along the edges until they settle on each component's
    smallest node."""
    labels = np.arange(count)
    while True:
        before = labels.copy()
        np.minimum.at(labels, source_ids, labels[target_ids])
        np.minimum.at(labels, target_ids, labels[source_ids])
        labels = labels[labels]
        if np.array_equal(labels, before):
            break
    order = np.flatnonzero(members)
    groups = {}
    for node, root in zip(order.tolist(), labels[order].tolist()):
        groups.setdefault(root, []).append(node)
    return [groups[root] for root in sorted(groups)]


def main(argv):
    ratings, users_path, items_path, threshold, neighbours, show, out = \
        common.parse_arguments(argv, "numpy_only.py")
    with open(ratings, "rb") as f:
        source_rows, source_columns, source = read_table(f.read())
    rated = ~np.isnan(source)
    user_names, _, user_sims = read_table(common.framed_body(users_path))
    item_names, _, item_sims = read_table(common.framed_body(items_path))
    common.prune(user_sims, neighbours)
    common.prune(item_sims, neighbours)

    user_rows = common.positions(user_names, source_rows)
    item_cols = common.positions(item_names, source_columns)
    keep_users, keep_items = common.select_nodes(
        user_sims, item_sims, rated, user_rows, item_cols, threshold, show)

    lines = []
    counts = []
    kinds = [("row", user_names, keep_users, user_sims, "rowNode", "rowEdge"),
             ("column", item_names, keep_items, item_sims, "columnNode", "columnEdge")]
    edge_lines = []
    for prefix, names, keep, sims, node_class, edge_class in kinds:
        kept = [name for name, k in zip(names, keep) if k]
        lines += [f"{prefix}_{n}\t{node_class}\t{name}" for n, name in enumerate(kept)]
        source_ids, target_ids, values = common.similarity_edges(sims, keep, threshold)
        edge_lines += [f"{prefix}_{s}\t{prefix}_{t}\t{edge_class}\t{v:.2f}"
                       for s, t, v in zip(source_ids.tolist(), target_ids.tolist(), values.tolist())]
        counts.append(len(values))
        members = common.linked_nodes(sims, keep, threshold, show)
        invisible = common.chain(components(len(kept), members, source_ids, target_ids))
        edge_lines += [f"{prefix}_{a}\t{prefix}_{b}\tinvisible\t" for a, b in invisible]
        counts.append(len(invisible))
    user_ids, item_ids = common.reference_edges(rated, user_rows, item_cols, keep_users, keep_items)
    edge_lines += [f"row_{u}\tcolumn_{i}\trefEdge\t"
                   for u, i in zip(user_ids.tolist(), item_ids.tolist())]
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        f.write("# nodes: id, class, label\n")
        f.write("\n".join(lines))
        f.write("\n# edges: source, target, class, label\n")
        f.write("\n".join(edge_lines))
        f.write("\n")
    print(common.summary(int(keep_users.sum()), int(keep_items.sum()), counts[0], counts[2],
                         counts[1] + counts[3], len(user_ids)))


if __name__ == "__main__":
    main(sys.argv)
