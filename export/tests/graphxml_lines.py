"""Reads a nodeloom GraphXML document line by line, independently of the
exporter's XML parser: every element of nodeloom's document is one line of a
fixed form, so the tests can compute what the exports must hold."""
import html
import re

NODE = re.compile(r'^    <node class="(rowNode|columnNode)" name="([^"]*)"><label>(.*)</label></node>$')
SIMILARITY = re.compile(r'^    <edge class="(rowEdge|columnEdge)" source="([^"]*)" target ="([^"]*)">'
                        r'<label>([^<]*)</label></edge>$')
REFERENCE = re.compile(r'^    <edge class="refEdge" source="([^"]*)" target ="([^"]*)"></edge>$')
INVISIBLE = re.compile(r'^    <edge source="([^"]*)" target="([^"]*)"><label></label><style>')


class Document:
    def __init__(self, path):
        self.graph_id = None
        self.nodes = {}      # name -> (kind, label)
        self.edges = []      # (source, target, kind, weight or None)
        with open(path, 'rb') as f:
            text = f.read().decode('utf-8')
        for line in text.split('\r\n'):
            if line.startswith('  <graph id="'):
                self.graph_id = html.unescape(line[len('  <graph id="'):-2])
            elif m := NODE.match(line):
                kind = 'user' if m[1] == 'rowNode' else 'item'
                self.nodes[m[2]] = (kind, html.unescape(m[3]))
            elif m := SIMILARITY.match(line):
                kind = 'user-user' if m[1] == 'rowEdge' else 'item-item'
                self.edges.append((m[2], m[3], kind, float(m[4].replace(',', '.'))))
            elif m := REFERENCE.match(line):
                self.edges.append((m[1], m[2], 'user-item', None))
            elif m := INVISIBLE.match(line):
                self.edges.append((m[1], m[2], 'link', None))
            elif line.startswith('    <') and not line.startswith(('    <style>', '    </style>')):
                raise ValueError(f'{path}: a line of no known form: {line!r}')

    def count(self, kind):
        return sum(1 for e in self.edges if e[2] == kind)

    def labels(self, kind):
        return sorted(label for k, label in self.nodes.values() if k == kind)
