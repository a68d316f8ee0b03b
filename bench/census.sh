#!/bin/bash
# Census benchmark: cyclomat-census against a shell loop that runs cyclomat on
# each file, side by side in one run, on the 1000 small files of the suite and
# on Debian golly's oscillator folder; the page of golly's whole Patterns
# folder (its size, its writing, and its load and sort in headless Chromium);
# and the census's peak memory (parent and workers together) against one
# cyclomat run of the largest file.
#   bash bench/census.sh              (installs what is missing)
#   BENCH_DIR=/path BENCH_MAX_RUNS=N  as for bench/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."

work=${BENCH_DIR:-build-bench}/census
inputs=$work/inputs
results=$work/results
max_runs=${BENCH_MAX_RUNS:-20}
jobs=$(nproc 2>/dev/null || echo 2)
golly=/usr/share/golly/Patterns

bash scripts/install-deps.sh golly hyperfine python3 time jq chromium
cmake -S . -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DCYCLOMAT_TESTS=OFF >/dev/null
cmake --build "$work/build" -j "$jobs" | grep -E 'warning:|error:' || true
cmake -S bench -B "$work/bench-build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/bench-build" -j "$jobs" --target cyclomat_split_bench | grep -E 'warning:|error:' || true
cmake -S . -B "$work/build-plain" -DCMAKE_BUILD_TYPE=Release -DCYCLOMAT_TESTS=OFF \
  -DCYCLOMAT_WITHOUT_IDENTIFICATION=ON >/dev/null
cmake --build "$work/build-plain" -j "$jobs" --target cyclomat-census | grep -E 'warning:|error:' || true
cyclomat=$work/build/cyclomat
census=$work/build/cyclomat-census
plain_census=$work/build-plain/cyclomat-census
split_bench=$work/bench-build/cyclomat_split_bench
rm -rf "$inputs" "$results"
mkdir -p "$results"
python3 bench/make_inputs.py "$inputs" >/dev/null
echo "commit: $(git log -1 --format='%h %s' 2>/dev/null || echo unknown)"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"

