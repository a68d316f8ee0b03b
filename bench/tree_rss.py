#!/usr/bin/env python3
"""Peak memory of a whole process tree: runs the command and, every few
milliseconds, adds up the resident set sizes of it and all its descendants.
Prints the largest sum seen, in KiB, on standard error's last line.

    python3 bench/tree_rss.py COMMAND [ARGS...]

GNU time reports one process's peak only; a census is a parent and its
workers, and what matters is what they hold together.
"""

import os
import subprocess
import sys
import time


def children_of():
    tree = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
            with open(f"/proc/{entry}/statm") as f:
                rss_pages = int(f.read().split()[1])
        except (OSError, ValueError, IndexError):
            continue
        tree.setdefault(ppid, []).append((int(entry), rss_pages))
    return tree


def tree_rss(root, tree, own):
    total = own
    for pid, pages in tree.get(root, []):
        total += tree_rss(pid, tree, pages)
    return total


def main():
    page_kib = os.sysconf("SC_PAGE_SIZE") // 1024
    process = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL)
    peak = 0
    while process.poll() is None:
        tree = children_of()
        try:
            with open(f"/proc/{process.pid}/statm") as f:
                own = int(f.read().split()[1])
        except OSError:
            break
        peak = max(peak, tree_rss(process.pid, tree, own) * page_kib)
        time.sleep(0.002)
    print(peak, file=sys.stderr)
    sys.exit(process.returncode)


if __name__ == "__main__":
    main()
