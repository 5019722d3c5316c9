#!/usr/bin/python3
"""Counts the nodes and edges in which two of nodeloom's GraphXML documents
differ, by the names of the users and items rather than their indexes.

  compare_graphs.py FIRST.xml SECOND.xml

Reads the users' and items' nodes (class rowNode and columnNode, named by
their labels), the similarity edges (rowEdge, columnEdge: unordered pairs
of names with their label), the user-item edges (refEdge) and the
invisible linking edges (no class), and prints for each kind how many the
two documents share and how many only one holds; similarity edges held by
both with other labels are counted apart. Exits 0 either way; the counts
are the result.
"""
import re
import sys

NODE = re.compile(rb'<node class="(rowNode|columnNode)" name="([^"]*)"><label>([^<]*)</label>')
EDGE = re.compile(rb'<edge (?:class="(\w+)" )?source="([^"]*)" target ?="([^"]*)">(?:<label>([^<]*)</label>)?')


def read(path):
    names = {}
    nodes = {"rowNode": set(), "columnNode": set()}
    edges = {"rowEdge": {}, "columnEdge": {}, "refEdge": set(), "link": 0}
    with open(path, "rb") as document:
        for line in document:
            found = NODE.search(line)
            if found:
                names[found.group(2)] = found.group(3)
                nodes[found.group(1).decode()].add(found.group(3))
                continue
            found = EDGE.search(line)
            if not found:
                continue
            kind = found.group(1).decode() if found.group(1) else "link"
            if kind == "link":
                edges["link"] += 1
                continue
            a, b = names[found.group(2)], names[found.group(3)]
            if kind == "refEdge":
                edges[kind].add((a, b))
            else:
                edges[kind][(min(a, b), max(a, b))] = found.group(4)
    return nodes, edges


def main():
    first, second = read(sys.argv[1]), read(sys.argv[2])
    for kind, title in (("rowNode", "users' nodes"), ("columnNode", "items' nodes")):
        a, b = first[0][kind], second[0][kind]
        print("%s: %d shared, %d only in the first, %d only in the second" % (title, len(a & b), len(a - b),
                                                                             len(b - a)))
    for kind, title in (("rowEdge", "users' similarity edges"), ("columnEdge", "items' similarity edges")):
        a, b = first[1][kind], second[1][kind]
        shared = a.keys() & b.keys()
        relabelled = sum(1 for pair in shared if a[pair] != b[pair])
        print("%s: %d shared (%d with another label), %d only in the first, %d only in the second" % (
            title, len(shared), relabelled, len(a.keys() - b.keys()), len(b.keys() - a.keys())))
    a, b = first[1]["refEdge"], second[1]["refEdge"]
    print("user-item edges: %d shared, %d only in the first, %d only in the second" % (len(a & b), len(a - b),
                                                                                       len(b - a)))
    print("invisible linking edges: %d in the first, %d in the second" % (first[1]["link"], second[1]["link"]))


if __name__ == "__main__":
    main()
