#!/usr/bin/python3
"""Writes the sample matrices of examples/: ratings.csv, users.csv, items.csv.

A small, made-up book club: 36 readers rate 28 books from 1 to 5. Readers
come in three tastes (crime, science fiction, cooking and travel) and books
in the matching three shelves; a reader rates about two thirds of the books,
higher on the shelf of their taste, so the similarity graph shows three
groups with a few bridges between them.

- ratings.csv: the source data matrix, readers by books; an empty field is a
  book the reader did not rate.
- users.csv, items.csv: cosine similarities between readers (over the books
  both rated) and between books (over the readers who rated both), with three
  decimals, framed by two lines at each end as nodeloom expects.

The output is the same on every run (a fixed seed, no clock, no locale).
Usage: python3 examples/generate_samples.py [output directory]
"""

import math
import os
import random
import sys

SEED = 20261222

READERS = [
    "alice", "bruno", "chiara", "dmitri", "elena", "farid", "greta", "hugo",
    "ines", "jonas", "keiko", "lars", "maya", "nikolai", "olga", "pavel",
    "quinn", "rosa", "sven", "tamar", "ugo", "vera", "wen", "xavier",
    "yara", "zoltan", "amara", "bodhi", "celine", "dario", "esme", "felix",
    "gita", "hamid", "ilse", "jun",
]

SHELVES = {
    "crime": [
        "The Quiet Harbour", "Nine Locks", "A Cold Ledger", "The Salt Road Murders",
        "Glass Witness", "Night Ferry", "The Orchard Case", "Dead Reckoning",
        "Smoke & Mirrors", "The Last Alibi",
    ],
    "science fiction": [
        "Orbit of Ash", "The Copper Moon", "Signal Lost", "Tidewater Station",
        "A Thousand Suns", "The Glass Engine", "Drift", "Kepler's Garden",
        "Far Meridian",
    ],
    "cooking and travel": [
        "Bread & Salt", "Forty Markets", "The Slow Kitchen", "Rivers of Tea",
        "Spice Roads", "Winter Soups", "Coastlines", "One Pan, Many Roads",
        "Tables of Lisbon",
    ],
}

TASTES = list(SHELVES)


def make_ratings(rng):
    """Returns (readers, books, ratings) with ratings[r][b] an int or None."""
    books = [(title, shelf) for shelf in TASTES for title in SHELVES[shelf]]
    tastes = [TASTES[k % len(TASTES)] for k in range(len(READERS))]
    rng.shuffle(tastes)
    ratings = []
    for taste in tastes:
        row = []
        for _, shelf in books:
            favourite = shelf == taste
            if rng.random() > (0.8 if favourite else 0.55):
                row.append(None)
                continue
            mean = 4.3 if favourite else 2.4
            row.append(min(5, max(1, round(rng.gauss(mean, 0.8)))))
        ratings.append(row)
    return READERS, [title for title, _ in books], ratings


def cosine(a, b):
    """Cosine similarity of two rating vectors over the entries both hold."""
    pairs = [(x, y) for x, y in zip(a, b) if x is not None and y is not None]
    if not pairs:
        return 0.0
    dot = sum(x * y for x, y in pairs)
    norm_a = math.sqrt(sum(x * x for x, _ in pairs))
    norm_b = math.sqrt(sum(y * y for _, y in pairs))
    if norm_a == 0.0 or norm_b == 0.0:
        return 0.0
    return dot / (norm_a * norm_b)


def centred(ratings):
    """Each reader's ratings minus that reader's mean, so taste, not
    generosity, makes two readers (or two books) alike."""
    rows = []
    for row in ratings:
        values = [v for v in row if v is not None]
        mean = sum(values) / len(values) if values else 0.0
        rows.append([None if v is None else v - mean for v in row])
    return rows


def similarity_matrix(vectors):
    size = len(vectors)
    matrix = [[1.0] * size for _ in range(size)]
    for i in range(size):
        for j in range(i + 1, size):
            matrix[i][j] = matrix[j][i] = cosine(vectors[i], vectors[j])
    return matrix


def field(name):
    # Table text drops blanks outside double quotes; a quoted name keeps them.
    return '"' + name + '"' if (" " in name or "," in name) else name


def write_table(path, names, columns, cells, frame=None):
    lines = []
    if frame:
        lines += frame[:2]
    lines.append("," + ",".join(field(c) for c in columns))
    for name, row in zip(names, cells):
        lines.append(field(name) + "," + ",".join(row))
    if frame:
        lines += frame[2:]
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


def main():
    directory = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    rng = random.Random(SEED)
    readers, books, ratings = make_ratings(rng)

    write_table(os.path.join(directory, "ratings.csv"), readers, books,
                [["" if v is None else str(v) for v in row] for row in ratings])

    adjusted = centred(ratings)
    by_book = [list(column) for column in zip(*adjusted)]
    for path, names, vectors, what in (
            ("users.csv", readers, adjusted, "readers, over the books both rated"),
            ("items.csv", books, by_book, "books, over the readers who rated both")):
        matrix = similarity_matrix(vectors)
        frame = ["# cosine similarities of " + what,
                 "# (mean-centred ratings; written by examples/generate_samples.py)",
                 "#", "# end"]
        write_table(os.path.join(directory, path), names, names,
                    [["%.3f" % v for v in row] for row in matrix], frame)


if __name__ == "__main__":
    main()
