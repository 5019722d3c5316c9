#!/usr/bin/python3
"""Times nodeloom's list route on generated large lists, phase by phase.

  time_list_route.py BUILD FOLDER [--users N] [--items N] [--ratings N]
                     [--partners K] [--threshold T] [--neighbours N] [--flag F]

BUILD holds nodeloom and nodeloom-listgen. FOLDER gets ratings.csv, users.csv
and items.csv from nodeloom-listgen once (the same arguments give the same
bytes), then nodeloom runs on them under /usr/bin/time -v. Prints the time
from each phase heading to the next (phase 8 is writing the three files),
the whole run's wall time and peak resident memory, and the document's size
and counts of edges.
"""
import argparse
import os
import re
import subprocess
import sys
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("folder")
    parser.add_argument("--users", type=int, default=200000)
    parser.add_argument("--items", type=int, default=87585)
    parser.add_argument("--ratings", type=int, default=32100000)
    parser.add_argument("--partners", type=int, default=50)
    parser.add_argument("--threshold", default="0.15")
    parser.add_argument("--neighbours", default="20")
    parser.add_argument("--flag", default="show")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    os.makedirs(args.folder, exist_ok=True)
    inputs = [os.path.join(args.folder, name) for name in ("ratings.csv", "users.csv", "items.csv")]
    if not all(os.path.exists(path) for path in inputs):
        subprocess.run([os.path.join(build, "nodeloom-listgen"), str(args.users), str(args.items),
                        str(args.ratings), str(args.partners), args.folder], check=True)
    for output in ("ratings.xml", "ratings.html", "ratings.prop"):
        path = os.path.join(args.folder, output)
        if os.path.exists(path):
            os.remove(path)

    command = ["/usr/bin/time", "-v", os.path.join(build, "nodeloom"), "ratings.csv", "users.csv", "items.csv",
               args.threshold, args.neighbours, args.flag]
    start = time.monotonic()
    child = subprocess.Popen(command, cwd=args.folder, stderr=subprocess.PIPE)
    seen = b""
    headings = {}
    while True:
        chunk = os.read(child.stderr.fileno(), 65536)
        if not chunk:
            break
        now = time.monotonic() - start
        seen += chunk
        for match in re.finditer(rb"\((\d)/8\)", seen):
            headings.setdefault(int(match.group(1)), now)
    status = child.wait()
    end = time.monotonic() - start
    text = seen.decode("utf-8", "replace")
    if status != 0:
        sys.exit("nodeloom failed:\n" + text[-2000:])
    ending = text.find("Nodeloom successfully completed")
    marks = sorted(headings.items()) + [(9, end)]
    for (phase, at), (_, following) in zip(marks, marks[1:]):
        print(f"phase {phase}: {following - at:7.2f} s")
    elapsed = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (\S+)", text).group(1)
    peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1))
    print(f"wall {elapsed}, peak resident {peak / 1e6:.2f} GB" + ("" if ending >= 0 else " (no closing line)"))
    document = os.path.join(args.folder, "ratings.xml")
    counts = {}
    for kind in ("rowEdge", "columnEdge", "refEdge", "rowNode", "columnNode"):
        tag = "node" if kind.endswith("Node") else "edge"
        found = subprocess.run(["grep", "-c", f'<{tag} class="{kind}"', document], capture_output=True, text=True)
        counts[kind] = int(found.stdout.strip() or 0)
    invisible = subprocess.run(["grep", "-c", 'linestyle="dotted"', document], capture_output=True, text=True)
    print(f"document {os.path.getsize(document) / 1e9:.2f} GB: " +
          ", ".join(f"{kind} {count}" for kind, count in counts.items()) +
          f", invisible {int(invisible.stdout.strip() or 0)}")


if __name__ == "__main__":
    main()
