"""The pandas peers' shared first half: pandas reads the three files, numpy
prunes the similarity matrices and selects the nodes, as nodeloom does."""

import io
import pandas as pd

import common


def read_similarities(path):
    table = pd.read_csv(io.BytesIO(common.framed_body(path)), index_col=0)
    return list(table.index), table.to_numpy(dtype="float64", copy=True)


def read_and_select(ratings, users_path, items_path, threshold, neighbours, show):
    """(rated, user_names, user_sims, item_names, item_sims, user_rows,
    item_cols, keep_users, keep_items): the matrices, pruned, with the users
    and items that stay flagged in keep_users and keep_items."""
    source = pd.read_csv(ratings, index_col=0)
    rated = source.notna().to_numpy()
    user_names, user_sims = read_similarities(users_path)
    item_names, item_sims = read_similarities(items_path)
    common.prune(user_sims, neighbours)
    common.prune(item_sims, neighbours)

    user_rows = common.positions(user_names, source.index)
    item_cols = common.positions(item_names, source.columns)
    keep_users, keep_items = common.select_nodes(
        user_sims, item_sims, rated, user_rows, item_cols, threshold, show)
    return (rated, user_names, user_sims, item_names, item_sims, user_rows, item_cols,
            keep_users, keep_items)
