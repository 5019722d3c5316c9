"""Peer pipeline: pandas reads, numpy prunes, networkx builds and writes
the graph as GraphML.

    pandas_networkx.py RATINGS USERSSIMS ITEMSSIMS THRESHOLD NEIGHBOURS show|noshow OUT
"""

import sys

import networkx as nx

import common
import pandas_input


def components(members, source_ids, target_ids):
    """The connected components, each sorted, in order of their first node,
    of the similarity edges over the nodes flagged in members."""
    part = nx.Graph()
    part.add_nodes_from(n for n, m in enumerate(members) if m)
    part.add_edges_from(zip(source_ids.tolist(), target_ids.tolist()))
    return sorted(sorted(c) for c in nx.connected_components(part))


def main(argv):
    ratings, users_path, items_path, threshold, neighbours, show, out = \
        common.parse_arguments(argv, "pandas_networkx.py")
    data = pandas_input.read_and_select(ratings, users_path, items_path, threshold, neighbours, show)
    (rated, user_names, user_sims, item_names, item_sims, user_rows, item_cols,
     keep_users, keep_items) = data

    graph = nx.Graph()
    kinds = [("row", user_names, keep_users, user_sims, "rowNode", "rowEdge"),
             ("column", item_names, keep_items, item_sims, "columnNode", "columnEdge")]
    counts = []
    for prefix, names, keep, sims, node_class, edge_class in kinds:
        kept = [name for name, k in zip(names, keep) if k]
        nodes = [f"{prefix}_{n}" for n in range(len(kept))]
        graph.add_nodes_from((node, {"label": name, "class": node_class})
                             for node, name in zip(nodes, kept))
        source_ids, target_ids, values = common.similarity_edges(sims, keep, threshold)
        graph.add_edges_from((nodes[s], nodes[t], {"class": edge_class, "label": common.label(v)})
                             for s, t, v in zip(source_ids, target_ids, values))
        counts.append(len(values))
        members = common.linked_nodes(sims, keep, threshold, show)
        invisible = common.chain(components(members, source_ids, target_ids))
        graph.add_edges_from((nodes[a], nodes[b], {"label": "", "style": "invisible"})
                             for a, b in invisible)
        counts.append(len(invisible))
    user_ids, item_ids = common.reference_edges(rated, user_rows, item_cols, keep_users, keep_items)
    graph.add_edges_from((f"row_{u}", f"column_{i}", {"class": "refEdge"})
                         for u, i in zip(user_ids.tolist(), item_ids.tolist()))
    nx.write_graphml(graph, out)
    print(common.summary(int(keep_users.sum()), int(keep_items.sum()), counts[0], counts[2],
                         counts[1] + counts[3], len(user_ids)))


if __name__ == "__main__":
    main(sys.argv)
