"""Checks bench/report.py on hand-made timings: medians, peak memory,
ratios to nodeloom, time per input cell, failures and the scaling table."""

import os
import subprocess
import sys
import tempfile
import unittest

REPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "report.py")


def write(folder, name, rows):
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as f:
        f.writelines("\t".join(map(str, row)) + "\n" for row in rows)
    return path


def report(raw, dims, work=()):
    with tempfile.TemporaryDirectory() as folder:
        args = [sys.executable, REPORT,
                "--raw", write(folder, "raw.tsv", raw),
                "--dims", write(folder, "dims.tsv", dims),
                "--work", write(folder, "work.tsv", work),
                "--command", "bench/run a b", "--runs", "3", "--commit", "abc", "--one-core", "0"]
        return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def row(text, program):
    return next(line for line in text.splitlines() if line.startswith(f"| {program} "))


class ReportTest(unittest.TestCase):
    # Preset a: 10 users x 20 items, 10*20 + 100 + 400 = 700 cells.
    dims = [("a", 10, 20, 5000), ("b", 20, 40, 9000)]

    def test_rows_give_median_peak_memory_per_cell_and_ratios(self):
        raw = [("a", "floor: fields", 1, 0.5, 1024), ("a", "floor: fields", 2, 0.1, 3072),
               ("a", "floor: fields", 3, 0.3, 2048),
               ("a", "nodeloom", 1, 0.7, 4096), ("a", "nodeloom", 2, 0.7, 4096),
               ("a", "nodeloom", 3, 0.9, 5120)]
        text = report(raw, self.dims[:1])
        self.assertIn("## a: 10 users x 20 items, 700 input cells, 0 MB of text", text)
        # median 0.3, min 0.1, max 0.5, peak 3 MB, 0.3 s / 700 cells, 0.7 / 0.3, 5 MB / 3 MB;
        # paired by round: 0.7 / 0.5, 0.7 / 0.1, 0.9 / 0.3, whose median is 3
        self.assertEqual(row(text, "floor: fields"),
                         "| floor: fields | 0.300 | 0.100 | 0.500 | 3 | 428571.43 | 2.33 | 1.67 | 3.00 |")
        self.assertEqual(row(text, "nodeloom"),
                         "| nodeloom | 0.700 | 0.700 | 0.900 | 5 | 1000000.00 | 1.00 | 1.00 | 1.00 |")

    def test_failures_are_shown_and_other_rows_keep_their_ratios(self):
        raw = [("a", "peer: numpy", "failed", "", ""),
               ("a", "floor: fields", 1, 0.2, 1024), ("a", "floor: fields", "failed", "", "")]
        text = report(raw, self.dims[:1])
        self.assertEqual(row(text, "peer: numpy"), "| peer: numpy | failed | | | | | | | |")
        # No nodeloom row: no ratio can be given.
        self.assertEqual(row(text, "floor: fields (a later run failed)"),
                         "| floor: fields (a later run failed) | 0.200 | 0.200 | 0.200 | 1 "
                         "| 285714.29 | - | - | - |")

    def test_variant_ratio_work_lines_and_scaling(self):
        raw = [("a", "nodeloom", 1, 0.7, 1024), ("a", "nodeloom 0.6 noshow", 1, 0.35, 1024),
               ("a", "nodeloom", 2, 0.8, 1024), ("a", "nodeloom 0.6 noshow", 2, 0.2, 1024),
               ("b", "nodeloom", 1, 5.6, 1024)]
        work = [("a", "nodeloom", "users 10 items 20")]
        text = report(raw, self.dims, work)
        # medians 0.275 / 0.75; by round 0.5 and 0.25
        self.assertIn("nodeloom 0.6 noshow / nodeloom time: 0.37 (paired by round: 0.38)", text)
        self.assertIn("- nodeloom: users 10 items 20", text)
        # b has 800 + 400 + 1600 = 2800 cells: 2000 ns per cell against 1071 at a.
        self.assertIn("| nodeloom | 1071428.57 | 2000000.00 | 1.87 |", text)
        self.assertIn("| nodeloom 0.6 noshow | 392857.14 | - | - |", text)


if __name__ == "__main__":
    unittest.main()
