#!/usr/bin/env python3
"""The closing table of the bench suite, from the files that bench/run.sh left:

    python3 bench/summary.py MANIFEST RESULTS_DIR

One row per case: the program's median wall time, peak memory and page
faults, the memory its data must take (the cycle's planes and the grid
buffers) and how far the peak exceeds it beyond the baseline of any run,
bgolly's median for merely stepping the same field, the time per generation
of the packed step alone, the speed-up of the program's period search over
the reference forms, and the case's target.
"""

import json
import os
import sys

MB = 1024.0 * 1024.0


def median(results, key):
    path = os.path.join(results, key + ".json")
    if not os.path.exists(path):
        return None
    with open(path) as source:
        return json.load(source)["results"][0]["median"]


def max_rss_mb(results, key):
    with open(os.path.join(results, key + ".rss")) as source:
        return int(source.read().split()[-1]) / 1024.0


def faults(results, key):
    with open(os.path.join(results, key + ".faults")) as source:
        return int(source.read().split()[-1])


def forms_lines(results, operation):
    """The fields of each line of the forms benchmark's table for an operation."""
    path = os.path.join(results, "forms.txt")
    if not os.path.exists(path):
        return []
    words = operation.split()
    return [fields for fields in (line.split() for line in open(path))
            if fields[1:1 + len(words)] == words]


def step_times(results):
    """{case: time per generation of the packed step} from the forms benchmark:
    the AVX2 kernel's, or the portable one's where there is no AVX2."""
    times = {}
    for fields in forms_lines(results, "packed step"):
        values = [fields[i] + " " + fields[i + 1] for i in (5, 7) if fields[i + 1] in ("us", "ms", "s")]
        times[fields[0]] = values[-1]
    return times


def search_speedups(results):
    """{case: speed-up of the period search} from the forms benchmark's table."""
    return {fields[0]: next(f for f in fields if f.endswith("x"))
            for fields in forms_lines(results, "period search")}


SCALE = {"us": 1e-6, "ms": 1e-3, "s": 1.0}


def map_search_times(results):
    """{"whole": ..., "threads": ...}: the seconds of the B3/S2-i34q search from the forms benchmark."""
    return {fields[3]: float(fields[5]) * SCALE[fields[6]] for fields in forms_lines(results, "map search")}


def census_run_time(results):
    """The seconds of the census's whole run of the B3/S2-i34q field, or None."""
    lines = forms_lines(results, "census run")
    return float(lines[0][5]) * SCALE[lines[0][6]] if lines else None


def data_mb(case):
    """The bytes per cell that a run must touch: the cycle's planes (eight
    generations a byte) and the cell periods (2 bytes) once a period is found,
    else the search's one plane; the neighbour sums (1 byte) either way."""
    period = case["period"]
    per_cell = (period + 7) // 8 + 2 + 1 if period > 0 else 1 + 1
    return case["grid"] ** 2 * per_cell / MB


def seconds(value):
    return "-" if value is None else ("%.3f s" % value)


def main():
    manifest_path, results = sys.argv[1], sys.argv[2]
    with open(manifest_path) as source:
        cases = json.load(source)["cases"]
    speedups = search_speedups(results)
    steps = step_times(results)
    baseline = max_rss_mb(results, "baseline")
    header = ("case", "cyclomat", "max RSS", "faults", "data", "over data", "bgolly", "cyclomat/bgolly",
              "step/gen", "search speed-up", "target", "time met", "memory met")
    rows = [header]
    for name in ("soup", "tiling", "spaced", "long", "small"):
        ours = median(results, name + ".cyclomat")
        theirs = median(results, name + ".bgolly")
        rss = max_rss_mb(results, name + ".cyclomat")
        ratio = "%.2f" % (ours / theirs) if theirs else "-"
        data = data_mb(cases[name]) if "grid" in cases[name] else None
        # What the run holds beyond its data and the baseline of every run.
        over = None if data is None else (rss - baseline) / data - 1.0
        memory_met = "-" if over is None else ("yes" if over <= 0.05 else "no")
        if name == "soup":
            target, met = "<= 0.25 x bgolly", ours <= 0.25 * theirs
        elif name in ("tiling", "spaced"):
            target, met = "<= 0.5 x bgolly", ours <= 0.5 * theirs
        elif name == "long":
            target, met = "<= 0.075 s, <= 0.4 x bgolly", ours <= 0.075 and ours <= 0.4 * theirs
        else:
            target, met = "<= 2 s", ours <= 2.0
        rows.append((name, seconds(ours), "%.1f MB" % rss, str(faults(results, name + ".cyclomat")),
                     "-" if data is None else "%.1f MB" % data,
                     "-" if over is None else "%+.1f%%" % (over * 100.0), seconds(theirs), ratio,
                     steps.get(name, "-"), speedups.get(name, "-"), target, "yes" if met else "no", memory_met))
    widths = [max(len(str(row[c])) for row in rows) for c in range(len(header))]
    for row in rows:
        print("  ".join(str(cell).ljust(width) for cell, width in zip(row, widths)).rstrip())
    small = median(results, "small.cyclomat")
    count = len(cases["small"]["expect_periods"])
    print("small: %d runs, %.2f ms per run" % (count, small / count * 1000.0))
    if "dense" in steps:
        print("packed step alone on a dense 2040 x 2040 field: %s per generation (target: at most 100 us)"
              % steps["dense"])
    searches = map_search_times(results)
    if searches and os.path.exists(os.path.join(results, "tlife.bgolly.json")):
        golly = median(results, "tlife.bgolly")
        print("B3/S2-i34q as a map, dense 2040 x 2040 field, the search (1200 steps, no period): %.3f s on one"
              " thread, %.3f s with threads; bgolly 1200 generations %.3f s (%.2f and %.2f of it)"
              % (searches["whole"], searches["threads"], golly, searches["whole"] / golly,
                 searches["threads"] / golly))
        census = census_run_time(results)
        if census is not None:
            print("B3/S2-i34q through the census, the whole analysis of the text in memory: %.3f s, %.2f of bgolly"
                  " (target: at most 0.5, %s)" % (census, census / golly, "met" if census <= 0.5 * golly else "not met"))
    tiling_rss = max_rss_mb(results, "tiling.cyclomat")
    tiling_faults = faults(results, "tiling.cyclomat")
    print("tiling: peak memory %.1f MB (target: at most 73.5 MB, %s), %d page faults (target: under 200, %s)"
          % (tiling_rss, "met" if tiling_rss <= 73.5 else "not met", tiling_faults,
             "met" if tiling_faults < 200 else "not met"))
    print("faults: minor page faults of one run (baseline %d); step/gen: the packed step alone"
          % faults(results, "baseline"))
    print("data: the cycle's planes, cell periods and neighbour sums (the soup: one plane and"
          " the sums)")
    print("over data: (max RSS - baseline %.1f MB) / data - 1; the target is at most +5%%"
          % baseline)


if __name__ == "__main__":
    main()
