#!/usr/bin/python3
"""Tests of the scipy top-k peer and of the list agreement check.

    topk_test.py

The peer's lists are compared with a plain pair-by-pair computation of the
centred cosine written here; the agreement check is shown to pass lists
that differ only where it allows and to fail the others. Exits 77
(skipped) when numpy, pandas or scipy is not installed.
"""
import math
import os
import random
import subprocess
import sys
import tempfile
import unittest

try:
    import numpy  # noqa: F401
    import pandas  # noqa: F401
    import scipy  # noqa: F401
except ImportError:
    sys.exit(77)

HERE = os.path.dirname(os.path.abspath(__file__))
PEER = os.path.join(HERE, "topk_scipy.py")
AGREE = os.path.join(HERE, "agree_lists.py")


def write_ratings(path, ratings):
    with open(path, "w") as out:
        out.write("userId,movieId,rating,timestamp\n")
        for (user, item), value in sorted(ratings.items()):
            out.write("%d,%d,%s,964982703\n" % (user, item, value))


def centred_cosines(ratings, by_user):
    """{node: {other: similarity}} over the sorted nodes of one side, pair by
    pair from the definition: each node's values minus its own mean, missing
    values as 0, the cosine of two such vectors (0 without a direction)."""
    rows = {}
    for (user, item), value in ratings.items():
        node, column = (user, item) if by_user else (item, user)
        rows.setdefault(node, {})[column] = float(value)
    for node, values in rows.items():
        mean = sum(values.values()) / len(values)
        if len(set(values.values())) == 1:
            mean = next(iter(values.values()))
        rows[node] = {c: v - mean for c, v in values.items()}
    norms = {node: math.sqrt(sum(v * v for v in values.values())) for node, values in rows.items()}
    result = {}
    for a in sorted(rows):
        result[a] = {}
        for b in sorted(rows):
            if a == b:
                continue
            dot = sum(v * rows[b].get(c, 0.0) for c, v in rows[a].items())
            denominator = norms[a] * norms[b]
            result[a][b] = max(-1.0, min(1.0, dot / denominator)) if denominator > 0 else 0.0
    return result


def plain_lists(cosines, k):
    """The framed list text: each node's own line, then its k best partners
    by written value, highest first, ties by the partner's place."""
    nodes = sorted(cosines)
    lines = ["# plain", "", "source,target,similarity"]
    for a in nodes:
        lines.append("%s,%s,1.000000" % (a, a))
        ranked = sorted(cosines[a], key=lambda b: (-float("%.6f" % cosines[a][b]), nodes.index(b)))
        for b in ranked[:k]:
            lines.append("%s,%s,%.6f" % (a, b, cosines[a][b]))
    return "\n".join(lines + ["", "# end"]) + "\n"


def run(*args):
    return subprocess.run([sys.executable] + list(args), capture_output=True, text=True)


def random_ratings(seed, users, items, per_user):
    rng = random.Random(seed)
    ratings = {}
    for user in range(1, users + 1):
        for item in rng.sample(range(1, items + 1), rng.randint(1, per_user)):
            ratings[(user, item)] = rng.choice([1, 2, 3, 4, 5])
    return ratings


class PeerTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def peer(self, ratings, k):
        write_ratings(self.path("r.csv"), ratings)
        done = run(PEER, self.path("r.csv"), self.path("peer"), "--neighbours", str(k), "--block-mb", "1")
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_hand_worked_lists(self):
        # Users 1 and 2 agree on items 10 and 20; user 3 rates everything 4
        # (no direction: 0 to all); user 4 disagrees with 1.
        ratings = {(1, 10): 5, (1, 20): 1, (2, 10): 4, (2, 20): 2, (3, 10): 4, (3, 20): 4, (3, 30): 4,
                   (4, 10): 1, (4, 20): 5}
        self.peer(ratings, 3)
        with open(self.path("peer-users.csv")) as text:
            lines = text.read().split("\n")
        self.assertEqual(lines[1:3], ["", "source,target,similarity"])
        self.assertEqual(lines[3:-3], [
            "1,1,1.000000", "1,2,1.000000", "1,3,0.000000", "1,4,-1.000000",
            "2,2,1.000000", "2,1,1.000000", "2,3,0.000000", "2,4,-1.000000",
            "3,3,1.000000", "3,1,0.000000", "3,2,0.000000", "3,4,0.000000",
            "4,4,1.000000", "4,3,0.000000", "4,1,-1.000000", "4,2,-1.000000",
        ])
        self.assertEqual(lines[-3:], ["", "# end", ""])

    def test_random_sets_agree_with_the_plain_computation(self):
        for seed, users, items, k in ((1, 30, 12, 4), (2, 25, 40, 50), (3, 40, 8, 1), (4, 12, 30, 0)):
            with self.subTest(seed=seed, k=k):
                ratings = random_ratings(seed, users, items, 8)
                self.peer(ratings, k)
                for side, by_user in (("users", True), ("items", False)):
                    with open(self.path("plain-%s.csv" % side), "w") as out:
                        out.write(plain_lists(centred_cosines(ratings, by_user), k))
                done = run(AGREE, self.path("plain"), self.path("peer"))
                self.assertEqual(done.returncode, 0, done.stdout)
                self.assertNotIn("away from the cut", done.stdout)


