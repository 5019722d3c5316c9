#!/usr/bin/env python3
"""Kills nodeloom and nodeloom-export at random moments while they save.

    bench/kill_while_saving.py [--build DIR] [--moments N] [--seed N] [--preset NAME]
                               [--signals INT,TERM,KILL]

Each moment runs one of the two programs (alternately) over outputs that hold
an earlier version, waits until the program announces its saving (the
"(8/8) Saving" heading of nodeloom, the "writing" line of nodeloom-export),
then sleeps a random time up to a little more than a whole save lasts and
sends SIGINT, SIGTERM or SIGKILL (in turn; --signals names others). Afterwards the folder must hold
no file but the inputs and the outputs, and every output must be byte for
byte either its earlier version or the new one; the program must have ended
by the signal or, when the signal came after it finished, with status 0.

The inputs are the bench preset (small by default), generated into
bench/data/PRESET by nodeloom-gen when missing. Prints one line per failed
moment and a summary; exit status 0 when no moment failed, 1 otherwise.
"""

import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NEW_THRESHOLD = "0.3"      # the run being killed
EARLIER_THRESHOLD = "0.6"  # the run whose outputs are there before


def run_to_end(command, cwd):
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def read(path):
    with open(path, "rb") as stream:
        return stream.read()


class Program:
    """One program, its folder, its outputs in both versions and its marker."""

    def __init__(self, name, folder, command, outputs, marker):
        self.name = name
        self.folder = folder
        self.command = command
        self.outputs = outputs
        self.marker = marker
        self.earlier = {}
        self.new = {}
        self.inputs = set()
        self.save_seconds = 0.0

    def restore_earlier(self):
        for output, bytes_ in self.earlier.items():
            with open(os.path.join(self.folder, output), "wb") as stream:
                stream.write(bytes_)

    def start(self):
        return subprocess.Popen(self.command, cwd=self.folder, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)

    def wait_for_marker(self, process):
        """Reads standard error until the saving starts; False if it never does."""
        seen = b""
        while self.marker not in seen:
            block = process.stderr.read1(65536)
            if not block:
                return False
            seen += block
        return True


