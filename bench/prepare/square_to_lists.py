#!/usr/bin/python3
"""Cuts nodeloom-prepare's square similarity files to neighbour lists.

  square_to_lists.py PREFIX OUT_PREFIX [--neighbours K]

Reads PREFIX-users.csv and PREFIX-items.csv (square, framed) and writes
OUT_PREFIX-users.csv and OUT_PREFIX-items.csv: for each node in the files'
order its own line, then its K strongest partners by the value written,
highest first, ties by the partner's place, with the texts of the square
file. These are the lists that nodeloom-prepare --neighbours K must write
(each the top K of its square row), so bench/prepare/agree_lists.py can
hold a peer's lists against them where the square files fit.
"""
import argparse

import numpy as np
import pandas as pd

from framed_text import framed_table


def read_square(path):
    frame = pd.read_csv(framed_table(path), index_col=0, dtype=str, keep_default_na=False)
    return [str(name) for name in frame.index], frame.to_numpy()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("prefix")
    parser.add_argument("out")
    parser.add_argument("--neighbours", type=int, default=50)
    args = parser.parse_args()
    for side in ("users", "items"):
        names, texts = read_square("%s-%s.csv" % (args.prefix, side))
        values = texts.astype(np.float64)
        n = len(names)
        k = min(args.neighbours, n - 1)
        np.fill_diagonal(values, -np.inf)
        # A stable sort of the negated values ranks equal values by place.
        order = np.argsort(-values, axis=1, kind="stable")[:, :k]
        names = np.asarray(names, dtype=object)
        with open("%s-%s.csv" % (args.out, side), "w", newline="") as out:
            out.write("# the %d strongest of %s-%s.csv\n\nsource,target,similarity\n" % (k, args.prefix, side))
            for a in range(n):
                out.write("%s,%s,%s\n" % (names[a], names[a], texts[a, a]))
                out.writelines("%s,%s,%s\n" % (names[a], names[b], texts[a, b]) for b in order[a])
            out.write("\n# end\n")


if __name__ == "__main__":
    main()
