#!/usr/bin/env python3
"""networkx reads the GraphML and GEXF that nodeloom-export writes, and finds
the nodes, edges, kinds, labels, weights and colours of the GraphXML document;
the viewer page carries the same graph in its data. Also checks the program's
exit statuses as a process.

    networkx_roundtrip_test.py --exporter BIN --generator GEN.py --testdata DIR
        --nodeloom-cases driver/testdata --work DIR
"""
import argparse
import collections
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

import networkx as nx
from networkx.readwrite import gexf as nx_gexf

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from graphxml_lines import Document  # noqa: E402

ARGS = None
KIND_COLOURS = {'user': '#ffdddd', 'item': '#ddddff', 'user-user': '#ff0000',
                'item-item': '#0000ff', 'user-item': '#bbbbbb', 'link': '#ffffff'}
GEXF_NS = {'g': 'http://gexf.net/1.3', 'viz': 'http://gexf.net/1.3/viz'}

# Debian's networkx knows GEXF up to 1.2; 1.3 differs from it in namespaces
# only for what is read here.
if '1.3' not in nx_gexf.GEXF.versions:
    nx_gexf.GEXF.versions['1.3'] = {
        'NS_GEXF': 'http://gexf.net/1.3',
        'NS_VIZ': 'http://gexf.net/1.3/viz',
        'NS_XSI': 'http://www.w3.org/2001/XMLSchema-instance',
        'SCHEMALOCATION': 'http://gexf.net/1.3 http://gexf.net/1.3/gexf.xsd',
        'VERSION': '1.3',
    }


