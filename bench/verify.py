#!/usr/bin/env python3
"""Checks that the generated bench inputs give the outcomes they are meant to,
before anything is timed.

    python3 bench/verify.py CYCLOMAT INPUTDIR [BGOLLY]

- every oscillator alone has its period;
- the soup gives exactly the message of a search that found no period;
- each tiling has its period, and its table of cell periods is the sum of the
  tables of its oscillators taken alone, so no two of them interact;
- every small file has the period of its oscillator;
- with BGOLLY: bgolly's copy of each tiling, stepped as the suite times it,
  goes through the same population range as the program reports.
Prints one line per case and exits non-zero at the first mismatch.
"""

import json
import os
import re
import subprocess
import sys


def run(cyclomat, *args):
    return subprocess.run([cyclomat, *args], capture_output=True, text=True, check=True).stdout


def fail(message):
    sys.exit("verify: " + message)


def period_histogram(report):
    """{period: cell count} from the table at the top of a report."""
    table = report.split("------  -----  ------  ------\n", 1)[-1].split("period=", 1)[0]
    histogram = {}
    for line in table.splitlines():
        fields = line.split()
        histogram[int(fields[0])] = int(fields[1])
    return histogram


def period_line(report):
    match = re.search(r"^period=.*$", report, re.M)
    return match.group(0) if match else "(no period line)"


def check_components(cyclomat, root, components):
    histograms = {}
    for name, info in components.items():
        report = run(cyclomat, os.path.join(root, info["file"]))
        if period_line(report) != "period=%d" % info["period"]:
            fail("%s alone: %s, expected period=%d" % (name, period_line(report), info["period"]))
        histograms[name] = period_histogram(report)
    print("components: %d oscillators, each of its own period (%s)"
          % (len(components), ", ".join("%s %d" % (n, i["period"]) for n, i in components.items())))
    return histograms


def check_tiling(cyclomat, root, name, case, components, histograms):
    image = os.path.join(root, name + "-check.png")
    report = run(cyclomat, os.path.join(root, case["file"]), image)
    period = case["expect_period"]
    largest = max(components[n]["period"] for n in case["components"])
    expected_line = ("period=%d" % period if largest == period
                     else "period=MIXED; LCM: %d, max: %d" % (period, largest))
    if period_line(report) != expected_line:
        fail("%s: %s, expected %s" % (name, period_line(report), expected_line))
    expected = {}
    for component, count in case["components"].items():
        for p, cells in histograms[component].items():
            expected[p] = expected.get(p, 0) + count * cells
    if period_histogram(report) != expected:
        fail("%s: cell periods %s, expected %s" % (name, period_histogram(report), expected))
    with open(image, "rb") as png:
        if png.read(8) != b"\x89PNG\r\n\x1a\n":
            fail("%s: no period map written" % name)
    os.remove(image)
    print("%s: %s; cell periods add up over its %d oscillators" %
          (name, expected_line, sum(case["components"].values())))


def population_range(report):
    match = re.search(r"^pop: min=(\d+), max=(\d+),", report, re.M)
    return (int(match.group(1)), int(match.group(2))) if match else None


def check_bgolly(bgolly, cyclomat, root, name, case):
    """bgolly prints the population of every generation 0 ... N (1,000 on with commas)."""
    output = subprocess.run([bgolly, "-a", "QuickLife", "-m", str(case["golly_generations"]),
                             os.path.join(root, case["golly_file"])],
                            capture_output=True, text=True, check=True).stdout
    populations = [int(m.group(1).replace(",", ""))
                   for m in re.finditer(r"^[\d,]+: ([\d,]+)$", output, re.M)]
    report = run(cyclomat, os.path.join(root, case["file"]))
    expected = population_range(report)
    if len(populations) != case["golly_generations"] + 1 or \
            (min(populations), max(populations)) != expected:
        fail("bgolly %s: %d generations, population range %s, expected %s"
             % (name, len(populations), (min(populations or [0]), max(populations or [0])),
                expected))
    print("bgolly %s: generations 0 ... %d go through the population range %d ... %d, as reported"
          % (name, case["golly_generations"], expected[0], expected[1]))


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit("usage: verify.py CYCLOMAT INPUTDIR [BGOLLY]")
    cyclomat, root = sys.argv[1], sys.argv[2]
    with open(os.path.join(root, "manifest.json")) as source:
        manifest = json.load(source)
    components = manifest["components"]
    cases = manifest["cases"]
    histograms = check_components(cyclomat, root, components)

    soup = cases["soup"]
    output = run(cyclomat, os.path.join(root, soup["file"]))
    if output != soup["expect_output"]:
        fail("soup: %r, expected %r" % (output, soup["expect_output"]))
    print("soup: %s" % output.strip())

    for name in ("tiling", "spaced", "long"):
        check_tiling(cyclomat, root, name, cases[name], components, histograms)

    small = cases["small"]
    for file_name, period in sorted(small["expect_periods"].items()):
        report = run(cyclomat, os.path.join(root, small["directory"], file_name))
        if period_line(report) != "period=%d" % period:
            fail("small/%s: %s, expected period=%d" % (file_name, period_line(report), period))
    print("small: all %d files give their period" % len(small["expect_periods"]))

    if len(sys.argv) == 4:
        for name in ("tiling", "spaced", "long"):
            check_bgolly(sys.argv[3], cyclomat, root, name, cases[name])


if __name__ == "__main__":
    main()
