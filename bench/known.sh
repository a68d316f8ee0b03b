#!/bin/bash
# Catalogue benchmark: what reading a catalogue of known objects costs the
# census (a million codes as a list and as a Catagolue text census, and a
# census's JSON Lines of golly's whole Patterns), then golly's Patterns known
# against themselves and its Life/Oscillators against the rest of Patterns.
#   bash bench/known.sh              (installs what is missing)
#   BENCH_DIR=/path                  as for bench/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."

work=${BENCH_DIR:-build-bench}/known
jobs=$(nproc 2>/dev/null || echo 2)
golly=/usr/share/golly/Patterns
runs=5

bash scripts/install-deps.sh golly python3 time jq
cmake -S . -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DCYCLOMAT_TESTS=OFF >/dev/null
cmake --build "$work/build" -j "$jobs" --target cyclomat-census | grep -E 'warning:|error:' || true
census=$work/build/cyclomat-census
echo "commit: $(git log -1 --format='%h %s' 2>/dev/null || echo unknown)"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"

# A million distinct codes of the shapes apgcodes have (fixed seed), as a
# list and as a Catagolue text census.
python3 - "$work" <<'EOF'
import random, sys
work = sys.argv[1]
r = random.Random(20270103)
digits = "0123456789abcdefghijklmnopqrstuvwxyz"
seen = set()
with open(work + "/million.csv", "w") as census, open(work + "/million.txt", "w") as listed:
    census.write('"apgcode","occurrences"\n')
    listed.write("#R B3/S23\n")
    while len(seen) < 1000000:
        code = "x" + r.choice("spq") + str(r.randint(4, 60)) + "_" + "".join(
            r.choice(digits) for _ in range(r.randint(3, 24)))
        if code in seen:
            continue
        seen.add(code)
        census.write('"%s","%d"\n' % (code, r.randint(1, 10**9)))
        listed.write(code + "\n")
EOF
blinker=examples/blinker.rle

# measure ARGS...: the median wall time (s) and the largest peak memory (MB)
# of $runs censuses of the blinker with ARGS.
measure() {
  local times=() peak=0
  for _ in $(seq $runs); do
    read -r seconds kb < <(/usr/bin/time -f '%e %M' "$census" -q -j 1 "$@" "$blinker" 2>&1 >/dev/null | tail -1)
    times+=("$seconds")
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  printf '%s %s\n' "$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")" "$((peak / 1024))"
}

echo
echo "== reading catalogues (median of $runs, peak memory of the census)"
read -r base_s base_mb < <(measure)
printf '%-36s %6.2f s %5d MB\n' "no catalogue" "$base_s" "$base_mb"
for form in million.txt million.csv; do
  read -r s mb < <(measure --known "$work/$form")
  printf '%-36s %6.2f s %5d MB   (target: 1 s and 200 MB)\n' "1000000 codes, $form" "$s" "$mb"
done

if [ -d "$golly" ]; then
  "$census" -q --split "$golly" >"$work/patterns.jsonl"
  read -r s mb < <(measure --known "$work/patterns.jsonl")
  printf '%-36s %6.2f s %5d MB\n' "$(wc -l <"$work/patterns.jsonl") census records (JSON Lines)" "$s" "$mb"

  echo
  echo "== golly's Patterns against themselves (--split)"
  "$census" --split --known "$golly" "$golly" 2>"$work/self.err" >"$work/self.jsonl"
  tail -1 "$work/self.err"
  jq -r 'select(.apgcode != null) | if (.apgcode | startswith("ov_")) then "ov_ codes, known \(.known)"
         else "other codes, known \(.known)" end' "$work/self.jsonl" | sort | uniq -c
  echo "(target: every record whose apgcode is not ov_ known, none new)"

  echo
  echo "== golly's Life/Oscillators against the rest of Patterns (--split)"
  rest=()
  for d in "$golly"/* "$golly"/Life/*; do
    case $d in "$golly/Life" | "$golly/Life/Oscillators") ;; *) rest+=(--known "$d") ;; esac
  done
  "$census" --split "${rest[@]}" "$golly/Life/Oscillators" 2>"$work/osc.err" >"$work/osc.jsonl"
  tail -1 "$work/osc.err"
  jq -r '"\(.kind) known \(.known)"' "$work/osc.jsonl" | sort | uniq -c
fi
