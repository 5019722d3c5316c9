#!/usr/bin/env python3
"""Debian's networkx (unpatched) and igraph read the GraphML and GEXF that
nodeloom-export writes, and find the nodes, edges, kinds, labels, weights and
colours of the GraphXML document, and the same communities and positions in
both files and in the viewer page's data; igraph's Louvain on the GraphML
finds communities close to ours. Also checks the program's exit statuses as
a process.

    networkx_roundtrip_test.py --exporter BIN --generator GEN.py --testdata DIR
        --nodeloom-cases driver/testdata --work DIR
"""
import argparse
import base64
import collections
import csv
import glob
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

import igraph
import networkx as nx

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from graphxml_lines import Document  # noqa: E402

ARGS = None
KIND_COLOURS = {'user': '#ffdddd', 'item': '#ddddff', 'user-user': '#ff0000',
                'item-item': '#0000ff', 'user-item': '#bbbbbb', 'link': '#ffffff'}
GEXF_NS = {'g': 'http://www.gexf.net/1.2draft', 'viz': 'http://www.gexf.net/1.2draft/viz'}
# User-item and linking edges weigh this share of the smallest similarity.
WEAK_SHARE = 0.01


def export(document, fmt, output):
    result = subprocess.run([ARGS.exporter, '--to', fmt, '-o', output, document],
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError(f'nodeloom-export --to {fmt} failed ({result.returncode}): {result.stderr}')


def weak_weight(doc):
    positive = [w for _, _, kind, w in doc.edges if w is not None and w > 0]
    return WEAK_SHARE * (min(positive) if positive else 1.0)


def expected_edges(doc):
    """The document's edges as a multiset of (ends, kind, weight)."""
    weak = weak_weight(doc)
    return collections.Counter((tuple(sorted((s, t))), kind, weak if w is None else w)
                               for s, t, kind, w in doc.edges)


def page_data(path):
    """The page's data object, its number lists decoded from the base64 block
    as little-endian values by this test's own reader."""
    with open(path, encoding='utf-8') as f:
        page = f.read()
    match = re.search(r'<script type="application/json" id="nodeloom-data">(.*?)</script>', page, re.S)
    data = json.loads(match[1])
    match = re.search(r'<script type="application/octet-stream" id="nodeloom-arrays">(.*?)</script>', page, re.S)
    block = base64.b64decode(match[1], validate=True)
    formats = {'Uint8': 'B', 'Uint16': 'H', 'Uint32': 'I', 'Int8': 'b', 'Int16': 'h', 'Int32': 'i',
               'Float32': 'f', 'Float64': 'd'}
    for entry in data.pop('arrays'):
        code = formats[entry.get('stored', entry['type'])]
        values = struct.unpack_from(f'<{entry["length"]}{code}', block, entry['offset'])
        # Integers over a scale are divided back, as the page does.
        scale = entry.get('scale')
        data[entry['key']] = [v / scale for v in values] if scale else list(values)
    return data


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
        graph = nx.read_gexf(self.outputs['gexf'])
        self.check_nodes(graph)
        self.assertEqual(read_edges(graph), expected_edges(self.doc))
        graphml = nx.read_graphml(self.outputs['graphml'])
        sizes = collections.Counter(d['community'] for _, d in graphml.nodes(data=True))
        for name, data in graph.nodes(data=True):
            ours = graphml.nodes[name]
            self.assertEqual((data['community'], data['degree']), (ours['community'], ours['degree']), name)
            self.assertEqual((data['viz']['position']['x'], data['viz']['position']['y']),
                             (ours['x'], ours['y']), name)
            self.assertGreater(data['viz']['size'], 0, name)
            # Communities of one node are grey.
            if sizes[ours['community']] == 1:
                colour = data['viz']['color']
                self.assertEqual((colour['r'], colour['g'], colour['b']), (134, 142, 150), name)
        colour_of = {}
        for name, data in graph.nodes(data=True):
            colour = data['viz']['color']
            colour_of.setdefault(data['community'], (colour['r'], colour['g'], colour['b']))
            self.assertEqual(colour_of[data['community']], (colour['r'], colour['g'], colour['b']), name)
        # networkx does not read edge colours; Gephi does.
        root = ET.parse(self.outputs['gexf']).getroot()
        for edge in root.iterfind('.//g:edges/g:edge', GEXF_NS):
            kind = edge.find('g:attvalues/g:attvalue', GEXF_NS).get('value')
            colour = edge.find('viz:color', GEXF_NS)
            self.assertEqual('#%02x%02x%02x' % tuple(int(colour.get(c)) for c in 'rgb'),
                             KIND_COLOURS[kind], edge.get('id'))

    def test_graphml_analysis(self):
        graph = nx.read_graphml(self.outputs['graphml'])
        degree = collections.Counter()
        for s, t, kind, _ in self.doc.edges:
            if kind != 'link':
                degree[s] += 1
                degree[t] += 1
        for name, data in graph.nodes(data=True):
            self.assertEqual(data['degree'], degree[name], name)
            self.assertEqual(data['degree'], data['similarity_degree'] + data['user_item_degree'], name)
        # Each community holds one kind of node only.
        kinds = collections.defaultdict(set)
        for _, data in graph.nodes(data=True):
            kinds[data['community']].add(data['kind'])
        self.assertTrue(all(len(k) == 1 for k in kinds.values()))
        self.assertEqual(sorted(kinds), list(range(len(kinds))))

    def test_igraph_reads_the_graphml_and_its_louvain_agrees(self):
        graph = igraph.Graph.Read_GraphML(self.outputs['graphml'])
        ours = nx.read_graphml(self.outputs['graphml'])
        self.assertEqual(graph.vcount(), len(self.doc.nodes))
        self.assertEqual(graph.ecount(), len(self.doc.edges))
        self.assertEqual(sorted(graph.vs['id']), sorted(self.doc.nodes))
        self.assertEqual({v['id']: v['label'] for v in graph.vs}, {n: l for n, (_, l) in self.doc.nodes.items()})
        self.assertEqual({v['id']: (v['community'], v['x'], v['y']) for v in graph.vs},
                         {n: (d['community'], d['x'], d['y']) for n, d in ours.nodes(data=True)})
        weights = graph.es['weight']
        self.assertFalse(any(w != w for w in weights), 'a weight is NaN')
        self.assertEqual(collections.Counter(weights), collections.Counter(w for (_, _, w), n in
                                                                            expected_edges(self.doc).items()
                                                                            for _ in range(n)))
        # igraph's Louvain refuses negative weights; a document with negative
        # similarities (the sample's Pearson ones) is run without those edges,
        # as a user would have to.
        graph.delete_edges([e.index for e in graph.es if e['weight'] < 0])
        found = graph.community_multilevel(weights='weight')
        self.assertFalse(found.modularity != found.modularity, 'modularity is NaN')
        if graph.ecount() > 0:
            agreement = igraph.compare_communities(found.membership, [int(c) for c in graph.vs['community']],
                                                   method='nmi')
            self.assertGreater(agreement, self.least_agreement, 'igraph Louvain against ours (NMI)')
        if len(self.doc.nodes) > 100:
            # Not one community per node, as NaN weights once gave.
            self.assertLess(len(found), len(self.doc.nodes) / 3)

    least_agreement = 0.5

    def test_viewer_page_data(self):
        data = page_data(self.outputs['html'])
        graphml = nx.read_graphml(self.outputs['graphml'])
        for kind, key in (('user', 'user'), ('item', 'item')):
            names = [n for n, (k, _) in self.doc.nodes.items() if k == kind]
            self.assertEqual(data[f'{key}Community'], [graphml.nodes[n]['community'] for n in names])
            xy = [v for n in names for v in (graphml.nodes[n]['x'], graphml.nodes[n]['y'])]
            self.assertEqual(data[f'{key}XY'], xy)
        self.assertEqual(data['id'], self.doc.graph_id)
        self.assertEqual(sorted(data['users']), self.doc.labels('user'))
        self.assertEqual(sorted(data['items']), self.doc.labels('item'))
        self.assertEqual(len(data['userUser']) // 2, self.doc.count('user-user'))
        self.assertEqual(len(data['itemItem']) // 2, self.doc.count('item-item'))
        self.assertEqual(len(data['userItem']) // 2, self.doc.count('user-item'))
        self.assertEqual(data['userItemInDocument'], self.doc.count('user-item'))
        self.assertEqual(data['userItemPerNode'], 0)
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
        self.assertEqual(graph.nodes['row_1']['label'], "Zoë 'Z' <admin>")
        self.assertEqual(graph.nodes['column_2']['label'], '東京タワー')
        self.assertEqual(self.doc.graph_id, 'ratings & co')


class NodeDataRoundTrip(unittest.TestCase):
    """Node data and ratings joined onto the sample arrive as node and edge
    attributes in both formats and in the page's data: names matched
    ignoring ASCII letter case (as nodeloom matches names), a name column headed user or item joining that kind
    only, numeric fields as numbers, lists as their | text, every rating
    that of the source matrix."""

    @classmethod
    def setUpClass(cls):
        cls.document = os.path.join(ARGS.testdata, 'sample.xml')
        cls.source = os.path.join(ARGS.testdata, 'sample-inputs', 'in', 'ratings & co.csv')
        cls.items_data = os.path.join(ARGS.work, 'items-data.csv')
        with open(cls.items_data, 'w', encoding='utf-8') as f:
            f.write('item,genres,year\n"CRèME BRûLéE",Dessert|French,1990\n<B>bold</b>,Markup,\n'
                    '東京タワー,Tower,1958\nnobody here,X,1\nplain,Should not join a user,2\n')
        cls.users_data = os.path.join(ARGS.work, 'users-data.csv')
        with open(cls.users_data, 'w', encoding='utf-8') as f:
            f.write('user,city\n"ana & bob","Lyon, France"\nPLAIN,Oslo\n')
        cls.outputs = {}
        cls.stderr = {}
        for fmt in ('graphml', 'gexf', 'html'):
            path = os.path.join(ARGS.work, f'nodedata.{fmt}')
            result = subprocess.run([ARGS.exporter, '--to', fmt, '-o', path, '--ratings', cls.source,
                                     '--node-data', cls.items_data, '--node-data', cls.users_data, cls.document],
                                    capture_output=True, text=True)
            if result.returncode != 0:
                raise AssertionError(f'nodeloom-export --to {fmt} failed: {result.stderr}')
            cls.outputs[fmt] = path
            cls.stderr[fmt] = result.stderr
        with open(cls.source, encoding='utf-8', newline='') as f:
            rows = list(csv.reader(f))
        cls.ratings = {(row[0], rows[0][k]): float(v) for row in rows[1:] for k, v in enumerate(row) if k and v}
        cls.doc = Document(cls.document)

    def expected_fields(self):
        by_label = {label: name for name, (_, label) in self.doc.nodes.items()}
        return {
            by_label['Crème brûlée']: {'genres': 'Dessert|French', 'year': 1990.0},
            by_label['<b>bold</b>']: {'genres': 'Markup'},
            by_label['東京タワー']: {'genres': 'Tower', 'year': 1958.0},
            by_label['Ana & Bob']: {'city': 'Lyon, France'},
            by_label['plain']: {'city': 'Oslo'},
        }

    def check(self, graph):
        expected = self.expected_fields()
        for name, data in graph.nodes(data=True):
            fields = {k: v for k, v in data.items() if k in ('genres', 'year', 'city')}
            self.assertEqual(fields, expected.get(name, {}), name)
        rated = 0
        for u, v, data in graph.edges(data=True):
            if data['kind'] != 'user-item':
                self.assertNotIn('rating', data)
                continue
            user, item = sorted((u, v), key=lambda n: self.doc.nodes[n][0] != 'user')
            self.assertEqual(data['rating'], self.ratings[(self.doc.nodes[user][1], self.doc.nodes[item][1])])
            rated += 1
        self.assertEqual(rated, self.doc.count('user-item'))
        self.assertGreater(rated, 0)

    def test_graphml(self):
        self.check(nx.read_graphml(self.outputs['graphml']))

    def test_gexf(self):
        self.check(nx.read_gexf(self.outputs['gexf']))

    def test_page_data(self):
        data = page_data(self.outputs['html'])
        fields = {f['name']: f for f in data['fields']}
        self.assertEqual(sorted(fields), ['city', 'genres', 'year'])
        self.assertTrue(fields['genres']['list'])
        self.assertFalse(fields['year']['list'])
        for kind in ('user', 'item'):
            labels = data[f'{kind}s']
            by_label = {label: name for name, (_, label) in self.doc.nodes.items()}
            expected = self.expected_fields()
            for index, label in enumerate(labels):
                for k, field in enumerate(data['fields']):
                    value = field['values'][data[f'{kind}Field{k}'][index]]
                    want = expected.get(by_label[label], {}).get(field['name'], '')
                    self.assertEqual(value, want if isinstance(want, str) else '%g' % want, (label, field['name']))
        ends = data['userItem']
        weights = data['userItemWeights']
        self.assertEqual(len(weights), len(ends) // 2)
        for e, weight in enumerate(weights):
            self.assertEqual(weight, self.ratings[(data['users'][ends[2 * e]], data['items'][ends[2 * e + 1]])])

    def test_joins_are_counted_on_the_progress_lines(self):
        edges = self.doc.count('user-item')
        self.assertEqual(self.stderr['graphml'],
                         f'ratings of {self.source}: {edges} of {edges} user-item edges\n'
                         f'node data of {self.items_data}: 3 of 5 names joined onto nodes\n'
                         f'node data of {self.users_data}: 2 of 2 names joined onto nodes\n')


def medium_document():
    """A generated document of 5,000 nodes and 100,000 edges, made once."""
    path = os.path.join(ARGS.work, 'medium.xml')
    if not os.path.exists(path):
        subprocess.run([sys.executable, ARGS.generator, '--users', '3000', '--items', '2000',
                        '--user-edges', '12000', '--item-edges', '8000', '--ratings', '80000',
                        '--graph-id', 'medium', '--out', path], check=True)
    return path


class MediumRoundTrip(RoundTrip, unittest.TestCase):
    name = 'medium'

    least_agreement = 0.8

    @classmethod
    def setUpClass(cls):
        cls.document = medium_document()
        super().setUpClass()


class Determinism(unittest.TestCase):
    """The same document gives the same bytes in every format, run after run,
    whatever number of threads the libraries below may use."""

    def test_byte_identical_on_1_2_and_8_threads_twice(self):
        document = medium_document()
        for fmt in ('graphml', 'gexf', 'html'):
            outputs = set()
            for threads in ('1', '2', '8'):
                for run in range(2):
                    path = os.path.join(ARGS.work, f'determinism.{threads}.{run}.{fmt}')
                    env = dict(os.environ, OMP_NUM_THREADS=threads)
                    result = subprocess.run([ARGS.exporter, '--to', fmt, '-o', path, document],
                                            capture_output=True, env=env)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    with open(path, 'rb') as f:
                        outputs.add(f.read())
            self.assertEqual(len(outputs), 1, fmt)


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
                for graph in (nx.read_graphml(graphml), nx.read_gexf(gexf)):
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
