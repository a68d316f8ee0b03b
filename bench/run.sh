#!/bin/bash
# Benchmark suite: builds cyclomat in Release, generates its inputs, checks
# what each gives, then times the program on each case (median wall time and
# peak memory), Debian's bgolly stepping the same fields, and the program's
# engine and analysis forms against the per-cell reference forms.
#   bash bench/run.sh                 everything (installs what is missing)
#   BENCH_DIR=/path bash bench/run.sh build and scratch directory (default build-bench/)
#   BENCH_MAX_RUNS=N                  most timed runs per command (default 20)
#   BENCH_BUDGET=S                    seconds per operation and form in the forms benchmark (default 1)
set -euo pipefail
cd "$(dirname "$0")/.."

work=${BENCH_DIR:-build-bench}
inputs=$work/inputs
results=$work/results
max_runs=${BENCH_MAX_RUNS:-20}
budget=${BENCH_BUDGET:-1}
jobs=$(nproc 2>/dev/null || echo 2)

section() { printf '\n== %s\n' "$1"; }

# --- set-up ------------------------------------------------------------------
section "set-up"
# The build's own packages, plus bgolly (golly), hyperfine, python3 and GNU time.
bash scripts/install-deps.sh golly hyperfine python3 time
for tool in bgolly hyperfine python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing after installation: $tool"; exit 1; }
done
cmake -S bench -B "$work" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work" -j "$jobs" | grep -E 'warning:|error:|Built target (cyclomat|cyclomat_forms_bench)$' || true
cyclomat=$work/cyclomat/cyclomat
forms_bench=$work/cyclomat_forms_bench
rm -rf "$inputs" "$results"
mkdir -p "$results"
python3 bench/make_inputs.py "$inputs"
echo "commit: $(git log -1 --format='%h %s' 2>/dev/null || echo unknown)"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"

# --- checks ------------------------------------------------------------------
section "checks (each input gives its expected outcome)"
python3 bench/verify.py "$cyclomat" "$inputs" bgolly

# --- timing helpers ----------------------------------------------------------
# time_command KEY [hyperfine options] -- COMMAND: median wall time over several
# runs into $results/KEY.json; peak memory and page faults (minor, the
# kernel's first touches of fresh pages) of one more run into $results/KEY.rss
# and $results/KEY.faults.
time_command() {
  local key=$1
  shift
  local options=()
  while [ "$1" != "--" ]; do options+=("$1"); shift; done
  shift
  hyperfine "${options[@]}" --warmup 1 --min-runs 3 --max-runs "$max_runs" --style none \
    --export-json "$results/$key.json" "$*" >/dev/null 2>"$results/$key.warnings"
  # A command run without a shell (-N) is measured alone, not with a shell's own faults.
  if [[ " ${options[*]} " == *" -N "* ]]; then
    /usr/bin/time -f '%M %R' -o "$results/$key.measures" "$@" >/dev/null
  else
    /usr/bin/time -f '%M %R' -o "$results/$key.measures" sh -c "$* >/dev/null"
  fi
  cut -d' ' -f1 "$results/$key.measures" >"$results/$key.rss"
  cut -d' ' -f2 "$results/$key.measures" >"$results/$key.faults"
  local note=""
  if grep -q outliers "$results/$key.warnings"; then note=" (hyperfine saw outliers: a busy machine?)"; fi
  printf '%-22s median %s over %s runs, max RSS %s, %s page faults%s\n' "$key" \
    "$(json_field "$key" median)" "$(json_field "$key" runs)" "$(kib "$(cat "$results/$key.rss")")" \
    "$(cat "$results/$key.faults")" "$note"
}

json_field() {  # json_field KEY median|runs: seconds (3 decimals) or the run count
  python3 -c 'import json, sys
r = json.load(open(sys.argv[1]))["results"][0]
print("%.3f s" % r["median"] if sys.argv[2] == "median" else len(r["times"]))' "$results/$1.json" "$2"
}

kib() { awk -v k="$1" 'BEGIN { printf "%.1f MB", k / 1024 }'; }

# --- the program, and bgolly on the same fields --------------------------------
section "program runs (hyperfine medians; max RSS from GNU time)"
time_command soup.cyclomat -N -- "$cyclomat" "$inputs/soup.rle"
time_command soup.bgolly -N -- bgolly -a QuickLife -m 1200 -q -q "$inputs/soup-golly.rle"
time_command tiling.cyclomat -N -- "$cyclomat" "$inputs/tiling.rle" "$results/tiling.png"
time_command tiling.bgolly -N -- bgolly -a QuickLife -m 240 -q -q "$inputs/tiling-golly.rle"
time_command spaced.cyclomat -N -- "$cyclomat" "$inputs/spaced.rle" "$results/spaced.png"
time_command spaced.bgolly -N -- bgolly -a QuickLife -m 240 -q -q "$inputs/spaced-golly.rle"
time_command long.cyclomat -N -- "$cyclomat" "$inputs/long.rle"
time_command long.bgolly -N -- bgolly -a QuickLife -m 1380 -q -q "$inputs/long-golly.rle"
# The dense random field of the forms benchmark under B3/S2-i34q, which the
# forms benchmark searches as a map rule.
"$forms_bench" --dense-field B3/S2-i34q >"$inputs/tlife-golly.rle"
time_command tlife.bgolly -N -- bgolly -a QuickLife -m 1200 -q -q "$inputs/tlife-golly.rle"
# One shell loop over the 1000 small files; its peak memory is that of the largest run.
time_command small.cyclomat -- "for f in $inputs/small/*; do $cyclomat \"\$f\" >/dev/null; done"
# What any run holds besides its data: the program, its libraries, stack and heap set-up.
/usr/bin/time -f '%M %R' -o "$results/baseline.measures" "$cyclomat" "$inputs/components/blinker.rle" >/dev/null
cut -d' ' -f1 "$results/baseline.measures" >"$results/baseline.rss"
cut -d' ' -f2 "$results/baseline.measures" >"$results/baseline.faults"
printf '%-22s max RSS %s, %s page faults\n' "baseline (a blinker)" "$(kib "$(cat "$results/baseline.rss")")" \
  "$(cat "$results/baseline.faults")"

# --- the forms -----------------------------------------------------------------
section "forms: reference (per cell) against the program's, same inputs, same process"
"$forms_bench" --budget "$budget" soup="$inputs/soup.rle" tiling="$inputs/tiling.rle" \
  spaced="$inputs/spaced.rle" long="$inputs/long.rle" | tee "$results/forms.txt"

# --- summary -------------------------------------------------------------------
section "summary"
python3 bench/summary.py "$inputs/manifest.json" "$results"
