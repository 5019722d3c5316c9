#!/usr/bin/python3
"""The Python pipeline a user would write instead of nodeloom-prepare.

  pipeline.py RATINGS PREFIX [DECIMALS]

Reads a ratings.csv (userId,movieId,rating,timestamp) with pandas, pivots it
into the dense users-by-items matrix, centres each row on its own mean
(missing values as 0), takes scikit-learn's cosine_similarity of the dense
rows for the users and of the dense columns for the items, and writes the
three files with DataFrame.to_csv, framed as nodeloom reads them. This is
nodeloom-prepare's default measure (centred, no shrinkage, support 1), so
bench/prepare/agree.py can compare the two outputs cell by cell.
"""
import sys

import numpy as np
import pandas as pd
from sklearn.metrics.pairwise import cosine_similarity


def write_similarities(path, title, dense, names, decimals):
    means = np.nanmean(dense, axis=1)
    centred = np.nan_to_num(dense - means[:, None], nan=0.0)
    similarity = cosine_similarity(centred)
    np.fill_diagonal(similarity, 1.0)
    with open(path, "w", newline="") as out:
        out.write(title + "\r\n\r\n")
        frame = pd.DataFrame(similarity, index=names, columns=names)
        frame.to_csv(out, float_format="%%.%df" % decimals, lineterminator="\r\n")
        out.write("\r\n# end\r\n")


def main():
    ratings, prefix = sys.argv[1], sys.argv[2]
    decimals = int(sys.argv[3]) if len(sys.argv) > 3 else 6
    frame = pd.read_csv(ratings)
    matrix = frame.pivot(index="userId", columns="movieId", values="rating")
    matrix.index.name = None
    matrix.to_csv(prefix + "-matrix.csv", float_format="%g", lineterminator="\r\n")
    dense = matrix.to_numpy(dtype=np.float64)
    write_similarities(prefix + "-users.csv", "# users' similarities: centred, from " + ratings,
                       dense, matrix.index, decimals)
    write_similarities(prefix + "-items.csv", "# items' similarities: centred, from " + ratings,
                       dense.T, matrix.columns, decimals)


if __name__ == "__main__":
    main()
