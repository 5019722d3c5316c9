#!/usr/bin/env python3
"""Benchmark of nodeloom-export.

1. Exports a large GraphXML document (about 10,000 nodes and a million
   edges, the size of the large preset) to GraphML, GEXF and HTML, and prints
   the wall time and peak resident memory of each run.
2. Opens the viewer page of a medium document (about 5,000 nodes and 100,000
   edges) in headless Chromium and prints how long it takes until its first
   layout is done and drawn (the goal is under 5 s).

    bench/export/run_export_bench.py [--build BUILD_DIR] [--runs N]

The documents are generated once, in exactly nodeloom's form, into
bench/data/export/; a summary goes to bench/results/export.md as well.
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
DOCUMENTS = {
    # name: (users, items, user-user, item-item, user-item edges)
    'large': (6040, 3706, 30000, 20000, 950000),
    'medium': (3000, 2000, 12000, 8000, 80000),
}


def document(data_dir, name):
    users, items, user_edges, item_edges, ratings = DOCUMENTS[name]
    path = os.path.join(data_dir, f'{name}-{users}x{items}-{user_edges + item_edges + ratings}.xml')
    if not os.path.exists(path):
        print(f'generating {path} ...', file=sys.stderr)
        subprocess.run([sys.executable, GENERATOR, '--users', str(users), '--items', str(items),
                        '--user-edges', str(user_edges), '--item-edges', str(item_edges),
                        '--ratings', str(ratings), '--graph-id', name, '--out', path], check=True)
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--build', default=os.path.join(TOP, 'build'))
    parser.add_argument('--runs', type=int, default=3)
    args = parser.parse_args()
    exporter = os.path.join(os.path.abspath(args.build), 'nodeloom-export')
    modules = os.path.join(os.path.abspath(args.build), 'export', 'viewer', 'node_modules')
    data_dir = os.path.join(TOP, 'bench', 'data', 'export')
    results_dir = os.path.join(TOP, 'bench', 'results')
    os.makedirs(data_dir, exist_ok=True)
    os.makedirs(results_dir, exist_ok=True)

    large = document(data_dir, 'large')
    medium = document(data_dir, 'medium')
    lines = ['# nodeloom-export benchmark', '',
             f'Large document: {os.path.basename(large)}, {os.path.getsize(large) / 2**20:.1f} MiB; '
             f'{args.runs} runs each, median time and largest peak RSS.', '',
             '| export | time (s) | peak RSS (MiB) | output (MiB) |', '|---|---|---|---|']
    for fmt, ext in (('graphml', 'graphml'), ('gexf', 'gexf'), ('html', 'view.html')):
        output = os.path.join(data_dir, f'large.{ext}')
        runs = [run_with_rusage([exporter, '--to', fmt, '-o', output, large]) for _ in range(args.runs)]
        seconds = statistics.median(r[0] for r in runs)
        rss = max(r[1] for r in runs)
        lines.append(f'| {fmt} | {seconds:.2f} | {rss:.0f} | {os.path.getsize(output) / 2**20:.1f} |')
        print(lines[-1], flush=True)

    page = os.path.join(data_dir, 'medium.view.html')
    subprocess.run([exporter, '--to', 'html', '-o', page, medium], check=True)
    lines += ['', f'Viewer page of {os.path.basename(medium)} in headless Chromium (software WebGL), '
              'until the first layout is done and drawn:', '',
              '| run | wall (ms) | since navigation (ms) | layout (ms) | layout iterations |', '|---|---|---|---|---|']
    walls = []
    for run in range(args.runs):
        out = subprocess.run(['node', os.path.join(TOP, 'bench', 'export', 'page_load.mjs'), modules, page],
                             check=True, capture_output=True, text=True).stdout
        result = json.loads(out)
        walls.append(result['wallMs'])
        lines.append(f'| {run + 1} | {result["wallMs"]} | {result["sinceNavigationMs"]} | '
                     f'{result["layoutMs"]} | {result["layoutIterations"]} |')
        print(lines[-1], flush=True)
    verdict = 'within' if statistics.median(walls) < 5000 else 'OVER'
    lines += ['', f'Median {statistics.median(walls)} ms: {verdict} the 5 s goal '
              f'({result["nodes"]} nodes, {result["edges"]} edges; user-item edges shown: {result["shown"]["userItem"]}).']
    print(lines[-1])
    with open(os.path.join(results_dir, 'export.md'), 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
