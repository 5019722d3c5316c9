"""Shared steps of the Python peer pipelines.

Each peer reads the three input files, cuts every row of each similarity
matrix to its strongest partners, keeps the pairs above the threshold,
decides which users and items remain, and writes every node and edge. The
steps here are the numpy parts they have in common; reading and graph
building are left to each peer's own library.
"""

import sys

import numpy as np


def framed_body(path):
    """The table text of a similarity file: every line but two at each end.

    Lines end at CR LF, LF or CR, as bytes.splitlines splits them."""
    with open(path, "rb") as f:
        lines = f.read().splitlines(keepends=True)
    if len(lines) < 4:
        sys.exit(f"{path}: fewer than four lines, no room for the framing")
    return b"".join(lines[2:-2])


def prune(matrix, neighbours):
    """Cuts each row, in row order, to its neighbours + 1 highest cells
    (the diagonal and the strongest partners), setting the rest to -1, and
    mirrors the row into its column before the next row is ranked. Missing
    cells (NaN) never rank. Works in place; a neighbour size outside
    1 .. columns - 1 leaves the matrix as read."""
    rows, columns = matrix.shape
    if not 0 < neighbours < columns:
        return
    keep = neighbours + 1
    has_missing = bool(np.isnan(matrix).any())
    for i in range(rows):
        row = matrix[i]
        key = np.where(np.isnan(row), -np.inf, row) if has_missing else row
        order = np.argpartition(-key, keep - 1)
        cut = order[keep:]
        if has_missing:
            cut = cut[~np.isnan(row[cut])]
        row[cut] = -1.0
        matrix[:rows, i] = row[:rows]


def above(matrix, threshold):
    """Boolean matrix of the off-diagonal cells strictly above threshold."""
    mask = matrix > threshold
    np.fill_diagonal(mask, False)
    return mask


def positions(names, among):
    """For each name, its position in among ignoring letter case, or -1."""
    index = {str(name).upper(): k for k, name in enumerate(among)}
    return np.array([index.get(str(name).upper(), -1) for name in names], dtype=np.int64)


def ties(rated, rows, columns):
    """rated[rows, columns] where both positions exist, False elsewhere:
    the ratings-matrix cells of the given users (rows) and items (columns)."""
    result = np.zeros((len(rows), len(columns)), dtype=bool)
    r_ok, c_ok = rows >= 0, columns >= 0
    result[np.ix_(r_ok, c_ok)] = rated[np.ix_(rows[r_ok], columns[c_ok])]
    return result


def select_nodes(user_sims, item_sims, rated, user_rows, item_cols, threshold, show):
    """Which users and items stay: those with a partner above the threshold,
    and with show set also those rated with (or rating) a connected node of
    the other kind. Returns two boolean arrays."""
    users_connected = above(user_sims, threshold).any(axis=1)
    items_connected = above(item_sims, threshold).any(axis=1)
    keep_users, keep_items = users_connected.copy(), items_connected.copy()
    if show:
        links = ties(rated, user_rows, item_cols)
        keep_users |= links[:, items_connected].any(axis=1)
        keep_items |= links[users_connected, :].any(axis=0)
    return keep_users, keep_items


def similarity_edges(matrix, keep, threshold):
    """(source, target, value) of the kept pairs above the threshold, in
    kept-node numbering, source < target, by row then column."""
    sub = matrix[np.ix_(keep, keep)]
    source, target = np.nonzero(np.triu(sub > threshold, 1))
    return source, target, sub[source, target]


def linked_nodes(matrix, keep, threshold, show):
    """The kept nodes that take part in component linking: all of them, or
    with show set only those with a kept partner above the threshold."""
    count = int(keep.sum())
    if not show:
        return np.ones(count, dtype=bool)
    return above(matrix[np.ix_(keep, keep)], threshold).any(axis=1)


def chain(components):
    """Invisible edges joining components given as lists of node numbers:
    from the last node of each component to the first of the next."""
    return [(a[-1], b[0]) for a, b in zip(components, components[1:])]


def reference_edges(rated, user_rows, item_cols, keep_users, keep_items):
    """(user, item) in kept-node numbering for every rated cell whose user
    and item both stay, by user then item."""
    links = ties(rated, user_rows[keep_users], item_cols[keep_items])
    return np.nonzero(links)


def label(value):
    """Edge label: the similarity with two decimals."""
    return f"{value:.2f}"


def parse_arguments(argv, name):
    """ratings users items threshold neighbours show out -> a tuple."""
    if len(argv) != 8:
        sys.exit(f"usage: {name} RATINGS USERSSIMS ITEMSSIMS THRESHOLD NEIGHBOURS show|noshow OUT")
    return argv[1], argv[2], argv[3], float(argv[4]), int(argv[5]), argv[6] == "show", argv[7]


def summary(users, items, user_edges, item_edges, invisible, reference):
    """The one line every peer prints, so runs can be compared."""
    return (f"users {users} items {items} user-edges {user_edges} item-edges {item_edges} "
            f"invisible {invisible} reference-edges {reference}")
