#!/usr/bin/python3
"""Why the list route's graph can differ from the square route's: nodeloom's
neighbour cut replayed on the square similarity files.

  cut_ties.py SQUARE_PREFIX LISTS_PREFIX NEIGHBOURS THRESHOLD SQUARE_XML LISTS_XML

SQUARE_PREFIX-users.csv and -items.csv are nodeloom-prepare's square files,
LISTS_PREFIX-users.csv and -items.csv its neighbour lists of the same
ratings, SQUARE_XML and LISTS_XML nodeloom's documents on each (with the
given neighbour size and threshold).

The replay: row by row in the node order, rank the row's current values
(those of earlier rows mirrored in), keep the diagonal and the NEIGHBOURS
strongest, set the rest to -1.0 and mirror the row into its column; a pair
is an edge when it keeps a value above THRESHOLD. Equal values are ranked
by column here, while nodeloom holds values within 1e-6 equal and leaves
them in its quicksort's order, so where such values straddle a row's cut
either choice is right, and it changes what the later rows see.

For each side it prints the rows whose cut falls among values within 1e-6
above THRESHOLD (in the replay of the square matrix; ties lower down change
no edge), and compares, by names, with the two
documents' similarity edges:
- the square matrix replayed in its own order (what the square route does);
- the matrix the lists denote (the listed cells, -1.0 elsewhere) replayed
  in the square files' order, and the pairs of the square replay that
  neither node's list holds (only the square route can keep those: a node
  whose strongest partners were cut by earlier rows reaches past its list);
- the same matrix replayed in the order in which the names first appear in
  the lists, the source of each line before its target.
"""
import sys

import numpy as np
import pandas as pd

sys.path.insert(0, __file__.rsplit("/", 1)[0] if "/" in __file__ else ".")
import compare_graphs  # noqa: E402
from framed_text import framed_table  # noqa: E402

TOLERANCE = 1e-6


def replay(m, size, threshold):
    """Cuts m in place; returns the rows whose cut falls among near-equal
    values above threshold (a tie lower down changes no edge: the pair kept
    instead is no edge either, and it outranks in later rows only values
    that are none)."""
    n = len(m)
    tied = 0
    if not 0 < size < n:
        return tied
    for i in range(n):
        row = m[i]
        order = np.argsort(-row, kind="stable")
        last, first_cut = row[order[size]], row[order[size + 1]]
        if last > threshold and abs(last - first_cut) <= TOLERANCE * (1 + 1e-9):
            tied += 1
        row[order[size + 1:]] = -1.0
        m[:, i] = row
    return tied


def edges(m, names, threshold):
    pairs = np.argwhere(np.triu(m > threshold, 1))
    return {tuple(sorted((names[a].encode(), names[b].encode()))) for a, b in pairs}


def differ(replayed, document):
    return "%d only in the replay, %d only in the document" % (len(replayed - document), len(document - replayed))


def main():
    square, lists, size, threshold = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
    documents = {"square": compare_graphs.read(sys.argv[5])[1], "lists": compare_graphs.read(sys.argv[6])[1]}
    for side, kind in (("users", "rowEdge"), ("items", "columnEdge")):
        frame = pd.read_csv(framed_table("%s-%s.csv" % (square, side)), index_col=0, dtype={0: str})
        names = [str(name) for name in frame.index]
        full = frame.to_numpy(dtype=np.float64)
        del frame
        listed = pd.read_csv(framed_table("%s-%s.csv" % (lists, side)), dtype={"source": str, "target": str})
        place = {name: k for k, name in enumerate(names)}
        held = np.zeros(full.shape, dtype=bool)
        held[listed["source"].map(place).to_numpy(), listed["target"].map(place).to_numpy()] = True
        held |= held.T
        denoted = np.where(held, full, -1.0)
        appearance = pd.unique(np.column_stack([listed["source"].to_numpy(), listed["target"].to_numpy()]).ravel())
        square_doc, lists_doc = set(documents["square"][kind]), set(documents["lists"][kind])

        m = full.copy()
        tied = replay(m, size, threshold)
        square_edges = edges(m, names, threshold)
        unlisted = int((np.triu(m > threshold, 1) & ~held).sum())
        print("%s: %d of %d rows cut among values within 1e-6 above %g" % (side, tied, len(names), threshold))
        print("  the square matrix in its order, against the square route: %s" % differ(square_edges, square_doc))
        m = denoted.copy()
        replay(m, size, threshold)
        print("  the lists' matrix in the square order, against the square route: %s; %d of the square replay's "
              "%d edges in neither node's list" % (differ(edges(m, names, threshold), square_doc), unlisted,
                                                   len(square_edges)))
        order = np.array([place[name] for name in appearance])
        m = denoted[np.ix_(order, order)]
        replay(m, size, threshold)
        in_appearance = edges(m, [names[k] for k in order], threshold)
        print("  the lists' matrix in the order of first appearance, against the list route: %s; against the "
              "square route: %s" % (differ(in_appearance, lists_doc), differ(in_appearance, square_doc)))


if __name__ == "__main__":
    main()
