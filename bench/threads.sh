#!/bin/bash
# Threads against one core: builds cyclomat as it ships and a copy that
# takes threads from THREADS_FROM cells on, then times both and the shipped
# program confined to one core (`taskset -c 0`), in turn, on the bench cases
# and on the long case's tiling over grids of 0.88 to 4.16 million cells
# (bench/threads_table.py). The three reports of each field must be the
# same. The table shows what the copy's threads do to wall and CPU time
# against one core, and what the program as it ships does.
#   bash bench/threads.sh
#   THREADS_FROM=N    cells from which the copy takes threads (default 1048576,
#                     the threshold that runs had before)
#   BENCH_DIR=DIR     build and scratch directory (default build-bench/)
#   BENCH_MAX_RUNS=N  timed runs of each command (default 20)
#   BENCH_JOBS=N      build jobs (default: the cores)
set -euo pipefail
cd "$(dirname "$0")/.."

work=${BENCH_DIR:-build-bench}/threads
runs=${BENCH_MAX_RUNS:-20}
threads_from=${THREADS_FROM:-1048576}
jobs=${BENCH_JOBS:-$(nproc 2>/dev/null || echo 2)}

bash scripts/install-deps.sh python3
for variant in shipped threaded; do
  options=(-DCMAKE_BUILD_TYPE=Release -DCYCLOMAT_TESTS=OFF)
  if [ "$variant" = threaded ]; then
    options+=(-DCYCLOMAT_SHARED_GRID_CELLS="$threads_from")
  else
    options+=(-DCYCLOMAT_SHARED_GRID_CELLS=)
  fi
  cmake -S . -B "$work/$variant" "${options[@]}" >/dev/null
  cmake --build "$work/$variant" -j "$jobs" --target cyclomat | grep -E 'warning:|error:' || true
done
shipped=$work/shipped/cyclomat
threaded=$work/threaded/cyclomat
rm -rf "$work/inputs" "$work/fields"
python3 bench/make_inputs.py "$work/inputs" >/dev/null
python3 bench/make_inputs.py --threshold-fields "$work/fields" >/dev/null
echo "commit: $(git log -1 --format='%h %s' 2>/dev/null || echo unknown)"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "copy with threads from $threads_from cells; $runs runs of each command"

inputs=()
for name in soup tiling spaced long; do inputs+=("$work/inputs/$name.rle"); done
while IFS= read -r f; do inputs+=("$f"); done < <(ls "$work"/fields/field-*.rle | sort -V)
python3 bench/threads_table.py "$runs" "$shipped" "$threaded" "${inputs[@]}"
echo "load average afterwards: $(cut -d' ' -f1-3 /proc/loadavg)"
