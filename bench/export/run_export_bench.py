#!/usr/bin/env python3
"""Benchmark of nodeloom-export and its viewer page.

1. Exports the large preset's document (9,746 nodes, about a million edges)
   to GraphML, GEXF and HTML, analysis included, and prints the wall time and
   peak resident memory of each run (goal: at most 3 s and 300 MB).
2. Opens the pages of the medium and large presets in headless Chromium
   (software WebGL) and prints the time to the first frame (goal: 1 s at
   medium).
3. Opens the page of a generated document of a million user-item edges,
   ticks them, zooms in and out, and prints the longest task the page itself
   measured (goal: under 0.5 s).
4. Opens the page of a generated document of 20,000 users at 50 neighbours
   (a million user-user and 200,000 item-item edges) and prints the first
   frame and, as a reader uses it (page_load.mjs --interact: search, pin,
   zoom, unpin, edge switches, slider, colour), the longest task of each
   action and the time from a typed character to the frame with its results
   (goals: first frame 3 s, longest task 0.5 s, search 50 ms).
5. Prints the layout quality of the pages of the small and films presets
   (both the MovieLens 100k shape: 943 users, 1,682 items; small without
   groups of taste, films with them): the mean distance of similarity edges
   over that of random pairs, ours and that of the page before it carried
   positions (bench/export/layout_quality.mjs).
6. Times the decoding of the large preset's page data in Chromium
   (bench/export/decode_data.mjs).
7. With --big DOCUMENT (the ml32m document, say: 288,533 nodes, 32 million
   user-item edges), exports it to HTML, GraphML and GEXF (--big-runs times
   each; goals: HTML at most 120 s and 6 GB with a page of at most 80 MB,
   GraphML and GEXF at most 180 s each), times the decoding of its page's
   data and its first frame in Chromium, prints what its page holds: the
   user-item edges embedded of the document's, the communities of its map
   and the links between them, and times a reader's actions on it as in 4
   (--big-runs times; on ml32m's page, the community map). The GraphML and
   GEXF files (gigabytes) are deleted once measured.
8. With --dense, a generated document of 20,000 users at 50 neighbours
   (1,000,000 user-user and 200,000 item-item edges, 4,000 items, 100,000
   user-item edges): its HTML export and its page's first frame (goal: at
   most 3 s).

    bench/export/run_export_bench.py [--build BUILD_DIR] [--runs N]
        [--big DOCUMENT [--big-runs N]] [--dense] [--big-only]

Preset documents are made once with the build's nodeloom-gen and nodeloom
(threshold 0.15, 20 neighbours, as bench/run does) into bench/data/PRESET/;
the summary goes to bench/results/export.md as well.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GENERATOR = os.path.join(TOP, 'export', 'tools', 'generate_document.py')
HERE = os.path.join(TOP, 'bench', 'export')


def preset_document(build, name):
    data = os.path.join(TOP, 'bench', 'data', name)
    document = os.path.join(data, 'ratings.xml')
    if not os.path.exists(document):
        os.makedirs(data, exist_ok=True)
        if not os.path.exists(os.path.join(data, 'ratings.csv')):
            subprocess.run([os.path.join(build, 'nodeloom-gen'), name, data, '--seed', '1'], check=True)
        subprocess.run([os.path.join(build, 'nodeloom'), 'ratings.csv', 'userssims.csv', 'itemssims.csv',
                        '0.15', '20', 'show'], cwd=data, check=True, stdout=subprocess.DEVNULL)
    return document


def million_document():
    path = os.path.join(TOP, 'bench', 'data', 'export', 'million-user-item.xml')
    if not os.path.exists(path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run([sys.executable, GENERATOR, '--users', '6040', '--items', '3706', '--user-edges', '30000',
                        '--item-edges', '20000', '--ratings', '1000000', '--graph-id', 'million',
                        '--out', path], check=True)
    return path


def similarity_document():
    path = os.path.join(TOP, 'bench', 'data', 'export', 'users-20000.xml')
    if not os.path.exists(path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run([sys.executable, GENERATOR, '--users', '20000', '--items', '8000', '--user-edges', '1000000',
                        '--item-edges', '200000', '--ratings', '400000', '--graph-id', 'users-20000',
                        '--out', path], check=True)
    return path


def run_with_rusage(command):
    """Wall seconds and peak resident set (MiB) of one run of command."""
    begin = time.perf_counter()
    pid = os.posix_spawn(command[0], command, os.environ,
                         file_actions=[(os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)])
    _, status, usage = os.wait4(pid, 0)
    seconds = time.perf_counter() - begin
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f'{" ".join(command)} exited with {os.waitstatus_to_exitcode(status)}')
    return seconds, usage.ru_maxrss / 1024


def node(modules, script, *args):
    out = subprocess.run(['node', os.path.join(HERE, script), modules, *args],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--build', default=os.path.join(TOP, 'build'))
    parser.add_argument('--runs', type=int, default=5)
    parser.add_argument('--big', help='a large GraphXML document to export as well (the ml32m one)')
    parser.add_argument('--big-runs', type=int, default=1)
    parser.add_argument('--dense', action='store_true', help='also the page of a million similarity edges')
    parser.add_argument('--big-only', action='store_true', help='measure only the --big and --dense cases')
    args = parser.parse_args()
    if args.big_only and not (args.big or args.dense):
        parser.error('--big-only needs --big or --dense')
    build = os.path.abspath(args.build)
    exporter = os.path.join(build, 'nodeloom-export')
    modules = os.path.join(build, 'export', 'viewer', 'node_modules')
    results_dir = os.path.join(TOP, 'bench', 'results')
    work = os.path.join(TOP, 'bench', 'data', 'export')
    os.makedirs(results_dir, exist_ok=True)
    os.makedirs(work, exist_ok=True)
    lines = ['# nodeloom-export benchmark', '']

    def say(line=''):
        lines.append(line)
        print(line, flush=True)

    if not args.big_only:
        presets(args, build, exporter, modules, work, say)
    if args.big:
        big_document(args, exporter, modules, work, say)
    if args.dense:
        dense_document(args, exporter, modules, work, say)
    with open(os.path.join(results_dir, 'export.md'), 'w') as f:
        f.write('\n'.join(lines) + '\n')


def presets(args, build, exporter, modules, work, say):
    large = preset_document(build, 'large')
    say(f'Export of the large preset\'s document ({os.path.getsize(large) / 2**20:.1f} MiB), analysis '
        f'included; {args.runs} runs each, median time and largest peak RSS.')
    say()
    say('| export | time (s) | peak RSS (MiB) | output (MiB) |')
    say('|---|---|---|---|')
    for fmt, ext in (('graphml', 'graphml'), ('gexf', 'gexf'), ('html', 'view.html')):
        output = os.path.join(work, f'large.{ext}')
        runs = [run_with_rusage([exporter, '--to', fmt, '-o', output, large]) for _ in range(args.runs)]
        say(f'| {fmt} | {statistics.median(r[0] for r in runs):.2f} | {max(r[1] for r in runs):.0f} | '
            f'{os.path.getsize(output) / 2**20:.1f} |')

    say()
    say('First frame in headless Chromium (software WebGL), median of the runs: wall from the navigation '
        'request to the ready flag, and the page\'s own time since navigation.')
    say()
    say('| preset | nodes | edges | wall (ms) | since navigation (ms) |')
    say('|---|---|---|---|---|')
    def preset_page(name):
        page = os.path.join(work, f'{name}.view.html')
        subprocess.run([exporter, '--to', 'html', '-o', page, preset_document(build, name)], check=True,
                       stderr=subprocess.DEVNULL)
        return page

    for name in ('medium', 'large'):
        page = preset_page(name)
        results = [node(modules, 'page_load.mjs', page) for _ in range(args.runs)]
        say(f'| {name} | {results[0]["nodes"]} | {results[0]["edges"]} | '
            f'{statistics.median(r["wallMs"] for r in results):.0f} | '
            f'{statistics.median(r["sinceNavigationMs"] for r in results):.0f} |')

    page = os.path.join(work, 'million.view.html')
    subprocess.run([exporter, '--to', 'html', '-o', page, million_document()], check=True, stderr=subprocess.DEVNULL)
    ticks = [node(modules, 'page_load.mjs', page, '--tick-user-item') for _ in range(args.runs)]
    say()
    say('A million user-item edges ticked, then zoomed to 0.3, 0.1 and back to 1: the longest task the page '
        'measured (the time the tab could not answer) and its longest redraw after a change, per run.')
    say()
    say('| run | longest task (ms) | longest redraw (ms) | user-item edges drawn at the end |')
    say('|---|---|---|---|')
    for index, result in enumerate(ticks):
        t = result['ticked']
        say(f'| {index + 1} | {t["longestTaskMs"]} | {t["longestUpdateMs"]} | {t["drawnUserItem"]} |')

    page = os.path.join(work, 'users-20000.view.html')
    subprocess.run([exporter, '--to', 'html', '-o', page, similarity_document()], check=True,
                   stderr=subprocess.DEVNULL)
    reader_actions(args.runs, modules, [('users-20000', page)], say)

    say()
    say('Layout quality: mean distance of similarity edges over mean distance of random pairs (lower is '
        'better).')
    say()
    say('| preset | nodes | similarity edges | layout | all random pairs | random pairs of one kind |')
    say('|---|---|---|---|---|---|')
    for name in ('small', 'films'):
        page = preset_page(name)
        budgeted = node(modules, 'layout_quality.mjs', page)
        slow = node(modules, 'layout_quality.mjs', page, '100')
        head = f'| {name} | {budgeted["nodes"]} | {budgeted["similarityEdges"]} |'
        say(f'{head} nodeloom-export (igraph) | {budgeted["ours"]["allPairs"]} | '
            f'{budgeted["ours"]["sameKindPairs"]} |')
        for result in (budgeted, slow):
            say(f'{head} page before, ForceAtlas2, {result["before"]["iterations"]} iterations | '
                f'{result["before"]["allPairs"]} | {result["before"]["sameKindPairs"]} |')

    say()
    decode_table(modules, [('large', os.path.join(work, 'large.view.html'))], say)


def decode_table(modules, pages, say):
    say('Decoding the page\'s data in headless Chromium (bench/export/decode_data.mjs, median of 5): JSON.parse '
        'of the labels and counts, and the whole decode with the browser\'s Uint8Array.fromBase64, with '
        'page_data.js\'s own table loop, and (for comparison) atob in 1 MB chunks.')
    say()
    say('| page | JSON (MB) | base64 (MB) | JSON.parse (ms) | decode, fromBase64 (ms) | decode, table loop (ms) '
        '| atob chunks (ms) |')
    say('|---|---|---|---|---|---|---|')
    for name, page in pages:
        d = node(modules, 'decode_data.mjs', page, '5')
        say(f'| {name} | {d["jsonChars"] / 1e6:.1f} | {d["base64Chars"] / 1e6:.1f} | {d["jsonMs"]} | '
            f'{d["nativeMs"]} | {d["tableMs"]} | {d["atobMs"]} |')


def page_summary(page):
    """What a page holds, read with the viewer's own decoder."""
    script = ('import { readFileSync } from "node:fs";'
              f'import {{ decodePageData, pageDataTexts }} from {json.dumps(os.path.join(TOP, "export", "viewer", "src", "page_data.js"))};'
              'const d = decodePageData(...pageDataTexts(readFileSync(process.argv[1], "utf8")));'
              'console.log(JSON.stringify({ users: d.users.length, items: d.items.length,'
              ' userUser: d.userUser.length / 2, itemItem: d.itemItem.length / 2, userItem: d.userItem.length / 2,'
              ' userItemInDocument: d.userItemInDocument, userItemPerNode: d.userItemPerNode,'
              ' communities: d.communities, communityLinks: d.communityLinks.length / 2,'
              ' singletons: d.communitySize.filter((s) => s === 1).length }));')
    out = subprocess.run(['node', '--max-old-space-size=8192', '--input-type=module', '-e', script, page],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def reader_actions(runs, modules, pages, say):
    """What a reader does on each of `pages` ((name, page file) pairs), `runs` times each."""
    say()
    say('A reader\'s actions (page_load.mjs --interact), median of the runs: first frame (wall from the '
        'navigation request), the longest task of each action (the browser reports tasks of 50 ms or more; '
        '0: none that long) and the longest time from a typed character to the frame with its results. Goals: '
        'first frame 3 s, every task 0.5 s, search results 50 ms.')
    say()
    say('| page | nodes | edges | first frame (ms) | search | pin | zoom | unpin | toggle | slider | colour | '
        'search results (ms) | drawn zoomed in: nodes, similarity edges |')
    say('|---|---|---|---|---|---|---|---|---|---|---|---|---|')
    for name, page in pages:
        results = [node(modules, 'page_load.mjs', page, '--interact') for _ in range(runs)]
        median = statistics.median
        tasks = [median(r['interacted']['longestTaskMs'][action] for r in results)
                 for action in ('search', 'pin', 'zoom', 'unpin', 'toggle', 'slider', 'colour')]
        zoomed = results[0]['interacted']['zoomedIn']
        say(f'| {name} | {results[0]["nodes"]:,} | {results[0]["edges"]:,} | '
            f'{median(r["wallMs"] for r in results):.0f} | ' + ' | '.join(f'{t:.0f}' for t in tasks)
            + f' | {median(r["interacted"]["searchMs"]["longest"] for r in results):.0f} | '
            f'{zoomed["nodes"]:,}, {zoomed["similarities"]:,} |')


def dense_document(args, exporter, modules, work, say):
    path = os.path.join(work, 'dense-similarities.xml')
    if not os.path.exists(path):
        subprocess.run([sys.executable, GENERATOR, '--users', '20000', '--items', '4000', '--user-edges', '1000000',
                        '--item-edges', '200000', '--ratings', '100000', '--graph-id', 'dense', '--out', path],
                       check=True)
    page = os.path.join(work, 'dense.view.html')
    runs = [run_with_rusage([exporter, '--to', 'html', '-o', page, path]) for _ in range(args.runs)]
    loads = [node(modules, 'page_load.mjs', page) for _ in range(args.runs)]
    say()
    say(f'A generated document of 20,000 users at 50 neighbours ({loads[0]["nodes"]:,} nodes, {loads[0]["edges"]:,} '
        f'edges): html export {statistics.median(r[0] for r in runs):.2f} s and {max(r[1] for r in runs):.0f} MiB, '
        f'page {os.path.getsize(page) / 2**20:.1f} MiB; first frame (median of {args.runs}) '
        f'{statistics.median(r["wallMs"] for r in loads):,.0f} ms wall, '
        f'{statistics.median(r["sinceNavigationMs"] for r in loads):,.0f} ms since navigation. Goal: at most 3 s.')


def big_document(args, exporter, modules, work, say):
    document = os.path.abspath(args.big)
    name = os.path.splitext(os.path.basename(document))[0]
    say()
    say(f'Export of {document} ({os.path.getsize(document) / 2**30:.2f} GiB); {args.big_runs} run(s) each, median '
        'time and largest peak RSS. Goals: html at most 120 s and 6 GB, its page at most 80 MB; graphml and gexf '
        'at most 180 s each.')
    say()
    say('| export | time (s) | peak RSS (MiB) | output (MiB) |')
    say('|---|---|---|---|')
    page = None
    for fmt, ext in (('html', 'view.html'), ('graphml', 'graphml'), ('gexf', 'gexf')):
        output = os.path.join(work, f'{name}.{ext}')
        runs = [run_with_rusage([exporter, '--to', fmt, '-o', output, document]) for _ in range(args.big_runs)]
        say(f'| {fmt} | {statistics.median(r[0] for r in runs):.1f} | {max(r[1] for r in runs):.0f} | '
            f'{os.path.getsize(output) / 2**20:.1f} |')
        if fmt == 'html':
            page = output
        else:
            os.remove(output)
    s = page_summary(page)
    say()
    say(f'Its page: {s["users"]:,} users, {s["items"]:,} items, {s["userUser"]:,} user-user and {s["itemItem"]:,} '
        f'item-item edges, {s["userItem"]:,} of the document\'s {s["userItemInDocument"]:,} user-item edges '
        f'(each node\'s {s["userItemPerNode"]} to its most rated partners; 0: all), and a map of '
        f'{s["communities"][0]:,} user and {s["communities"][1]:,} item communities ({s["singletons"]:,} of one '
        f'node) joined by {s["communityLinks"]:,} links.')
    say()
    decode_table(modules, [(name, page)], say)
    say()
    load = node(modules, 'page_load.mjs', page)
    say(f'First frame of its page in headless Chromium (software WebGL): {load["wallMs"]:,} ms from the navigation '
        f'request to the ready flag ({load["sinceNavigationMs"]:,} ms since navigation by the page\'s clock; graph '
        f'built at {load["builtMs"]:,} ms of its script). Goal: at most 3 s.')
    reader_actions(args.big_runs, modules, [(name, page)], say)


if __name__ == '__main__':
    main()
