#!/usr/bin/python3
"""Writes the square matrices that three list files denote, to check on
generated sets that nodeloom gives the same bytes on both.

  square_of_lists.py LISTS SQUARES

LISTS holds ratings.csv (a rating list) and users.csv and items.csv
(neighbour lists); SQUARES gets the source data matrix and the two square
similarity files of the same names. The writer is plain and independent of
nodeloom's reader: nodes in order of first appearance, a neighbour line
setting both cells, the diagonal 1 unless listed, -1 in every other cell,
and each value's text as the list wrote it.
"""
import os
import sys


def fields(line):
    """The fields of a line by the table text's rules: quotes toggle, blanks
    outside them dropped."""
    out, field, quoted = [], [], False
    for c in line:
        if c == '"':
            quoted = not quoted
        elif not quoted and c == ",":
            out.append("".join(field))
            field = []
        elif quoted or c not in " \t\n\v\f\r":
            field.append(c)
    out.append("".join(field))
    return out


def quoted(name):
    return '"' + name + '"' if any(c in name for c in ", \t") else name


def lines_of(path):
    with open(path, encoding="utf-8", newline="") as f:
        return f.read().splitlines()


def square_of_neighbours(path, out):
    lines = lines_of(path)
    order, index, cells = [], {}, {}
    for line in lines[3:-2]:
        a, b, value = fields(line)
        for name in (a, b):
            if name not in index:
                index[name] = len(order)
                order.append(name)
        cells[(index[a], index[b])] = value
        cells[(index[b], index[a])] = value
    with open(out, "w", encoding="utf-8", newline="") as f:
        f.write("square of " + os.path.basename(path) + "\n\n")
        f.write("".join("," + quoted(name) for name in order) + "\n")
        for i, name in enumerate(order):
            row = [cells.get((i, j), "1" if i == j else "-1") for j in range(len(order))]
            f.write(quoted(name) + "," + ",".join(row) + "\n")
        f.write("\nend\n")


def square_of_ratings(path, out):
    lines = lines_of(path)
    users, items, user_index, item_index, rows = [], [], {}, {}, {}
    for line in lines[1:]:
        user, item, value = fields(line)
        if user not in user_index:
            user_index[user] = len(users)
            users.append(user)
        if item not in item_index:
            item_index[item] = len(items)
            items.append(item)
        rows.setdefault(user_index[user], {})[item_index[item]] = value
    with open(out, "w", encoding="utf-8", newline="") as f:
        f.write("".join("," + quoted(item) for item in items) + "\n")
        for u, user in enumerate(users):
            row = rows.get(u, {})
            f.write(quoted(user) + "," + ",".join(row.get(i, "") for i in range(len(items))) + "\n")


def main():
    lists, squares = sys.argv[1], sys.argv[2]
    os.makedirs(squares, exist_ok=True)
    square_of_ratings(os.path.join(lists, "ratings.csv"), os.path.join(squares, "ratings.csv"))
    for name in ("users.csv", "items.csv"):
        square_of_neighbours(os.path.join(lists, name), os.path.join(squares, name))


if __name__ == "__main__":
    main()
