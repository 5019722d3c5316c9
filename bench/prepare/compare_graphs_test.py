#!/usr/bin/python3
"""Tests of compare_graphs.py on two small documents in nodeloom's form.

    compare_graphs_test.py
"""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))


def document(users, items, user_edges, item_edges, ratings, links):
    """GraphXML lines as nodeloom writes them: nodes numbered by position,
    similarity edges labelled, user-item edges bare, links with a style."""
    lines = ['<GraphXML xmlns:xlink="http://www.w3.org/1999/xlink">', '  <graph id="r">']
    lines += ['    <node class="rowNode" name="row_%d"><label>%s</label></node>' % (k, u) for k, u in enumerate(users)]
    lines += ['    <node class="columnNode" name="column_%d"><label>%s</label></node>' % (k, i)
              for k, i in enumerate(items)]
    for kind, prefix, names, edges in (("rowEdge", "row_", users, user_edges),
                                       ("columnEdge", "column_", items, item_edges)):
        for a, b, label in edges:
            lines.append('    <edge class="%s" source="%s%d" target ="%s%d"><label>%s</label></edge>' % (
                kind, prefix, names.index(a), prefix, names.index(b), label))
    for a, b in links:
        lines.append('    <edge source="row_%d" target="row_%d"><label></label><style><line linewidth="0" '
                     'linestyle="dotted" colour="white" /></style></edge>' % (users.index(a), users.index(b)))
    for u, i in ratings:
        lines.append('    <edge class="refEdge" source="row_%d" target ="column_%d"></edge>' % (users.index(u),
                                                                                                 items.index(i)))
    return "\r\n".join(lines + ["  </graph>", "</GraphXML>", ""])


class CompareGraphsTest(unittest.TestCase):
    def test_counts_by_names_not_indexes(self):
        first = document(["u1", "u2", "u3"], ["i1", "i2"], [("u1", "u2", "0.5"), ("u2", "u3", "0.4")],
                         [("i1", "i2", "0.3")], [("u1", "i1"), ("u3", "i2")], [])
        # u1 left out, so u2 and u3 move up one place; the pair u3-u2 is
        # written the other way round and with another label.
        second = document(["u2", "u3", "u4"], ["i1", "i2"], [("u3", "u2", "0.41")], [("i1", "i2", "0.3")],
                          [("u3", "i2"), ("u4", "i1")], [("u2", "u4")])
        with tempfile.TemporaryDirectory() as scratch:
            paths = []
            for name, text in (("a.xml", first), ("b.xml", second)):
                paths.append(os.path.join(scratch, name))
                with open(paths[-1], "w", newline="") as out:
                    out.write(text)
            done = subprocess.run([sys.executable, os.path.join(HERE, "compare_graphs.py")] + paths,
                                  capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.splitlines(), [
            "users' nodes: 2 shared, 1 only in the first, 1 only in the second",
            "items' nodes: 2 shared, 0 only in the first, 0 only in the second",
            "users' similarity edges: 1 shared (1 with another label), 1 only in the first, 0 only in the second",
            "items' similarity edges: 1 shared (0 with another label), 0 only in the first, 0 only in the second",
            "user-item edges: 1 shared, 1 only in the first, 1 only in the second",
            "invisible linking edges: 0 in the first, 1 in the second",
        ])


if __name__ == "__main__":
    unittest.main()
