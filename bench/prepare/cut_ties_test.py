#!/usr/bin/python3
"""Tests of the neighbour cut's replay in cut_ties.py on worked examples.

    cut_ties_test.py

Exits 77 (skipped) when numpy or pandas is not installed.
"""
import os
import sys
import unittest

try:
    import numpy as np
    import pandas  # noqa: F401
except ImportError:
    sys.exit(77)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cut_ties  # noqa: E402


def matrix(names, pairs):
    m = np.eye(len(names))
    for (a, b), value in pairs.items():
        m[names.index(a), names.index(b)] = m[names.index(b), names.index(a)] = value
    return m


class ReplayTest(unittest.TestCase):
    # Neighbour size 1: which pairs survive depends on the order of the rows.
    PAIRS = {("A", "C"): 0.95, ("A", "B"): 0.9, ("B", "D"): 0.6, ("C", "D"): 0.3, ("B", "C"): 0.2, ("A", "D"): 0.1}

    def test_the_row_order_changes_the_outcome(self):
        for order, kept in (("ABCD", {(b"A", b"C"), (b"B", b"D")}), ("BACD", {(b"A", b"C")})):
            with self.subTest(order=order):
                names = list(order)
                m = matrix(names, self.PAIRS)
                self.assertEqual(cut_ties.replay(m, 1, 0.0), 0)
                self.assertEqual(cut_ties.edges(m, names, 0.0), kept)
                np.testing.assert_array_equal(m, m.T)

    def test_a_row_cut_among_equal_values_is_counted(self):
        names = ["A", "B", "C", "D"]
        # A's second place falls among B and C at 0.5. Later rows cut among
        # the -1.0 values that A's cut left, which are no ties that matter,
        # and neither is a tie at or below the threshold.
        m = matrix(names, {("A", "B"): 0.5, ("A", "C"): 0.5, ("A", "D"): 0.9, ("B", "C"): 0.1, ("B", "D"): 0.2,
                           ("C", "D"): 0.3})
        self.assertEqual(cut_ties.replay(m.copy(), 2, 0.4), 1)
        self.assertEqual(cut_ties.replay(m.copy(), 2, 0.5), 0)
        self.assertEqual(cut_ties.replay(m, 2, 0.4), 1)
        # Equal values are taken by column: A keeps D and B.
        self.assertEqual(cut_ties.edges(m, names, 0.4), {(b"A", b"D"), (b"A", b"B")})

    def test_no_cut_at_or_beyond_the_partner_count(self):
        names = ["A", "B", "C"]
        for size in (0, 3, 5):
            m = matrix(names, {("A", "B"): 0.5, ("A", "C"): 0.4, ("B", "C"): 0.3})
            self.assertEqual(cut_ties.replay(m, size, 0.0), 0)
            self.assertEqual(cut_ties.edges(m, names, 0.0), {(b"A", b"B"), (b"A", b"C"), (b"B", b"C")})


if __name__ == "__main__":
    unittest.main()
