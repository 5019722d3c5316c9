#!/usr/bin/python3
"""The report of bench/prepare/neighbours and bench/chain from their logs.

  report_neighbours.py LOG CORES

LOG holds one JSON line per timed run (bench/prepare/timed.py), per
preset summary (nodeloom-gen-ratings' line) and per agreement check.
Prints, as Markdown: each program's median and least wall time, its CPU
time, peak memory and the bytes it wrote; the peer's time over ours; the
time of each co-rating accumulation (the generator's counts of both sides)
and its growth from the first preset to the last; nodeloom's saving time
(from its "(8/8)" heading to its end) and nodeloom-prepare's two sides
(from its first line on each side's lists); and the agreement checks'
lines.
"""
import collections
import json
import re
import statistics
import sys

WORK = re.compile(r"users' side ([0-9.e+]+), items' side ([0-9.e+]+)")


def main():
    log, cores = sys.argv[1], int(sys.argv[2])
    runs = collections.defaultdict(list)
    work, notes = {}, collections.defaultdict(list)
    presets = []
    for line in open(log):
        entry = json.loads(line)
        preset = entry["preset"]
        if preset not in presets:
            presets.append(preset)
        if entry["name"] == "summary":
            found = WORK.search(entry["text"])
            if found:
                work[preset] = float(found.group(1)) + float(found.group(2))
        elif "text" in entry:
            notes[preset].append((entry["name"], entry["text"].rstrip("\n")))
        else:
            runs[(preset, entry["name"])].append(entry)

    print("| preset | program | runs | median s | least s | CPU s | peak MB | written MB |")
    print("|---|---|---:|---:|---:|---:|---:|---:|")
    names = list(dict.fromkeys(name for _, name in runs))
    for preset in presets:
        for name in names:
            done = runs.get((preset, name))
            if not done:
                continue
            walls = [e["wall"] for e in done]
            cpu = statistics.median(e.get("user", 0) + e.get("system", 0) for e in done)
            peak = max(e.get("peak_kb", 0) for e in done) / 1024
            written = sum(done[-1]["writes"].values()) / 1e6
            failed = sum(1 for e in done if e["status"] != 0)
            print("| %s | %s | %d%s | %.2f | %.2f | %.1f | %.0f | %.0f |" % (
                preset, name, len(done), " (%d failed)" % failed if failed else "", statistics.median(walls),
                min(walls), cpu, peak, written))
    print()

    def median_wall(preset, name):
        done = runs.get((preset, name))
        return statistics.median(e["wall"] for e in done) if done else None

    ours_name = next((n for n in names if n.startswith("nodeloom-prepare --neighbours")), None)
    per_work = {}
    for preset in presets:
        ours = median_wall(preset, ours_name) if ours_name else None
        peer = median_wall(preset, "scipy peer")
        parts = []
        if ours and peer:
            parts.append("scipy peer / nodeloom-prepare = %.1f" % (peer / ours))
        if ours and preset in work:
            cpu = statistics.median(e.get("user", 0) + e.get("system", 0) for e in runs[(preset, ours_name)])
            per_work[preset] = ours / work[preset]
            parts.append("%.3g co-rating accumulations, %.3f ns each (wall), %.2f ns of CPU each, %d cores" % (
                work[preset], 1e9 * ours / work[preset], 1e9 * cpu / work[preset], cores))
        for name in names:
            done = runs.get((preset, name), [])
            marks = [e.get("marks", {}) for e in done]
            if name.startswith("nodeloom ") and done and all("8" in m for m in marks):
                parts.append("%s saving: %.2f s of %.2f s" % (
                    name, statistics.median(e["wall"] - m["8"] for e, m in zip(done, marks)),
                    statistics.median(e["wall"] for e in done)))
            if name.startswith("nodeloom-prepare") and done and all("users'" in m and "items'" in m for m in marks):
                parts.append("%s: users' side %.2f s, items' side %.2f s (to its end)" % (
                    name, statistics.median(m["items'"] - m["users'"] for m in marks),
                    statistics.median(e["wall"] - m["items'"] for e, m in zip(done, marks))))
        if parts:
            print("- %s: %s" % (preset, "; ".join(parts)))
        for name, text in notes.get(preset, []):
            print("- %s, %s:" % (preset, name))
            for line in text.splitlines():
                print("    " + line)
    known = [p for p in presets if p in per_work]
    if len(known) >= 2:
        first, last = known[0], known[-1]
        print("- time per accumulation, %s to %s: %.2f times" % (first, last, per_work[last] / per_work[first]))


if __name__ == "__main__":
    main()
