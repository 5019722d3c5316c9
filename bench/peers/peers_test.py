"""Tests of the peer pipelines: the shared pruning and node selection on
worked examples, and the three peers agreeing on generated input while
writing every node and edge they count.

    NODELOOM_GEN=path/to/nodeloom-gen peers_test.py

Exits 77 (skipped) when numpy is not installed; the agreement test is
skipped without NODELOOM_GEN.
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

try:
    import numpy as np
except ImportError:
    sys.exit(77)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
GEN = os.environ.get("NODELOOM_GEN")


def has(module):
    try:
        __import__(module)
        return True
    except ImportError:
        return False


def symmetric(names, pairs):
    """A similarity matrix with 1 on the diagonal and the given pair values."""
    index = {n: k for k, n in enumerate(names)}
    m = np.eye(len(names))
    for (a, b), v in pairs.items():
        m[index[a], index[b]] = m[index[b], index[a]] = v
    return m


def kept_pairs(names, m):
    n = len(names)
    return sorted((names[i], names[j]) for i in range(n) for j in range(i + 1, n)
                  if m[i, j] != -1.0)


class PruneTest(unittest.TestCase):
    def test_a_node_that_spent_its_place_leaves_its_partner_alone(self):
        names = ["A", "B", "C"]
        m = symmetric(names, {("A", "B"): 0.9, ("A", "C"): 0.8, ("B", "C"): 0.2})
        common.prune(m, 1)
        np.testing.assert_array_equal(m, [[1, 0.9, -1], [0.9, 1, -1], [-1, -1, 1]])

    def test_row_order_changes_the_outcome(self):
        pairs = {("A", "C"): 0.95, ("A", "B"): 0.9, ("B", "D"): 0.6, ("C", "D"): 0.3,
                 ("B", "C"): 0.2, ("A", "D"): 0.1}
        cases = [(["A", "B", "C", "D"], [("A", "C"), ("B", "D")]),
                 (["B", "A", "C", "D"], [("A", "C")])]
        for names, expected in cases:
            m = symmetric(names, pairs)
            common.prune(m, 1)
            self.assertEqual(kept_pairs(names, m), expected, names)

    def test_rows_are_mirrored_even_when_nothing_is_cut(self):
        m = np.array([[1.0, 0.5, 0.4], [0.1, 1.0, 0.3], [0.2, 0.7, 1.0]])
        common.prune(m, 2)
        np.testing.assert_array_equal(m, [[1, 0.5, 0.4], [0.5, 1, 0.3], [0.4, 0.3, 1]])

    def test_neighbour_size_out_of_range_leaves_the_table_as_read(self):
        for size in (0, -3, 3, 4):
            m = np.array([[1.0, 0.5, 0.4], [0.1, 1.0, 0.3], [0.2, 0.7, 1.0]])
            before = m.copy()
            common.prune(m, size)
            np.testing.assert_array_equal(m, before, size)


class SelectNodesTest(unittest.TestCase):
    # u0-u1 and i0-i1 are above the threshold; u2 and i2 are not connected.
    users = symmetric(["u0", "u1", "u2"], {("u0", "u1"): 0.9, ("u1", "u2"): 0.5})
    items = symmetric(["i0", "i1", "i2"], {("i0", "i1"): 0.8, ("i0", "i2"): 0.5})

    def select(self, rated, show):
        rated = np.array(rated, dtype=bool)
        return common.select_nodes(self.users, self.items, rated, np.arange(3), np.arange(3),
                                   0.5, show)

    def test_show_keeps_unconnected_nodes_tied_to_connected_ones(self):
        cases = [
            # rated matrix (users x items), show, kept users, kept items
            ([[0, 0, 0], [0, 0, 0], [1, 0, 0]], True, [1, 1, 1], [1, 1, 0]),
            ([[0, 0, 1], [0, 0, 0], [0, 0, 0]], True, [1, 1, 0], [1, 1, 1]),
            # u2 rated only i2, which is itself unconnected: both go.
            ([[0, 0, 0], [0, 0, 0], [0, 0, 1]], True, [1, 1, 0], [1, 1, 0]),
            ([[1, 1, 1], [1, 1, 1], [1, 1, 1]], False, [1, 1, 0], [1, 1, 0]),
        ]
        for rated, show, want_users, want_items in cases:
            keep_users, keep_items = self.select(rated, show)
            self.assertEqual(keep_users.tolist(), [bool(k) for k in want_users], (rated, show))
            self.assertEqual(keep_items.tolist(), [bool(k) for k in want_items], (rated, show))


@unittest.skipUnless(GEN, "needs NODELOOM_GEN, the path of nodeloom-gen")
class PeersAgreeTest(unittest.TestCase):
    def test_every_peer_writes_the_same_graph(self):
        peers = [p for p, module in [("numpy_only", "numpy"), ("pandas_networkx", "networkx"),
                                     ("pandas_igraph", "igraph")]
                 if has(module) and (p == "numpy_only" or has("pandas"))]
        with tempfile.TemporaryDirectory() as scratch:
            subprocess.run([GEN, "tiny", scratch, "--seed", "4"], check=True,
                           stdout=subprocess.DEVNULL)
            inputs = [os.path.join(scratch, f) for f in
                      ("ratings.csv", "userssims.csv", "itemssims.csv")]
            summaries = {}
            for peer in peers:
                out = os.path.join(scratch, peer + ".out")
                run = subprocess.run([sys.executable, os.path.join(HERE, peer + ".py"), *inputs,
                                      "0.15", "5", "show", out],
                                     check=True, capture_output=True, text=True)
                summary = run.stdout.strip()
                counts = dict(zip(summary.split()[::2], map(int, summary.split()[1::2])))
                edges = sum(counts[k] for k in ("user-edges", "item-edges", "invisible",
                                                "reference-edges"))
                self.assertGreater(counts["reference-edges"], 0, summary)
                with open(out, encoding="utf-8") as f:
                    text = f.read()
                if peer == "numpy_only":
                    body = text.split("\n# edges: source, target, class, label\n")
                    self.assertEqual(len(body[0].splitlines()) - 1,
                                     counts["users"] + counts["items"], peer)
                    self.assertEqual(len(body[1].splitlines()), edges, peer)
                else:
                    self.assertEqual(len(re.findall(r"<node ", text)),
                                     counts["users"] + counts["items"], peer)
                    self.assertEqual(len(re.findall(r"<edge ", text)), edges, peer)
                summaries[peer] = summary
            self.assertEqual(len(set(summaries.values())), 1, summaries)


if __name__ == "__main__":
    unittest.main()
