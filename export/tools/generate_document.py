#!/usr/bin/env python3
"""Writes a synthetic GraphXML document in exactly the form nodeloom writes.

Users and items fall into taste groups: similarity edges join members of one
group, and users rate mostly the items of their own group, so the graph has
structure worth drawing. Groups that the similarity edges leave apart are
joined with invisible linking edges, as nodeloom does. Some labels carry
& < > ' and non-ASCII text (accents, CJK), escaped as nodeloom escapes names;
none a quotation mark, which nodeloom's table text cannot hold. The head,
style and closing lines are those of a document nodeloom wrote.

    generate_document.py --users 3000 --items 2000 --user-edges 12000 \
        --item-edges 8000 --ratings 80000 --out medium.xml

The same arguments and seed give the same bytes.
"""
import argparse
import os
import random

# A document that nodeloom wrote (export/tools/update_fixtures.sh makes it):
# its head, style block and closing lines frame every generated document.
SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'testdata', 'sample.xml')
INVISIBLE_TAIL = ('"><label></label><style><line linewidth="0" linestyle="dotted" '
                  'colour="white" /></style></edge>')
FANCY = ['Zoë & Ünal', 'Crème <brûlée>', "田中 '太郎'", 'Łódź > Kraków', '東京タワー']


def escape(text):
    return (text.replace('&', '&amp;').replace('<', '&lt;')
            .replace('>', '&gt;').replace('"', '&quot;'))


def labels(prefix, count):
    out = []
    for i in range(count):
        name = f'{prefix} {i}'
        if i % 97 == 5:
            name = f'{FANCY[(i // 97) % len(FANCY)]} {i}'
        out.append(name)
    return out


def similarity_pairs(rng, count, groups, wanted):
    """Up to `wanted` distinct pairs i < j, nearly all within one group."""
    members = {}
    for node in range(count):
        members.setdefault(node % groups, []).append(node)
    pairs = set()
    attempts = 0
    while len(pairs) < wanted and attempts < wanted * 20 and count > 1:
        attempts += 1
        a = rng.randrange(count)
        if rng.random() < 0.97:
            b = rng.choice(members[a % groups])
        else:
            b = rng.randrange(count)
        if a != b:
            pairs.add((min(a, b), max(a, b)))
    return sorted(pairs)


def linking_edges(count, pairs):
    """One edge from each group's last node to the next group's first."""
    parent = list(range(count))

    def find(x):
        while parent[x] != x:
            parent[x] = parent[parent[x]]
            x = parent[x]
        return x

    for a, b in pairs:
        parent[find(a)] = find(b)
    first = {}
    last = {}
    for node in range(count):
        root = find(node)
        first.setdefault(root, node)
        last[root] = node
    roots = sorted(first, key=lambda r: first[r])
    return [(last[a], first[b]) for a, b in zip(roots, roots[1:])]


def sample_frame():
    """The sample's lines before its graph element, from just after it to the
    empty line that ends its style block, and its two closing lines."""
    with open(SAMPLE, 'rb') as sample:
        lines = sample.read().decode('utf-8').split('\r\n')[:-1]
    graph = next(i for i, line in enumerate(lines) if line.startswith('  <graph id="'))
    after_style = lines.index('    </style>') + 2
    return lines[:graph], lines[graph + 1:after_style], lines[-2:]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--users', type=int, required=True)
    parser.add_argument('--items', type=int, required=True)
    parser.add_argument('--user-edges', type=int, required=True)
    parser.add_argument('--item-edges', type=int, required=True)
    parser.add_argument('--ratings', type=int, required=True, help='user-item edges')
    parser.add_argument('--groups', type=int, default=12)
    parser.add_argument('--seed', type=int, default=1)
    parser.add_argument('--graph-id', default='ratings')
    parser.add_argument('--out', required=True)
    args = parser.parse_args()
    rng = random.Random(args.seed)

    head, style, closing = sample_frame()
    lines = head + [f'  <graph id="{escape(args.graph_id)}">'] + style
    for i, name in enumerate(labels('user', args.users)):
        lines.append(f'    <node class="rowNode" name="row_{i}"><label>{escape(name)}</label></node>')
    lines.append('')
    for i, name in enumerate(labels('item', args.items)):
        lines.append(f'    <node class="columnNode" name="column_{i}"><label>{escape(name)}</label></node>')
    lines.append('')

    for cls, prefix, count, wanted in (('rowEdge', 'row_', args.users, args.user_edges),
                                       ('columnEdge', 'column_', args.items, args.item_edges)):
        pairs = similarity_pairs(rng, count, args.groups, wanted)
        for a, b in pairs:
            value = rng.uniform(0.3, 1.0)
            lines.append(f'    <edge class="{cls}" source="{prefix}{a}" target ="{prefix}{b}">'
                         f'<label>{value:.2f}</label></edge>')
        for a, b in linking_edges(count, pairs):
            lines.append(f'    <edge source="{prefix}{a}" target="{prefix}{b}{INVISIBLE_TAIL}')
        lines.append('')

    # Ratings: distinct (user, item) cells, most within the user's group,
    # written by user and then by item as nodeloom scans the data matrix.
    cells = set()
    item_groups = {}
    for item in range(args.items):
        item_groups.setdefault(item % args.groups, []).append(item)
    wanted = min(args.ratings, args.users * args.items)
    while len(cells) < wanted:
        user = rng.randrange(args.users)
        group = item_groups.get(user % args.groups)
        if group and rng.random() < 0.8:
            item = rng.choice(group)
        else:
            item = rng.randrange(args.items)
        cells.add((user, item))
    for user, item in sorted(cells):
        lines.append(f'    <edge class="refEdge" source="row_{user}" target ="column_{item}"></edge>')
    lines += [''] + closing

    with open(args.out, 'wb') as out:
        out.write(('\r\n'.join(lines) + '\r\n').encode('utf-8'))


if __name__ == '__main__':
    main()
