#!/usr/bin/python3
"""Checks that two sets of nodeloom-prepare's files agree.

  agree.py OURS_PREFIX THEIRS_PREFIX [DECIMALS]

The ratings tables must hold the same names and the same values; the two
similarity tables the same names in the same order and values within
10^-DECIMALS of each other (two correctly rounded texts of values a hair
apart may differ by one unit in the last decimal). Prints the largest
difference found and exits 1 when they do not agree.
"""
import sys

import numpy as np
import pandas as pd


def read_square(path):
    with open(path, newline="") as text:
        lines = [text.readline() for _ in range(3)]
    count = lines[2].count(",")
    frame = pd.read_csv(path, skiprows=2, nrows=count, index_col=0)
    return frame


def main():
    ours, theirs = sys.argv[1], sys.argv[2]
    decimals = int(sys.argv[3]) if len(sys.argv) > 3 else 6
    ok = True
    a = pd.read_csv(ours + "-matrix.csv", index_col=0)
    b = pd.read_csv(theirs + "-matrix.csv", index_col=0)
    if list(a.index) != list(b.index) or list(a.columns) != list(b.columns):
        print("ratings tables: names differ")
        ok = False
    elif not np.array_equal(a.to_numpy(), b.to_numpy(), equal_nan=True):
        print("ratings tables: values differ")
        ok = False
    else:
        print("ratings tables: the same %d x %d values" % a.shape)
    for side in ("users", "items"):
        a = read_square("%s-%s.csv" % (ours, side))
        b = read_square("%s-%s.csv" % (theirs, side))
        if list(a.index) != list(b.index) or list(a.columns) != list(b.columns):
            print("%s: names differ" % side)
            ok = False
            continue
        largest = float(np.max(np.abs(a.to_numpy() - b.to_numpy())))
        agree = largest <= 10.0 ** -decimals * (1 + 1e-9)
        ok &= agree
        print("%s: %d x %d cells, largest difference %.3g (%s 1e-%d)"
              % (side, a.shape[0], a.shape[1], largest, "within" if agree else "BEYOND", decimals))
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