class AgreeTest(unittest.TestCase):
    """Lists edited by hand against one base list."""
    BASE = ["a,a,1.000000", "a,b,0.900000", "a,c,0.500000",
            "b,b,1.000000", "b,a,0.900000", "b,c,0.300000",
            "c,c,1.000000", "c,a,0.500000", "c,b,0.300000"]

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def write(self, prefix, lines):
        for side in ("users", "items"):
            with open(os.path.join(self.dir.name, "%s-%s.csv" % (prefix, side)), "w") as out:
                out.write("# list\n\nsource,target,similarity\n" + "\n".join(lines) + "\n\n# end\n")

    def check(self, base, edited):
        self.write("ours", base)
        self.write("theirs", edited)
        return run(AGREE, os.path.join(self.dir.name, "ours"), os.path.join(self.dir.name, "theirs"))

    def test_edits(self):
        tied = ["a,a,1.000000", "a,b,0.500000", "a,c,0.500000", "a,d,0.500000",
                "b,b,1.000000", "b,a,0.500000", "b,c,0.100000", "b,d,0.000000",
                "c,c,1.000000", "c,a,0.500000", "c,b,0.100000", "c,d,0.000000",
                "d,d,1.000000", "d,a,0.500000", "d,b,0.000000", "d,c,0.000000"]
        cut_a = [tied[0], tied[1], tied[2]]
        cases = [
            # (what, base, edited, status, a text the output must hold)
            ("the same lists", self.BASE, self.BASE, 0, "6 partners listed by both: 6 the same value, 0 one unit"),
            ("one unit apart", self.BASE, [line.replace("0.300000", "0.300001") for line in self.BASE], 0,
             "4 the same value, 2 one unit apart"),
            ("two units apart", self.BASE, [line.replace("a,c,0.500000", "a,c,0.500002") for line in self.BASE], 1,
             "a,c is 0.5 in ours, 0.500002 in theirs"),
            ("another node order", self.BASE, self.BASE[3:6] + self.BASE[:3] + self.BASE[6:], 1,
             "the nodes or their order differ"),
            ("another value on the own line", self.BASE, ["a,a,0.999999"] + self.BASE[1:], 1,
             "node a's own line is 1.0 in ours, 0.999999 in theirs"),
            ("ranked out of order", self.BASE, [self.BASE[0], self.BASE[2], self.BASE[1]] + self.BASE[3:], 1,
             "1 lines of theirs are ranked out of order"),
            ("a partner fewer", self.BASE, self.BASE[:2] + self.BASE[3:], 1, "node a has 2 partners in ours, 1 in"),
            # Node a's cut at 2 partners falls among three equal values.
            ("other partners at a tied cut", cut_a + tied[4:], [tied[0], tied[1], tied[3]] + tied[4:], 0,
             "1 nodes keep other partners at a tied cut"),
            ("another partner away from the cut", cut_a + tied[4:], ["a,a,1.000000", "a,d,0.700000", tied[1]] + tied[4:],
             1, "only they list a,d (0.7), away from the cut"),
            ("another partner of a lower value", cut_a + tied[4:], [tied[0], tied[1], "a,d,0.100000"] + tied[4:], 1,
             "only they list a,d (0.1), away from the cut"),
        ]
        for what, base, edited, status, text in cases:
            with self.subTest(what):
                done = self.check(base, edited)
                self.assertEqual(done.returncode, status, done.stdout + done.stderr)
                self.assertIn(text, done.stdout)


if __name__ == "__main__":
    unittest.main()
