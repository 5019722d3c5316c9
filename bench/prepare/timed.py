#!/usr/bin/python3
"""Runs one program under GNU time and appends its figures to a log.

  timed.py LOG PRESET NAME [--writes FILE]... [--keep-err FILE] [--mark REGEX]... -- COMMAND...

Appends one JSON line to LOG: the preset and name, the exit status, the
wall time (measured here), user and system seconds and the peak resident
set from `/usr/bin/time -v`, the sizes of the files named by --writes after
the run, and the moment (seconds from the start) at which each text that a
--mark pattern's group matches first reached standard error: by default
nodeloom's numbered phase headings "(N/8)", so that the time of its saving
(from "(8/8)" to the end) can be told; for nodeloom-prepare, "the (users'|
items') lists" tells the time of each side. Standard
output and standard error go to --keep-err's file (or nowhere) as they
come. Exits with the command's status.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time

PHASES = rb"\((\d)/8\)"  # nodeloom's phase headings


def parse_gnu_time(text):
    figures = {}
    for line in text.splitlines():
        key, _, value = line.strip().rpartition(": ")
        if key == "User time (seconds)":
            figures["user"] = float(value)
        elif key == "System time (seconds)":
            figures["system"] = float(value)
        elif key == "Maximum resident set size (kbytes)":
            figures["peak_kb"] = int(value)
    return figures


def main():
    argv = sys.argv[1:]
    if "--" not in argv:
        raise SystemExit("usage: timed.py LOG PRESET NAME [--writes FILE]... [--keep-err FILE] [--mark REGEX]... "
                         "-- COMMAND...")
    split = argv.index("--")
    parser = argparse.ArgumentParser()
    parser.add_argument("log")
    parser.add_argument("preset")
    parser.add_argument("name")
    parser.add_argument("--writes", action="append", default=[])
    parser.add_argument("--keep-err")
    parser.add_argument("--mark", action="append", default=[])
    args = parser.parse_args(argv[:split])
    command = argv[split + 1:]
    marks = [re.compile(pattern.encode()) for pattern in args.mark or [PHASES.decode()]]

    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        keep = open(args.keep_err, "wb") if args.keep_err else open(os.devnull, "wb")
        start = time.perf_counter()
        process = subprocess.Popen(["/usr/bin/time", "-v", "-o", report.name] + command,
                                   stdout=keep, stderr=subprocess.PIPE)
        phases = {}
        tail = b""
        while True:
            chunk = process.stderr.read1(65536)
            if not chunk:
                break
            keep.write(chunk)
            for mark in marks:
                for match in mark.finditer(tail + chunk):
                    phases.setdefault(match.group(1).decode(), round(time.perf_counter() - start, 3))
            tail = chunk[-64:]
        status = process.wait()
        wall = time.perf_counter() - start
        keep.close()
        figures = parse_gnu_time(open(report.name).read())
    entry = {"preset": args.preset, "name": args.name, "status": status, "wall": round(wall, 3)}
    entry.update(figures)
    entry["writes"] = {os.path.basename(f): os.path.getsize(f) for f in args.writes if os.path.exists(f)}
    if phases:
        entry["marks"] = phases
    with open(args.log, "a") as log:
        log.write(json.dumps(entry) + "\n")
    return status


if __name__ == "__main__":
    sys.exit(main())