def measure_save(program, rounds=3):
    """The median time from the marker to the end of an unkilled run."""
    times = []
    for _ in range(rounds):
        program.restore_earlier()
        process = program.start()
        if not program.wait_for_marker(process):
            raise SystemExit(f"{program.name}: no saving marker in its output")
        started = time.monotonic()
        process.stderr.read()
        process.wait()
        times.append(time.monotonic() - started)
    return sorted(times)[len(times) // 2]


def check_folder(program):
    """What is wrong with the folder after a moment, or None."""
    problems = []
    expected = program.inputs | set(program.outputs)
    for entry in sorted(os.listdir(program.folder)):
        if entry not in expected:
            problems.append(f"left behind: {entry}")
    for output in program.outputs:
        path = os.path.join(program.folder, output)
        if not os.path.exists(path):
            problems.append(f"missing: {output}")
            continue
        bytes_ = read(path)
        if bytes_ != program.earlier[output] and bytes_ != program.new[output]:
            problems.append(f"{output} is neither version ({len(bytes_)} bytes)")
    return "; ".join(problems) or None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(TOP, "build"))
    parser.add_argument("--moments", type=int, default=200)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--preset", default="small")
    parser.add_argument("--signals", default="INT,TERM,KILL",
                        help="the signals sent in turn, by name without SIG")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    signals = [signal.Signals["SIG" + name] for name in args.signals.split(",")]
    nodeloom = os.path.join(build, "nodeloom")
    export = os.path.join(build, "nodeloom-export")
    data = os.path.join(TOP, "bench", "data", args.preset)
    if not os.path.isdir(data):
        run_to_end([os.path.join(build, "nodeloom-gen"), args.preset, data, "--seed", "1"], TOP)
    inputs = ["ratings.csv", "userssims.csv", "itemssims.csv"]

    work = tempfile.mkdtemp(prefix="nodeloom-kill-")
    try:
        programs = []
        # nodeloom, over the outputs of a run with another threshold.
        folder = os.path.join(work, "nodeloom")
        os.mkdir(folder)
        for name in inputs:
            shutil.copy(os.path.join(data, name), folder)
        outputs = ["ratings.xml", "ratings.html", "ratings.prop"]
        main_program = Program("nodeloom", folder, [nodeloom, *inputs, NEW_THRESHOLD, "0", "show"],
                               outputs, b"(8/8) Saving")
        run_to_end([nodeloom, *inputs, EARLIER_THRESHOLD, "0", "show"], folder)
        main_program.earlier = {name: read(os.path.join(folder, name)) for name in outputs}
        earlier_document = main_program.earlier["ratings.xml"]
        run_to_end(main_program.command, folder)
        main_program.new = {name: read(os.path.join(folder, name)) for name in outputs}
        main_program.inputs = set(inputs)
        programs.append(main_program)

        # nodeloom-export, writing GraphML over the export of the earlier document.
        folder = os.path.join(work, "export")
        os.mkdir(folder)
        with open(os.path.join(folder, "ratings.xml"), "wb") as stream:
            stream.write(earlier_document)
        run_to_end([export, "--to", "graphml", "ratings.xml"], folder)
        earlier_export = read(os.path.join(folder, "ratings.graphml"))
        with open(os.path.join(folder, "ratings.xml"), "wb") as stream:
            stream.write(main_program.new["ratings.xml"])
        export_program = Program("nodeloom-export", folder, [export, "--to", "graphml", "ratings.xml"],
                                 ["ratings.graphml"], b"writing ")
        run_to_end(export_program.command, folder)
        export_program.earlier = {"ratings.graphml": earlier_export}
        export_program.new = {"ratings.graphml": read(os.path.join(folder, "ratings.graphml"))}
        export_program.inputs = {"ratings.xml"}
        programs.append(export_program)

        for program in programs:
            program.save_seconds = measure_save(program)
            print(f"{program.name}: saving takes {program.save_seconds * 1000:.1f} ms", file=sys.stderr)

        chance = random.Random(args.seed)
        failures = 0
        killed = {program.name: 0 for program in programs}
        finished = {program.name: 0 for program in programs}
        new_version = {program.name: 0 for program in programs}
        for moment in range(args.moments):
            program = programs[moment % len(programs)]
            sent = signals[(moment // len(programs)) % len(signals)]
            program.restore_earlier()
            process = program.start()
            if not program.wait_for_marker(process):
                failures += 1
                print(f"moment {moment}: {program.name} ended before saving", file=sys.stdout)
                process.wait()
                continue
            delay = chance.uniform(0.0, program.save_seconds * 1.1)
            time.sleep(delay)
            process.send_signal(sent)
            process.stderr.read()
            status = process.wait()
            problem = check_folder(program)
            if status == -sent:
                killed[program.name] += 1
            elif status == 0:
                finished[program.name] += 1
            else:
                problem = (problem + "; " if problem else "") + f"status {status}"
            first_output = program.outputs[0]
            if read(os.path.join(program.folder, first_output)) == program.new[first_output]:
                new_version[program.name] += 1
            for entry in os.listdir(program.folder):
                if entry not in program.inputs and entry not in program.outputs:
                    os.remove(os.path.join(program.folder, entry))  # judge each moment alone
            if problem:
                failures += 1
                print(f"moment {moment}: {program.name}, {sent.name} after {delay * 1000:.2f} ms: {problem}")

        for program in programs:
            print(f"{program.name}: {killed[program.name]} killed while saving, "
                  f"{finished[program.name]} finished before the signal; "
                  f"{new_version[program.name]} left the new {program.outputs[0]}")
        print(f"{args.moments} moments, {failures} failed")
        return 1 if failures else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
