#!/usr/bin/python3
"""The blockwise top-k a user would write with scipy instead of
nodeloom-prepare --neighbours K.

  topk_scipy.py RATINGS PREFIX [--neighbours K] [--decimals D] [--block-mb MB]

Reads a ratings.csv (user, item, value in the first three fields, a header
line) with pandas, builds the users-by-items CSR matrix, centres each row on
its own mean over its ratings and scales it to unit length (the items' side
the same on the transpose), then multiplies blocks of rows by the transpose,
takes each row's K best partners with argpartition and writes the lists
PREFIX-users.csv and PREFIX-items.csv as source,target,similarity lines with
DataFrame.to_csv: for each node in the sorted order of the ids its own line
(similarity 1), then its K partners by value, highest first, ties by the
partner's place. Two framing lines above and below each list, as nodeloom
reads them. This is nodeloom-prepare's default measure (centred, no
shrinkage, support 1: a pair without co-ratings is 0), so
bench/prepare/agree_lists.py can compare the two outputs line by line.

Prints the time of reading and of each side to standard error.
"""
import argparse
import sys
import time

import numpy as np
import pandas as pd
import scipy.sparse as sp


def unit_centred_rows(matrix):
    """Each row minus its mean over its entries, then scaled to length 1.

    A row whose values are all equal is centred to exact zeros (its mean is
    that value, but a rounded sum can miss it by a unit in the last place and
    leave a tiny direction that the scaling would blow up to length 1).
    """
    matrix = matrix.tocsr(copy=True)
    matrix.sort_indices()
    counts = np.diff(matrix.indptr)
    sums = np.asarray(matrix.sum(axis=1)).ravel()
    means = np.divide(sums, counts, out=np.zeros(len(counts)), where=counts > 0)
    flat = np.zeros(len(counts), dtype=bool)
    nonempty = counts > 0
    flat[nonempty] = (np.maximum.reduceat(matrix.data, matrix.indptr[:-1][nonempty]) ==
                      np.minimum.reduceat(matrix.data, matrix.indptr[:-1][nonempty]))
    matrix.data = matrix.data - np.repeat(means, counts)
    matrix.data[np.repeat(flat, counts)] = 0.0
    norms = np.sqrt(np.asarray(matrix.multiply(matrix).sum(axis=1)).ravel())
    scale = np.divide(1.0, norms, out=np.zeros_like(norms), where=norms > 0)
    return sp.diags(scale) @ matrix


def write_lists(path, title, rows, names, k, decimals, block_bytes):
    """Writes every row's own line and its k best partners by cosine."""
    n = rows.shape[0]
    k = min(k, n - 1)
    transpose = rows.T.tocsr()
    block = max(1, block_bytes // (8 * max(n, 1)))
    names = np.asarray(names)
    with open(path, "w", newline="") as out:
        out.write(title + "\n\n")
        header = True
        for first in range(0, n, block):
            last = min(n, first + block)
            dense = (rows[first:last] @ transpose).toarray()
            np.clip(dense, -1.0, 1.0, out=dense)
            dense = np.round(dense, decimals)  # rank by the value written
            local = np.arange(last - first)
            dense[local, first + local] = -np.inf  # the row's own cell is not a partner
            if k > 0:
                best = np.argpartition(-dense, k - 1, axis=1)[:, :k]
                values = np.take_along_axis(dense, best, axis=1)
                order = np.lexsort((best, -values), axis=1)
                best = np.take_along_axis(best, order, axis=1)
                values = np.take_along_axis(values, order, axis=1)
            else:
                best = np.zeros((last - first, 0), dtype=np.int64)
                values = np.zeros((last - first, 0))
            sources = np.repeat(np.arange(first, last), k + 1)
            targets = np.concatenate([np.arange(first, last)[:, None], best], axis=1).ravel()
            similarity = np.concatenate([np.ones((last - first, 1)), values], axis=1).ravel()
            frame = pd.DataFrame({"source": names[sources], "target": names[targets], "similarity": similarity})
            frame.to_csv(out, index=False, header=header, float_format="%%.%df" % decimals)
            header = False
        if header:
            out.write("source,target,similarity\n")
        out.write("\n# end\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("ratings")
    parser.add_argument("prefix")
    parser.add_argument("--neighbours", type=int, default=50)
    parser.add_argument("--decimals", type=int, default=6)
    parser.add_argument("--block-mb", type=int, default=128, help="size of one dense block of products")
    args = parser.parse_args()

    start = time.perf_counter()
    frame = pd.read_csv(args.ratings, usecols=[0, 1, 2])
    frame.columns = ["user", "item", "value"]
    users, user_index = np.unique(frame["user"].to_numpy(), return_inverse=True)
    items, item_index = np.unique(frame["item"].to_numpy(), return_inverse=True)
    ratings = sp.csr_matrix((frame["value"].to_numpy(dtype=np.float64), (user_index, item_index)),
                            shape=(len(users), len(items)))
    read = time.perf_counter()
    print("read %s: %d users, %d items, %d ratings, %.2f s" % (args.ratings, len(users), len(items), ratings.nnz,
                                                              read - start), file=sys.stderr)
    block_bytes = args.block_mb << 20
    for side, rows, names in (("users", ratings, users), ("items", ratings.T, items)):
        began = time.perf_counter()
        write_lists("%s-%s.csv" % (args.prefix, side),
                    "# %s' %d strongest partners: centred cosine, from %s" % (side, args.neighbours, args.ratings),
                    unit_centred_rows(rows), names, args.neighbours, args.decimals, block_bytes)
        print("%s: %.2f s" % (side, time.perf_counter() - began), file=sys.stderr)


if __name__ == "__main__":
    main()
