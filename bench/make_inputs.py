#!/usr/bin/env python3
"""Benchmark inputs: writes the pattern files of the bench cases, from fixed
seeds, into a scratch directory, with a manifest of what each should give.

    python3 bench/make_inputs.py OUTDIR
    python3 bench/make_inputs.py --threshold-fields OUTDIR   the threads' table

Every file stays within the program's 524288-byte limit and its lines stay far
below the 499-character line limit: run-length data is wrapped at 70
characters, and a run count is never separated from its tag, since the
program's reader starts every line with a count of 1.
"""

import json
import os
import random
import re
import sys

MAX_FILE_SIZE = 524288
WRAP = 70
FIELD = 2000          # side of the soup and tiling fields
LONG_FIELD = 1000     # side of the long-period field
MARGIN = 20           # the program's empty cells around a pattern
SOUP_SEED = 20261222
SMALL_COUNT = 1000

# Well-known oscillators in their usual phase, '.' dead and 'O' alive. Each
# period is checked by the suite (verify.py runs the program on each alone).
OSCILLATORS = {
    "block": (1, ["OO",
                  "OO"]),
    "blinker": (2, ["OOO"]),
    "toad": (2, [".OOO",
                 "OOO."]),
    "beacon": (2, ["OO..",
                   "OO..",
                   "..OO",
                   "..OO"]),
    "pulsar": (3, ["..OOO...OOO..",
                   ".............",
                   "O....O.O....O",
                   "O....O.O....O",
                   "O....O.O....O",
                   "..OOO...OOO..",
                   ".............",
                   "..OOO...OOO..",
                   "O....O.O....O",
                   "O....O.O....O",
                   "O....O.O....O",
                   ".............",
                   "..OOO...OOO.."]),
    "octagon2": (5, ["...OO...",
                     "..O..O..",
                     ".O....O.",
                     "O......O",
                     "O......O",
                     ".O....O.",
                     "..O..O..",
                     "...OO..."]),
    "figure8": (8, ["OOO...",
                    "OOO...",
                    "OOO...",
                    "...OOO",
                    "...OOO",
                    "...OOO"]),
    "galaxy": (8, ["OO.OOOOOO",
                   "OO.OOOOOO",
                   "OO.......",
                   "OO.....OO",
                   "OO.....OO",
                   "OO.....OO",
                   ".......OO",
                   "OOOOOO.OO",
                   "OOOOOO.OO"]),
    "tumbler": (14, [".O.....O.",
                     "O.O...O.O",
                     "O..O.O..O",
                     "..O...O..",
                     "..OO.OO.."]),
    "pentadecathlon": (15, ["..O....O..",
                            "OO.OOOO.OO",
                            "..O....O.."]),
    "p16": (16, [".......OO....",
                 ".......O.O...",
                 "..O....O.OO..",
                 ".OO.....O....",
                 "O..O.........",
                 "OOO..........",
                 ".............",
                 "..........OOO",
                 ".........O..O",
                 "....O.....OO.",
                 "..OO.O....O..",
                 "...O.O.......",
                 "....OO......."]),
    # Twin bees shuttle with a hassled end (DRH-oscillators.rle object 5).
    "p46": (46, ["........................O....",
                 "...........O..........OOOOO..",
                 "OO........OO.........OO.O..O.",
                 "OO.......OO.........O.......O",
                 "..........OO..OO.....OO.O..O.",
                 "......................OOOOO..",
                 "........................O....",
                 ".............................",
                 "..........OO..OO.............",
                 "OO.......OO................OO",
                 "OO........OO...............OO",
                 "...........O................."]),
    "queenbee": (30, [".........O............",
                      ".......O.O............",
                      "......O.O.............",
                      "OO...O..O...........OO",
                      "OO....O.O...........OO",
                      ".......O.O............",
                      ".........O............"]),
}

PLAIN_RULE = "B3/S23"
LONG_KINDS = ["queenbee", "p46", "p46", "queenbee"]
LONG_PITCH = 32       # the p46 spans 32 x 13 over its cycle
# Sides of the fields of the threads' table (bench/threads.sh): the long
# case's tiling on grids from just below a million cells to the largest.
THRESHOLD_SIDES = [900, 960, 984, 1000, 1100, 1400, 2000]
SPACED_PITCH = 40     # the spaced tiling's tiles: bgolly steps it about 3 x faster


def golly_rule(side):
    """bgolly's bounded plane of the program's grid size for a side x side field."""
    return "B3/S23:P%d,%d" % (side + 2 * MARGIN, side + 2 * MARGIN)