# median KEY COMMAND-LINE: hyperfine's median wall time in seconds of the
# command line, run by the shell (whose start-up hyperfine subtracts).
median() {
  hyperfine --warmup 1 --min-runs 3 --max-runs "$max_runs" --style none \
    --export-json "$results/$1.json" "$2" >/dev/null 2>&1
  jq '.results[0].median' "$results/$1.json"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# The census must give, for each file, what cyclomat gives.
check_reports() {  # check_reports FILE...
  for f in "$@"; do
    cmp -s <("$cyclomat" "$f") <("$census" -q -f report "$f") || { echo "MISMATCH: $f"; exit 1; }
  done
}

echo
echo "== 1000 small files"
check_reports "$inputs"/small/*
loop=$(median small.loop "for f in $inputs/small/*; do $cyclomat \"\$f\" >/dev/null; done")
all=$(median small.census "$census -q $inputs/small >/dev/null")
one=$(median small.census-j1 "$census -q -j 1 $inputs/small >/dev/null")
printf 'shell loop of cyclomat   %.3f s\n' "$loop"
printf 'census, -j %-3s           %.3f s   %sx faster than the loop (target: 10x or more)\n' "$jobs" "$all" "$(ratio "$loop" "$all")"
printf 'census, -j 1             %.3f s   %s of the loop (target: 1 or less)\n' "$one" "$(ratio "$one" "$loop")"

if [ -d "$golly/Life/Oscillators" ]; then
  echo
  echo "== golly's Patterns/Life/Oscillators"
  check_reports "$golly"/Life/Oscillators/*.rle
  loop=$(median osc.loop "for f in $golly/Life/Oscillators/*.rle; do $cyclomat \"\$f\" >/dev/null; done")
  osc=$(median osc.census "$census -q $golly/Life/Oscillators >/dev/null")
  printf 'shell loop of cyclomat   %.3f s\n' "$loop"
  printf 'census, -j %-3s           %.3f s   (target: under 5 s)\n' "$jobs" "$osc"
  "$census" -q "$golly/Life/Oscillators" | jq -r '.status' | sort | uniq -c | sed 's/^/  records: /'
  echo
  echo "== all of golly's Patterns"
  pat=$(median patterns.census "$census -q $golly >/dev/null")
  printf 'census, -j %-3s           %.3f s   %s files\n' "$jobs" "$pat" "$("$census" -q "$golly" | wc -l)"
fi

if [ -f "$golly/Life/Oscillators/DRH-oscillators.rle" ]; then
  drh=$golly/Life/Oscillators/DRH-oscillators.rle
  echo
  echo "== --split of DRH-oscillators.rle"
  python3 bench/split_check.py "$cyclomat" "$census" "$drh"
  split=$(median drh.split "$census -q --split $drh >/dev/null")
  printf 'census --split, -j %-3s   %.3f s   (target: under 1 s)\n' "$jobs" "$split"
  "$census" -q --split "$drh" | jq -r '.status' | sort | uniq -c | sed 's/^/  records: /'
  "$split_bench" time "$drh" 3 | sed 's/^/  /'

  echo
  echo "== the split alone: every file of golly's Patterns, one after another on one thread"
  find "$golly" -type f | sort | xargs -d '\n' -n 1 "$split_bench" survey 2>/dev/null | grep -v '^total' |
    awk '{ s += $1; r += $3 } END { printf "split %.3f s, %d records\n", s, r }' | sed 's/^/  /'

  echo
  echo "== --split of all of golly's Patterns: -j against one job"
  # Wall and CPU time (user + system, the census and its workers) of each -j,
  # the run of median wall time of three.
  for j in 1 4 8 "$jobs"; do
    for run in 1 2 3; do
      /usr/bin/time -f '%e %U %S' -o "$results/patterns.split.j$j.$run" "$census" -q --split -j "$j" "$golly" >/dev/null
    done
    cat "$results"/patterns.split.j$j.? | sort -n | sed -n 2p >"$results/patterns.split.j$j"
  done
  read -r wall1 user1 sys1 <"$results/patterns.split.j1"
  for j in 1 4 8 "$jobs"; do
    read -r wall user sys <"$results/patterns.split.j$j"
    printf -- '-j %-3s wall %6.2f s (%.3f of -j 1)   CPU %6.2f s (%.2f x -j 1)\n' "$j" "$wall" \
      "$(awk -v a="$wall" -v b="$wall1" 'BEGIN { print a / b }')" "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" \
      "$(awk -v u="$user" -v s="$sys" -v u1="$user1" -v s1="$sys1" 'BEGIN { print (u + s) / (u1 + s1) }')"
  done
  echo "(targets at -j $jobs: wall at most 0.125 of -j 1, CPU at most 1.2 x -j 1)"

  echo
  echo "== identification: --split of all of golly's Patterns"
  # CPU time (user + system, workers included) of the census with and
  # without identification, the median of five runs each, taken in turns.
  cpu() { /usr/bin/time -f '%U %S' "$@" 2>&1 >/dev/null | tail -n1 | awk '{ print $1 + $2 }'; }
  with=(); without=()
  for run in 1 2 3 4 5; do
    with+=("$(cpu "$census" -q --split "$golly")")
    without+=("$(cpu "$plain_census" -q --split "$golly")")
  done
  mid() { printf '%s\n' "$@" | sort -g | sed -n 3p; }
  a=$(mid "${with[@]}"); b=$(mid "${without[@]}")
  printf 'CPU with identification %.2f s, without %.2f s: %+.1f %% (target: +25 %% or less)\n' "$a" "$b" \
    "$(awk -v a="$a" -v b="$b" 'BEGIN { print (a / b - 1) * 100 }')"
  "$census" --split "$golly" 2>&1 >"$results/patterns.split.jsonl" | sed 's/^cyclomat-census: /  /'
  echo "  the ten most common apgcodes:"
  jq -r 'select(.apgcode) | .apgcode' "$results/patterns.split.jsonl" | sort | uniq -c | sort -k1,1nr -k2 | sed -n 1,10p |
    sed 's/^/    /'
  echo "  the spaceships of Patterns/Life/Spaceships:"
  "$census" -q --split "$golly/Life/Spaceships" |
    jq -r 'select(.kind == "spaceship") | "\(.file | split("/")[-1]) object \(.object): \(.speed) \(.direction), period \(.period), \(.cells) cells"' |
    sed 's/^/    /'

fi

if [ -d "$golly" ]; then
  echo
  echo "== the page: --split of all of golly's Patterns, with every picture"
  jsonl=$(median patterns.split.jsonl "$census -q --split $golly >/dev/null")
  html=$(median patterns.split.html "$census -q --split -f html $golly >/dev/null")
  "$census" -q --split -f html "$golly" >"$results/patterns.html"
  size=$(wc -c <"$results/patterns.html")
  printf 'JSON Lines %.3f s, page %.3f s: %+.3f s (target: at most 2 s more); page %.1f MB (target: at most 50 MB)\n' \
    "$jsonl" "$html" "$(awk -v a="$html" -v b="$jsonl" 'BEGIN { print a - b }')" \
    "$(awk -v b="$size" 'BEGIN { print b / 1e6 }')"
  # In headless Chromium, three loads (targets: first paint 0.5 s, script
  # ready 2 s, a sort of all rows 0.5 s).
  for run in 1 2 3; do
    python3 tests/browser/page_timing.py "$results/patterns.html" period | sed "s/^/  load $run: /"
  done
fi

echo
echo "== a collection of about 1 million live cells over 100000 x 100000"
"$split_bench" make "$inputs/million.rle" 1000000 100000 20261222 | sed 's/^/  /'
"$split_bench" read "$inputs/million.rle" | sed "s/^/  /"
"$split_bench" split "$inputs/million.rle" | sed "s/^/  /"
one=$("$split_bench" time "$inputs/million.rle" 1 1 | sed -n 's/.*read + split \([0-9.]*\) s.*/\1/p')
all=$("$split_bench" time "$inputs/million.rle" 1 0 | sed -n 's/.*read + split \([0-9.]*\) s.*/\1/p')
printf '  read + split: one thread %.2f s, %s threads %.2f s: %.3f of one thread (target: at most 0.25)\n' \
  "$one" "$jobs" "$all" "$(awk -v a="$all" -v b="$one" 'BEGIN { print a / b }')"

echo
echo "== peak memory: parent and workers together"
mkdir -p "$inputs/large"
for n in 1 2 3 4; do cp "$inputs/tiling.rle" "$inputs/large/tiling-$n.rle"; done
one_run=$(/usr/bin/time -f '%M' "$cyclomat" "$inputs/tiling.rle" 2>&1 >/dev/null | tail -n1)
for n in 1 4; do
  peak=$(python3 bench/tree_rss.py "$census" -q -j "$n" "$inputs/large" 2>&1 >/dev/null | tail -n1)
  awk -v n="$n" -v p="$peak" -v o="$one_run" 'BEGIN {
    printf "census -j %d on 4 tilings: %.1f MB; %d x one cyclomat run (%.1f MB) = %.1f MB; beyond that %+.1f MB\n",
      n, p / 1024, n, o / 1024, n * o / 1024, (p - n * o) / 1024 }'
done
