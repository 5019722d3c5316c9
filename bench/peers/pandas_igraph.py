"""Peer pipeline: pandas reads, numpy prunes, igraph builds and writes the
graph as GraphML.

    pandas_igraph.py RATINGS USERSSIMS ITEMSSIMS THRESHOLD NEIGHBOURS show|noshow OUT
"""

import sys

import igraph as ig
import numpy as np

import common
import pandas_input


def components(count, members, source_ids, target_ids):
    """The connected components, each sorted, in order of their first node,
    of the similarity edges over the nodes flagged in members."""
    part = ig.Graph(n=count, edges=np.column_stack([source_ids, target_ids]).tolist())
    groups = [sorted(c) for c in part.connected_components()]
    return sorted(c for c in groups if members[c[0]])


def main(argv):
    ratings, users_path, items_path, threshold, neighbours, show, out = \
        common.parse_arguments(argv, "pandas_igraph.py")
    data = pandas_input.read_and_select(ratings, users_path, items_path, threshold, neighbours, show)
    (rated, user_names, user_sims, item_names, item_sims, user_rows, item_cols,
     keep_users, keep_items) = data

    # Users are vertices 0 .. users - 1, items follow them.
    user_count, item_count = int(keep_users.sum()), int(keep_items.sum())
    offsets = {"row": 0, "column": user_count}
    ids, labels, classes = [], [], []
    edges, edge_labels, edge_classes = [], [], []
    counts = []
    kinds = [("row", user_names, keep_users, user_sims, "rowNode", "rowEdge"),
             ("column", item_names, keep_items, item_sims, "columnNode", "columnEdge")]
    for prefix, names, keep, sims, node_class, edge_class in kinds:
        kept = [name for name, k in zip(names, keep) if k]
        ids += [f"{prefix}_{n}" for n in range(len(kept))]
        labels += kept
        classes += [node_class] * len(kept)
        source_ids, target_ids, values = common.similarity_edges(sims, keep, threshold)
        base = offsets[prefix]
        edges += np.column_stack([source_ids + base, target_ids + base]).tolist()
        edge_labels += [common.label(v) for v in values.tolist()]
        edge_classes += [edge_class] * len(values)
        counts.append(len(values))
        members = common.linked_nodes(sims, keep, threshold, show)
        invisible = common.chain(components(len(kept), members, source_ids, target_ids))
        edges += [(a + base, b + base) for a, b in invisible]
        edge_labels += [""] * len(invisible)
        edge_classes += ["invisible"] * len(invisible)
        counts.append(len(invisible))
    user_ids, item_ids = common.reference_edges(rated, user_rows, item_cols, keep_users, keep_items)
    edges += np.column_stack([user_ids, item_ids + user_count]).tolist()
    edge_labels += [""] * len(user_ids)
    edge_classes += ["refEdge"] * len(user_ids)

    graph = ig.Graph(n=user_count + item_count, edges=edges)
    graph.vs["id"] = ids
    graph.vs["label"] = labels
    graph.vs["class"] = classes
    graph.es["label"] = edge_labels
    graph.es["class"] = edge_classes
    graph.write_graphml(out)
    print(common.summary(user_count, item_count, counts[0], counts[2],
                         counts[1] + counts[3], len(user_ids)))


if __name__ == "__main__":
    main(sys.argv)