def golly_position(side):
    """The field's place on that plane: MARGIN cells in from its top-left
    corner, as in the program's grid (the plane is centred on 0, 0)."""
    return "#CXRLE Pos=%d,%d" % (-(side // 2), -(side // 2))


def live_runs(row):
    """(start, length) of every run of 'O' in a picture row."""
    return [(m.start(), m.end() - m.start()) for m in re.finditer("O+", row)]


def rle_tokens(rows):
    """Run-length tokens ("3o", "b", "2$", ...) of a pattern given as
    {row: [(column, length), ...]} with the runs of each row in order."""
    tokens = []
    previous_row = None
    for r in sorted(rows):
        if previous_row is not None:
            gap = r - previous_row
            tokens.append(("%d$" % gap) if gap > 1 else "$")
        column = 0
        for start, length in rows[r]:
            if start > column:
                tokens.append(run_token(start - column, "b"))
            tokens.append(run_token(length, "o"))
            column = start + length
        previous_row = r
    tokens.append("!")
    return tokens


def run_token(count, tag):
    return tag if count == 1 else "%d%s" % (count, tag)


def wrap_tokens(tokens):
    """Lines of at most WRAP characters, never cutting a token."""
    lines = []
    line = ""
    for token in tokens:
        if len(line) + len(token) > WRAP:
            lines.append(line)
            line = ""
        line += token
    lines.append(line)
    return lines


def rle_text(rows, width, height, rule, position=None):
    header = "x = %d, y = %d, rule = %s" % (width, height, rule)
    lines = ([position] if position else []) + [header] + wrap_tokens(rle_tokens(rows))
    return "\n".join(lines) + "\n"


def both_texts(rows, width, height):
    """The program's copy (plain rule) and bgolly's copy (bounded plane) of a
    square field."""
    return (rle_text(rows, width, height, PLAIN_RULE),
            rle_text(rows, width, height, golly_rule(width), golly_position(width)))


def write_checked(path, text):
    size = len(text.encode())
    longest = max(len(line) for line in text.split("\n"))
    if size > MAX_FILE_SIZE or longest > 100:
        sys.exit("%s: %d bytes, longest line %d characters" % (path, size, longest))
    with open(path, "w") as out:
        out.write(text)
    return size


def add_oscillator(rows, name, top, left):
    for dy, line in enumerate(OSCILLATORS[name][1]):
        for start, length in live_runs(line):
            rows.setdefault(top + dy, []).append((left + start, length))


def corner_blocks(side):
    """Four blocks that fix the measured size of a field at side x side."""
    rows = {}
    for top in (0, side - 2):
        for left in (0, side - 2):
            add_oscillator(rows, "block", top, left)
    return rows


def sort_runs(rows):
    for r in rows:
        rows[r].sort()
    return rows


# --- case 1: soup ------------------------------------------------------------

def soup_rows(n):
    """Corner blocks and an n x n soup of density 1/2 in the middle of the field."""
    rng = random.Random(SOUP_SEED)
    rows = corner_blocks(FIELD)
    offset = (FIELD - n) // 2
    for r in range(n):
        bits = format(rng.getrandbits(n), "0%db" % n)
        runs = [(offset + m.start(), m.end() - m.start()) for m in re.finditer("1+", bits)]
        if runs:
            rows.setdefault(offset + r, []).extend(runs)
    return sort_runs(rows)


def make_soup(outdir):
    """The largest square soup whose bgolly copy (the longer one) fits the limit."""
    low, high = 100, FIELD - 10
    while low < high:
        n = (low + high + 1) // 2
        _, golly = both_texts(soup_rows(n), FIELD, FIELD)
        if len(golly.encode()) <= MAX_FILE_SIZE:
            low = n
        else:
            high = n - 1
    plain, golly = both_texts(soup_rows(low), FIELD, FIELD)
    size = write_checked(os.path.join(outdir, "soup.rle"), plain)
    write_checked(os.path.join(outdir, "soup-golly.rle"), golly)
    return {
        "file": "soup.rle",
        "golly_file": "soup-golly.rle",
        "golly_generations": 1200,
        "description": "%d x %d field, %d x %d soup of density 1/2 (seed %d), %d bytes"
                       % (FIELD, FIELD, low, low, SOUP_SEED, size),
        "expect_output": "Cannot determine period (maximum: 1200).\n",
        "grid": FIELD + 2 * MARGIN,
        "period": 0,
    }


# --- cases 2 and 3: tilings of oscillators -----------------------------------

def tiling_rows(side, pitch, names):
    """Corner blocks and a square tiling of the field with one oscillator per
    pitch x pitch tile, each centred in its tile; the kinds alternate so that
    every 2 x 2 group of tiles holds names[0 ... 3]. Returns rows and counts."""
    rows = corner_blocks(side)
    counts = {"block": 4}
    tiles = (side - 4) // pitch
    origin = (side - tiles * pitch) // 2
    for ty in range(tiles):
        for tx in range(tiles):
            name = names[(ty % 2) * 2 + tx % 2]
            cells = OSCILLATORS[name][1]
            top = origin + ty * pitch + (pitch - len(cells)) // 2
            left = origin + tx * pitch + (pitch - len(cells[0])) // 2
            add_oscillator(rows, name, top, left)
            counts[name] = counts.get(name, 0) + 1
    return sort_runs(rows), counts


def make_tiling(outdir, stem, side, names, min_pitch, expect_period, golly_generations):
    """The densest tiling (smallest pitch from min_pitch up) that fits the limit;
    bgolly's copy is stepped golly_generations (2 P) in the suite."""
    pitch = min_pitch
    while True:
        rows, counts = tiling_rows(side, pitch, names)
        plain, golly = both_texts(rows, side, side)
        if len(golly.encode()) <= MAX_FILE_SIZE:
            break
        pitch += 1
    size = write_checked(os.path.join(outdir, stem + ".rle"), plain)
    case = {
        "file": stem + ".rle",
        "description": "%d x %d field, one oscillator per %d x %d tile (%s), %d bytes"
                       % (side, side, pitch, pitch, ", ".join(
                           "%d %s" % (counts[n], n) for n in dict.fromkeys(names)), size),
        "expect_period": expect_period,
        "components": counts,
        "grid": side + 2 * MARGIN,
        "period": expect_period,
    }
    if golly_generations:
        write_checked(os.path.join(outdir, stem + "-golly.rle"), golly)
        case["golly_file"] = stem + "-golly.rle"
        case["golly_generations"] = golly_generations
    return case


# --- case 4: many small oscillators ------------------------------------------

def orientations(cells):
    """The eight rotations and reflections of a picture."""
    result = []
    current = cells
    for _ in range(4):
        result.append(current)
        result.append([line[::-1] for line in current])
        current = ["".join(line[c] for line in reversed(current)) for c in range(len(current[0]))]
    return result


def picture_text(name, cells):
    return "#N %s\n" % name + "\n".join(line.replace("O", "*") for line in cells) + "\n"


def small_rle_text(name, cells):
    rows = sort_runs({r: live_runs(line) for r, line in enumerate(cells) if "O" in line})
    return "#N %s\n" % name + rle_text(rows, len(cells[0]), len(cells), PLAIN_RULE)


def make_small(outdir):
    """SMALL_COUNT files, each one oscillator: every kind but the block, in
    turn, in each of its orientations, in both notations."""
    directory = os.path.join(outdir, "small")
    os.makedirs(directory, exist_ok=True)
    names = [n for n in OSCILLATORS if n != "block"]
    expected = {}
    for i in range(SMALL_COUNT):
        name = names[i % len(names)]
        period, cells = OSCILLATORS[name]
        turned = orientations(cells)[(i // len(names)) % 8]
        picture = (i // (len(names) * 8)) % 2 == 1
        file_name = "%04d-%s.%s" % (i, name, "cells" if picture else "rle")
        text = picture_text(name, turned) if picture else small_rle_text(name, turned)
        write_checked(os.path.join(directory, file_name), text)
        expected[file_name] = period
    return {
        "directory": "small",
        "description": "%d files, %d kinds of oscillator in 8 orientations and 2 notations"
                       % (SMALL_COUNT, len(names)),
        "expect_periods": expected,
    }


def make_components(outdir):
    """Each oscillator alone, for checking periods and non-interaction."""
    directory = os.path.join(outdir, "components")
    os.makedirs(directory, exist_ok=True)
    listing = {}
    for name, (period, cells) in OSCILLATORS.items():
        write_checked(os.path.join(directory, name + ".rle"), small_rle_text(name, cells))
        listing[name] = {"file": "components/%s.rle" % name, "period": period}
    return listing


def make_threshold_fields(outdir):
    """The long case's tiling at each side of THRESHOLD_SIDES, as field-SIDE.rle."""
    os.makedirs(outdir, exist_ok=True)
    for side in THRESHOLD_SIDES:
        rows, counts = tiling_rows(side, LONG_PITCH, LONG_KINDS)
        name = "field-%d.rle" % side
        write_checked(os.path.join(outdir, name), rle_text(rows, side, side, PLAIN_RULE))
        print("%s: grid of %d cells, %d oscillators"
              % (name, (side + 2 * MARGIN) ** 2, sum(counts.values()) - counts["block"]))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--threshold-fields":
        make_threshold_fields(sys.argv[2])
        return
    if len(sys.argv) != 2:
        sys.exit("usage: make_inputs.py OUTDIR | --threshold-fields OUTDIR")
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    manifest = {
        "components": make_components(outdir),
        "cases": {
            "soup": make_soup(outdir),
            # P = lcm(2, 3, 8, 15) = 120; a pulsar needs 15 x 15 over its cycle.
            "tiling": make_tiling(outdir, "tiling", FIELD,
                                  ["blinker", "pulsar", "figure8", "pentadecathlon"],
                                  20, 120, 240),
            # The same kinds, spaced out: a busy field where bgolly, which
            # skips empty space, is quick.
            "spaced": make_tiling(outdir, "spaced", FIELD,
                                  ["blinker", "pulsar", "figure8", "pentadecathlon"],
                                  SPACED_PITCH, 120, 240),
            # P = lcm(30, 46) = 690 on a grid just past a million cells.
            "long": make_tiling(outdir, "long", LONG_FIELD, LONG_KINDS, LONG_PITCH, 690, 1380),
            "small": make_small(outdir),
        },
    }
    with open(os.path.join(outdir, "manifest.json"), "w") as out:
        json.dump(manifest, out, indent=1, sort_keys=True)
    for name, case in manifest["cases"].items():
        print("%-7s %s" % (name, case["description"]))


if __name__ == "__main__":
    main()
