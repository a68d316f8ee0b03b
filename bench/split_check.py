#!/usr/bin/env python3
"""Split check: every object that `cyclomat-census --split` finds in a
collection file must get exactly the report that cyclomat prints for a file
holding just that object's cells.

    python3 bench/split_check.py CYCLOMAT CENSUS COLLECTION

The collection is read here with a reader of its own (run-length notation,
blank lines skipped as the census skips them); each object's cells are the
live cells inside its generation-0 box, taken when the box holds exactly the
object's cell count (boxes of objects that interleave are left out and
counted). Prints the number of objects checked and fails on any difference.
"""

import json
import os
import re
import subprocess
import sys
import tempfile


def read_collection(path):
    cells = set()
    rule = "B3/S23"
    x = y = 0
    with open(path, errors="replace") as f:
        lines = f.read().splitlines()
    in_data = False
    for line in lines:
        if not line or line.startswith("#"):
            continue
        if line.startswith("x") and not in_data:
            m = re.search(r"rule\s*=\s*(.*)", line)
            if m:
                rule = m.group(1).strip()
            in_data = True
            continue
        count = ""
        for ch in line:
            if ch.isdigit():
                count += ch
                continue
            n = int(count) if count else 1
            count = ""
            if ch == "o":
                for i in range(n):
                    cells.add((x + i, y))
                x += n
            elif ch == "b":
                x += n
            elif ch == "$":
                y += n
                x = 0
            elif ch == "!":
                return cells, rule
    return cells, rule


def rle_of(cells, left, top, width, height, rule):
    rows = {}
    for (cx, cy) in cells:
        rows.setdefault(cy - top, []).append(cx - left)
    out = [f"x = {width}, y = {height}, rule = {rule}"]
    body = ""
    for r in range(height):
        columns = set(rows.get(r, []))
        body += "".join("o" if c in columns else "b" for c in range(width)) + "$"
    text = body[:-1] + "!"
    # One row per line, wrapped well inside the reader's line limit.
    out += [text[i:i + 60] for i in range(0, len(text), 60)]
    return "\n".join(out) + "\n"


def reports_by_object(census, collection):
    text = subprocess.run([census, "-q", "--split", "-f", "report", collection],
                          check=True, capture_output=True, text=True).stdout
    parts = re.split(r"(?:^|\n)==> .* \(object (\d+)\) <==\n", text)
    return {int(parts[i]): parts[i + 1] for i in range(1, len(parts), 2)}


def main():
    cyclomat, census, collection = sys.argv[1:4]
    cells, rule = read_collection(collection)
    records = [json.loads(line) for line in subprocess.run(
        [census, "-q", "--split", collection], check=True, capture_output=True, text=True).stdout.splitlines()]
    reports = reports_by_object(census, collection)
    checked = skipped = 0
    with tempfile.TemporaryDirectory() as scratch:
        for r in records:
            if r["x"] is None:
                continue
            box = {(cx, cy) for (cx, cy) in cells
                   if r["x"] <= cx < r["x"] + r["width"] and r["y"] <= cy < r["y"] + r["height"]}
            if len(box) != r["cells"]:
                skipped += 1
                continue
            path = os.path.join(scratch, "object.rle")
            with open(path, "w") as f:
                f.write(rle_of(box, r["x"], r["y"], r["width"], r["height"], rule))
            alone = subprocess.run([cyclomat, path], check=True, capture_output=True, text=True).stdout
            expected = reports[r["object"]]
            if alone != expected:
                print(f"MISMATCH: object {r['object']} at ({r['x']}, {r['y']})")
                print("cyclomat:\n" + alone + "census:\n" + expected)
                sys.exit(1)
            checked += 1
    print(f"split check: {checked} objects equal to cyclomat on the object alone, "
          f"{skipped} left out (boxes shared with another object)")


if __name__ == "__main__":
    main()
