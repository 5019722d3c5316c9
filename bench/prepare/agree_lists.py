#!/usr/bin/python3
"""Checks that two sets of neighbour lists agree.

  agree_lists.py OURS_PREFIX THEIRS_PREFIX [--decimals D]

Reads PREFIX-users.csv and PREFIX-items.csv of both (two framing lines at
each end around source,target,similarity lines) and checks, side by side:

- the same nodes in the same order (each node's own line, target = source);
- each node the same number of partners, ranked by value, highest first,
  equal values by the partner's place in the node order;
- each node's own line the same value;
- every partner that both list with the same value to the written decimals
  (two correctly rounded texts of values a hair apart may differ by one
  unit in the last decimal; those are counted);
- a partner that only one lists only where a tie at the node's cut allows
  it: its value is (to one unit) the cut value, the node's lowest listed
  value, on both sides.

Prints one line of counts per side and every disagreement (the first ten
of each kind), and exits 1 when there is any.
"""
import argparse
import sys

import numpy as np
import pandas as pd

from framed_text import framed_table


def read_list(path):
    """The table of a framed list: the bytes between the first two lines and
    the last two, read as source, target (texts) and similarity."""
    table = pd.read_csv(framed_table(path), dtype={"source": str, "target": str, "similarity": np.float64},
                        keep_default_na=False)
    if list(table.columns) != ["source", "target", "similarity"]:
        raise SystemExit("%s: the header is not source,target,similarity" % path)
    return table


def ranked_wrongly(table, place):
    """Lines whose partner is ranked out of order within their node's list."""
    partners = table[table["source"] != table["target"]]
    source = partners["source"].to_numpy()
    value = partners["similarity"].to_numpy()
    where = place.reindex(partners["target"]).to_numpy()
    same = source[1:] == source[:-1]
    wrong = same & ((value[1:] > value[:-1]) | ((value[1:] == value[:-1]) & (where[1:] <= where[:-1])))
    return int(wrong.sum())


def compare(side, ours, theirs, unit):
    problems = []
    own = ours[ours["source"] == ours["target"]]["source"].tolist()
    if own != theirs[theirs["source"] == theirs["target"]]["source"].tolist():
        return ["%s: the nodes or their order differ" % side], None
    place = pd.Series(np.arange(len(own)), index=own)
    for name, table in (("ours", ours), ("theirs", theirs)):
        wrong = ranked_wrongly(table, place)
        if wrong:
            problems.append("%s: %d lines of %s are ranked out of order" % (side, wrong, name))
    sizes = (ours.groupby("source", sort=False).size(), theirs.groupby("source", sort=False).size())
    uneven = sizes[0].index[sizes[0].to_numpy() != sizes[1].reindex(sizes[0].index).to_numpy()]
    for node in uneven[:10]:
        problems.append("%s: node %s has %d partners in ours, %d in theirs" % (side, node, sizes[0][node] - 1,
                                                                               sizes[1][node] - 1))

    def cuts(table):
        return table[table["source"] != table["target"]].groupby("source", sort=False)["similarity"].min()

    cut_ours, cut_theirs = cuts(ours), cuts(theirs)
    own_values = (ours[ours["source"] == ours["target"]]["similarity"].to_numpy(),
                  theirs[theirs["source"] == theirs["target"]]["similarity"].to_numpy())
    for k in np.flatnonzero(own_values[0] != own_values[1])[:10]:
        problems.append("%s: node %s's own line is %r in ours, %r in theirs" % (side, own[k], own_values[0][k],
                                                                             own_values[1][k]))
    both = ours[ours["source"] != ours["target"]].merge(theirs[theirs["source"] != theirs["target"]],
                                                        on=["source", "target"], how="outer",
                                                        suffixes=("_ours", "_theirs"), indicator=True)
    shared = both[both["_merge"] == "both"]
    apart = np.abs(shared["similarity_ours"] - shared["similarity_theirs"]).to_numpy()
    exact = int((apart == 0).sum())
    one_unit = int(((apart > 0) & (apart <= unit * 1.001)).sum())
    for row in shared[apart > unit * 1.001].head(10).itertuples():
        problems.append("%s: %s,%s is %r in ours, %r in theirs" % (side, row.source, row.target, row.similarity_ours,
                                                                 row.similarity_theirs))
    alone = both[both["_merge"] != "both"]
    value = alone["similarity_ours"].fillna(alone["similarity_theirs"]).to_numpy()
    near = ((np.abs(value - cut_ours.reindex(alone["source"]).to_numpy()) <= unit * 1.001) &
            (np.abs(value - cut_theirs.reindex(alone["source"]).to_numpy()) <= unit * 1.001))
    only_ours = (alone["_merge"] == "left_only").to_numpy()
    for k in np.flatnonzero(~near)[:10]:
        problems.append("%s: only %s list %s,%s (%r), away from the cut" % (
            side, "we" if only_ours[k] else "they", alone["source"].iloc[k], alone["target"].iloc[k], value[k]))
    if not near.all():
        problems.append("%s: %d partners listed on one side only, away from the cut" % (side, int((~near).sum())))
    tied_nodes = alone["source"].nunique()
    summary = ("%s: %d nodes, %d lines; %d partners listed by both: %d the same value, %d one unit apart; "
               "%d nodes keep other partners at a tied cut (%d lines on one side only)" % (
                   side, len(own), len(ours), len(shared), exact, one_unit, tied_nodes, len(alone)))
    return problems, summary


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("ours")
    parser.add_argument("theirs")
    parser.add_argument("--decimals", type=int, default=6)
    args = parser.parse_args()
    unit = 10.0 ** -args.decimals
    failed = False
    for side in ("users", "items"):
        problems, summary = compare(side, read_list("%s-%s.csv" % (args.ours, side)),
                                    read_list("%s-%s.csv" % (args.theirs, side)), unit)
        if summary:
            print(summary)
        for problem in problems:
            print("  " + problem)
        failed = failed or bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
