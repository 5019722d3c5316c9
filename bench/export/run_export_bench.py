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
   (a million user-user and 200,000 item-item edges) and, with --ml32m,
   the page of that document (288,533 nodes: the community map), and
   prints the first frame and, as a reader uses it (page_load.mjs
   --interact: search, pin, zoom, unpin, edge switches, slider, colour),
   the longest task of each action and the time from a typed character to
   the frame with its results (goals: first frame 3 s, longest task 0.5 s,
   search 50 ms).
5. Prints the layout quality of the pages of the small and films presets
   (both the MovieLens 100k shape: 943 users, 1,682 items; small without
   groups of taste, films with them): the mean distance of similarity edges
   over that of random pairs, ours and that of the page before it carried
   positions (bench/export/layout_quality.mjs).

    bench/export/run_export_bench.py [--build BUILD_DIR] [--runs N] [--ml32m DOCUMENT]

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
    parser.add_argument('--ml32m', help='the ml32m document (nodeloom 0.15 20 show on its lists)')
    args = parser.parse_args()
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

    say()
    say('A reader\'s actions on large pages (page_load.mjs --interact), median of the runs: first frame (wall '
        'from the navigation request), the longest task of each action (the browser reports tasks of 50 ms or '
        'more; 0: none that long) and the longest time from a typed character to the frame with its results.')
    say()
    say('| page | nodes | edges | export (s) | peak RSS (MiB) | page (MiB) | first frame (ms) | search | pin | zoom | '
        'unpin | toggle | slider | colour | search results (ms) |')
    say('|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|')
    large_pages = [('users-20000', similarity_document())]
    if args.ml32m:
        large_pages.append(('ml32m', os.path.abspath(args.ml32m)))
    for name, document in large_pages:
        page = os.path.join(work, f'{name}.view.html')
        seconds, rss = run_with_rusage([exporter, '--to', 'html', '-o', page, document])
        results = [node(modules, 'page_load.mjs', page, '--interact') for _ in range(args.runs)]
        median = lambda values: statistics.median(values)
        tasks = [median(r['interacted']['longestTaskMs'][action] for r in results)
                 for action in ('search', 'pin', 'zoom', 'unpin', 'toggle', 'slider', 'colour')]
        say(f'| {name} | {results[0]["nodes"]} | {results[0]["edges"]} | {seconds:.1f} | {rss:.0f} | '
            f'{os.path.getsize(page) / 2**20:.1f} | {median(r["wallMs"] for r in results):.0f} | '
            + ' | '.join(f'{t:.0f}' for t in tasks)
            + f' | {median(r["interacted"]["searchMs"]["longest"] for r in results):.0f} |')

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
    with open(os.path.join(results_dir, 'export.md'), 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