def export(document, fmt, output):
    result = subprocess.run([ARGS.exporter, '--to', fmt, '-o', output, document],
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError(f'nodeloom-export --to {fmt} failed ({result.returncode}): {result.stderr}')


def expected_edges(doc):
    """The document's edges as a multiset of (ends, kind, weight)."""
    return collections.Counter((tuple(sorted((s, t))), kind, w) for s, t, kind, w in doc.edges)


def read_edges(graph):
    edges = collections.Counter()
    for u, v, data in graph.edges(data=True):
        edges[(tuple(sorted((u, v))), data['kind'], data.get('weight'))] += 1
    return edges


class RoundTrip:
    """Checks for one document; the subclasses name it."""
    document = None

    @classmethod
    def setUpClass(cls):
        cls.doc = Document(cls.document)
        cls.outputs = {}
        for fmt, ext in (('graphml', 'graphml'), ('gexf', 'gexf'), ('html', 'view.html')):
            path = os.path.join(ARGS.work, f'{cls.name}.{ext}')
            export(cls.document, fmt, path)
            cls.outputs[fmt] = path

    def check_nodes(self, graph):
        self.assertEqual(graph.number_of_nodes(), len(self.doc.nodes))
        for name, (kind, label) in self.doc.nodes.items():
            self.assertEqual(graph.nodes[name]['kind'], kind, name)
            self.assertEqual(graph.nodes[name]['label'], label, name)

    def test_graphml(self):
        graph = nx.read_graphml(self.outputs['graphml'])
        self.check_nodes(graph)
        self.assertEqual(read_edges(graph), expected_edges(self.doc))
        self.assertEqual(graph.number_of_edges(), len(self.doc.edges))
        # networkx keeps no graph id; the file must.
        graph_element = ET.parse(self.outputs['graphml']).getroot().find(
            '{http://graphml.graphdrawing.org/xmlns}graph')
        self.assertEqual(graph_element.get('id'), self.doc.graph_id)
        for name, data in graph.nodes(data=True):
            self.assertEqual(data['colour'], KIND_COLOURS[data['kind']], name)
        for u, v, data in graph.edges(data=True):
            self.assertEqual(data['colour'], KIND_COLOURS[data['kind']], (u, v))

    def test_gexf(self):
        graph = nx.read_gexf(self.outputs['gexf'], version='1.3')
        self.check_nodes(graph)
        self.assertEqual(read_edges(graph), expected_edges(self.doc))
        for name, data in graph.nodes(data=True):
            colour = data['viz']['color']
            self.assertEqual('#%02x%02x%02x' % (colour['r'], colour['g'], colour['b']),
                             KIND_COLOURS[data['kind']], name)
        # networkx does not read edge colours; Gephi does.
        root = ET.parse(self.outputs['gexf']).getroot()
        for edge in root.iterfind('.//g:edges/g:edge', GEXF_NS):
            kind = edge.find('g:attvalues/g:attvalue', GEXF_NS).get('value')
            colour = edge.find('viz:color', GEXF_NS)
            self.assertEqual('#%02x%02x%02x' % tuple(int(colour.get(c)) for c in 'rgb'),
                             KIND_COLOURS[kind], edge.get('id'))

    def test_viewer_page_data(self):
        with open(self.outputs['html'], encoding='utf-8') as f:
            page = f.read()
        match = re.search(r'<script type="application/json" id="nodeloom-data">(.*?)</script>', page, re.S)
        data = json.loads(match[1])
        self.assertEqual(data['id'], self.doc.graph_id)
        self.assertEqual(sorted(data['users']), self.doc.labels('user'))
        self.assertEqual(sorted(data['items']), self.doc.labels('item'))
        self.assertEqual(len(data['userUser']) // 2, self.doc.count('user-user'))
        self.assertEqual(len(data['itemItem']) // 2, self.doc.count('item-item'))
        self.assertEqual(len(data['userItem']) // 2, self.doc.count('user-item'))
        self.assertEqual(data['links'], self.doc.count('link'))
        self.assertEqual(sorted(data['userUserWeights']),
                         sorted(w for _, _, k, w in self.doc.edges if k == 'user-user'))


class SampleRoundTrip(RoundTrip, unittest.TestCase):
    name = 'sample'

    @classmethod
    def setUpClass(cls):
        cls.document = os.path.join(ARGS.testdata, 'sample.xml')
        super().setUpClass()

    def test_names_that_need_escaping_arrive_intact(self):
        graph = nx.read_graphml(self.outputs['graphml'])
        self.assertEqual(graph.nodes['row_1']['label'], 'Zoë "Z" <admin>')
        self.assertEqual(graph.nodes['column_2']['label'], '東京タワー')
        self.assertEqual(self.doc.graph_id, 'ratings & co')


class MediumRoundTrip(RoundTrip, unittest.TestCase):
    name = 'medium'

    @classmethod
    def setUpClass(cls):
        cls.document = os.path.join(ARGS.work, 'medium.xml')
        subprocess.run([sys.executable, ARGS.generator, '--users', '3000', '--items', '2000',
                        '--user-edges', '12000', '--item-edges', '8000', '--ratings', '80000',
                        '--graph-id', 'medium', '--out', cls.document], check=True)
        super().setUpClass()


class NodeloomDocuments(unittest.TestCase):
    """The documents that nodeloom's own end-to-end cases expect it to write."""

    def test_every_expected_document_round_trips(self):
        documents = sorted(glob.glob(os.path.join(ARGS.nodeloom_cases, '*', 'out', '*.xml')))
        self.assertTrue(documents, f'no documents under {ARGS.nodeloom_cases}')
        for index, document in enumerate(documents):
            with self.subTest(document=document):
                doc = Document(document)
                graphml = os.path.join(ARGS.work, f'case{index}.graphml')
                gexf = os.path.join(ARGS.work, f'case{index}.gexf')
                export(document, 'graphml', graphml)
                export(document, 'gexf', gexf)
                for graph in (nx.read_graphml(graphml), nx.read_gexf(gexf, version='1.3')):
                    self.assertEqual({n: (d['kind'], d['label']) for n, d in graph.nodes(data=True)}, doc.nodes)
                    self.assertEqual(read_edges(graph), expected_edges(doc))


class ExitStatus(unittest.TestCase):
    def run_exporter(self, *args):
        return subprocess.run([ARGS.exporter, *args], capture_output=True, text=True)

    def test_statuses_and_streams(self):
        help_run = self.run_exporter('--help')
        self.assertEqual((help_run.returncode, help_run.stderr), (0, ''))
        self.assertTrue(help_run.stdout.startswith('usage: nodeloom-export --to graphml|gexf|html'))
        bad = self.run_exporter('--to', 'svg', 'x.xml')
        self.assertEqual((bad.returncode, bad.stdout), (1, ''))
        self.assertIn('usage: nodeloom-export', bad.stderr)
        missing = os.path.join(ARGS.work, 'missing.xml')
        failed = self.run_exporter('--to', 'gexf', missing)
        self.assertEqual(failed.returncode, 2)
        self.assertEqual(failed.stderr,
                         f'nodeloom-export: error: Cannot open file "{missing}": No such file or directory\n')


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ('--exporter', '--generator', '--testdata', '--nodeloom-cases', '--work'):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    shutil.rmtree(ARGS.work, ignore_errors=True)
    os.makedirs(ARGS.work)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
