#!/usr/bin/env python3
"""The table of bench/threads.sh: times the program as it ships, the copy
that takes threads and the shipped program confined to one core
(`taskset -c 0`), in turn, on each input, and checks their reports:

    python3 bench/threads_table.py RUNS SHIPPED THREADED INPUT...

Each round runs the three commands once each, one after another, so that a
change in the machine's load falls on all three alike; a ratio is taken
round by round and its median printed. CPU time is the user and system time
of the finished process (all its threads). Fails when two reports differ.
"""

import os
import statistics
import subprocess
import sys
import time

COMMANDS = ("shipped", "threads", "one core")


def grid_cells(path):
    """The grid of a run-length file: its measured size plus 20 cells a side."""
    with open(path) as source:
        for line in source:
            if line.startswith("x"):
                fields = dict(part.split("=") for part in line.replace(" ", "").split(",")[:2])
                return (int(fields["x"]) + 40) * (int(fields["y"]) + 40)
    return 0


def timed(argv):
    """(wall seconds, CPU seconds) of one run, its output thrown away."""
    start = time.perf_counter()
    process = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit("threads_table: %s ended with status %d" % (" ".join(argv), status))
    return wall, usage.ru_utime + usage.ru_stime


def main():
    runs, shipped, threaded = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    inputs = sys.argv[4:]
    header = ("field", "grid cells", "shipped", "threads", "one core", "threads/one: wall", "cpu",
              "shipped/one: wall", "cpu", "reports")
    rows = [header]
    all_equal = True
    for path in inputs:
        argvs = {"shipped": [shipped, path], "threads": [threaded, path],
                 "one core": ["taskset", "-c", "0", shipped, path]}
        reports = {name: subprocess.run(argv, capture_output=True, text=True, check=True).stdout
                   for name, argv in argvs.items()}
        equal = len(set(reports.values())) == 1
        all_equal = all_equal and equal
        samples = {name: [] for name in COMMANDS}
        for _ in range(runs):
            for name in COMMANDS:
                samples[name].append(timed(argvs[name]))

        def figure(name):
            return "%.3f / %.3f s" % (statistics.median(w for w, _ in samples[name]),
                                      statistics.median(c for _, c in samples[name]))

        def ratio(name, which):
            return "%.2f" % statistics.median(a[which] / b[which]
                                              for a, b in zip(samples[name], samples["one core"]))

        rows.append((os.path.splitext(os.path.basename(path))[0], str(grid_cells(path)),
                     figure("shipped"), figure("threads"), figure("one core"),
                     ratio("threads", 0), ratio("threads", 1), ratio("shipped", 0), ratio("shipped", 1),
                     "same" if equal else "DIFFER"))
        print("timed %s" % rows[-1][0], file=sys.stderr)
    widths = [max(len(row[c]) for row in rows) for c in range(len(header))]
    for row in rows:
        print("  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip())
    print("times: median wall / median CPU (user + system) of %d runs; ratios: medians of the"
          " rounds' ratios; one core: the shipped program under taskset -c 0" % runs)
    print("target: the shipped program no slower than one core and at most 1.1 times its CPU")
    if not all_equal:
        sys.exit("threads_table: reports differ")


if __name__ == "__main__":
    main()
