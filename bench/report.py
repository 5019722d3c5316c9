"""Turns bench/run's raw timings into the markdown report it prints and
keeps under bench/results/. Standard library only.

Raw lines: preset, program, run number (or "failed"), seconds, peak RSS in kB.
"""

import argparse
import datetime
import os
import statistics

NODELOOM = "nodeloom"
VARIANT = "nodeloom 0.6 noshow"


def read_tsv(path):
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n").split("\t") for line in f if line.strip()]


def machine():
    model = "unknown CPU"
    with open("/proc/cpuinfo", encoding="utf-8") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo", encoding="utf-8") as f:
        total_kb = int(next(l for l in f if l.startswith("MemTotal")).split()[1])
    return f"{os.cpu_count()} cores ({model}), {total_kb / 2**20:.0f} GiB RAM"


def collect(raw):
    """{preset: {program: (seconds list, peak kB list, failed, {run: seconds})}}
    in run order."""
    table = {}
    for preset, program, run, seconds, kb in raw:
        entry = table.setdefault(preset, {}).setdefault(program, ([], [], [False], {}))
        if run == "failed":
            entry[2][0] = True
        else:
            entry[0].append(float(seconds))
            entry[1].append(int(kb))
            entry[3][run] = float(seconds)
    return table


def paired(base_runs, runs):
    """The median over the rounds both programs ran of base's time over this
    one's, or None without a common round."""
    common = [r for r in runs if r in base_runs and runs[r] > 0]
    if not common:
        return None
    return statistics.median(base_runs[r] / runs[r] for r in common)


def ratio(a, b):
    return f"{a / b:.2f}" if a and b else "-"


def main():
    parser = argparse.ArgumentParser()
    for option in ("raw", "work", "dims", "command", "runs", "commit", "one-core"):
        parser.add_argument("--" + option, required=True)
    args = parser.parse_args()
    table = collect(read_tsv(args.raw))
    dims = {d[0]: (int(d[1]), int(d[2]), int(d[3])) for d in read_tsv(args.dims)}
    work = read_tsv(args.work)

    print(f"# Nodeloom benchmark, {datetime.datetime.now():%Y-%m-%d %H:%M}\n")
    print(f"- Command: `{args.command}`")
    print(f"- Commit: {args.commit}")
    print(f"- Machine: {machine()}")
    print(f"- Every program ran {args.runs} times"
          f"{f', pinned with `{args.one_core}`' if args.one_core not in ('0', '') else ''}; time is the median wall"
          " time, RSS the largest peak resident set of the runs.")
    print("- nodeloom runs with threshold 0.15, neighbour size 20, show; "
          "`nodeloom 0.6 noshow` with threshold 0.6 and the show flag clear; "
          "the peers with the same settings as nodeloom.")
    print("- Input cells: users x items + users² + items² (the three matrices).")

    per_cell = {}
    for preset, programs in table.items():
        users, items, size = dims[preset]
        cells = users * items + users * users + items * items
        print(f"\n## {preset}: {users:,} users x {items:,} items, {cells:,} input cells, "
              f"{size / 1e6:.0f} MB of text\n")
        print("| program | median s | min s | max s | peak RSS MB | ns per cell "
              "| nodeloom/this time | nodeloom/this RSS | paired nodeloom/this |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
        base = programs.get(NODELOOM)
        base_time = statistics.median(base[0]) if base and base[0] else None
        base_rss = max(base[1]) if base and base[1] else None
        for program, (seconds, kbs, (failed,), runs) in programs.items():
            if not seconds:
                print(f"| {program} | failed | | | | | | | |")
                continue
            median = statistics.median(seconds)
            rss = max(kbs)
            ns = median * 1e9 / cells
            per_cell.setdefault(program, {})[preset] = ns
            note = " (a later run failed)" if failed else ""
            pair = paired(base[3], runs) if base else None
            pairs = f"{pair:.2f}" if pair else "-"
            print(f"| {program}{note} | {median:.3f} | {min(seconds):.3f} | {max(seconds):.3f} "
                  f"| {rss / 1024:.0f} | {ns:.2f} | {ratio(base_time, median)} "
                  f"| {ratio(base_rss, rss)} | {pairs} |")
        variant = programs.get(VARIANT)
        if base_time and variant and variant[0]:
            pair = paired(variant[3], base[3])
            pairs = f"{pair:.2f}" if pair else "-"
            print(f"\n{VARIANT} / nodeloom time: {ratio(statistics.median(variant[0]), base_time)}"
                  f" (paired by round: {pairs})")
        done = [(program, text) for p, program, text in work if p == preset]
        if done:
            print("\nWork done (last run of each program):\n")
            for program, text in done:
                print(f"- {program}: {text}")

    presets = list(table)
    if len(presets) > 1:
        first, last = presets[0], presets[-1]
        print(f"\n## Scaling: ns per input cell\n")
        print("| program | " + " | ".join(presets) + f" | {last}/{first} |")
        print("|---|" + "---:|" * (len(presets) + 1))
        for program, by_preset in per_cell.items():
            cells = [f"{by_preset[p]:.2f}" if p in by_preset else "-" for p in presets]
            change = ratio(by_preset.get(last), by_preset.get(first))
            print(f"| {program} | " + " | ".join(cells) + f" | {change} |")


if __name__ == "__main__":
    main()
