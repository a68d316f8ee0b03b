#!/bin/bash
# Runs the built program under valgrind's memcheck along every path of a run:
# each error message, a run without a period, the empty pattern, a failed
# image and a full report with an image. Any invalid access, use of an
# uninitialised value or leak fails, and so does an unexpected output.
#   fuzz/valgrind.sh            the paths of a run
#   fuzz/valgrind.sh CORPUS     every input of a fuzzing corpus instead (the
#                               bytes as fuzz/fuzz_run.cpp reads them), in parallel
# CYCLOMAT_VALGRIND_BUILD names the build directory (default: build-valgrind).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh valgrind
build=${CYCLOMAT_VALGRIND_BUILD:-build-valgrind}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCYCLOMAT_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
exe=$(cd "$build" && pwd)/cyclomat
memcheck=(valgrind -q --leak-check=full --show-leak-kinds=all --errors-for-leak-kinds=all --error-exitcode=1
  --suppressions="$(pwd)/fuzz/memcheck.supp")

# memcheck_input FILE: one fuzz input, all bytes but the last the pattern and
# the last choosing the command line; prints the report when memcheck objects.
memcheck_input() {
  local input=$1 dir byte
  dir=$(mktemp -d /tmp/cyclomat-valgrind-input.XXXXXX)
  head -c -1 "$input" >"$dir/pattern"
  byte=$(tail -c 1 "$input" | od -An -tu1 | tr -d ' ')
  local args=("$dir/pattern")
  case $((${byte:-0} & 3)) in
    1) args+=("$dir/map.png") ;;
    2) args+=("") ;;
    3) args+=("$dir/missing/map.png") ;;
  esac
  if ! "${memcheck[@]}" --log-file="$dir/log" "$exe" "${args[@]}" >/dev/null; then
    echo "FAIL $input"
    cat "$dir/log"
    rm -rf "$dir"
    return 1
  fi
  rm -rf "$dir"
}

if [ $# -ge 1 ]; then
  count=$(find "$1" -type f | wc -l)
  export exe
  export -f memcheck_input
  # An exported function cannot take the array along, so each shell rebuilds it.
  status=0
  find "$1" -type f -print0 |
    xargs -0 -n 1 -P "$(nproc 2>/dev/null || echo 2)" bash -c \
      "memcheck=(${memcheck[*]}); memcheck_input \"\$0\"" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "valgrind: some of $count corpus inputs failed (listed above)"
    exit 1
  fi
  echo "valgrind: $count passed, 0 failed"
  exit 0
fi

files=$(mktemp -d /tmp/cyclomat-valgrind.XXXXXX)
trap 'rm -rf "$files"' EXIT
: >"$files/empty.rle"
head -c 524289 /dev/zero | tr '\0' 'o' >"$files/too-large-file.lif"
printf 'x = 2001, y = 1\n2001o!\n' >"$files/too-large-pattern.rle"
printf '..\n..\n' >"$files/no-cells.lif"
mkdir "$files/directory"

runs=0
failures=0
# check NAME EXPECTED ARGS...: one run. A message path must print EXPECTED and
# nothing else; EXPECTED ending in "..." is the first line of a longer output.
check() {
  local name=$1 expected=$2
  shift 2
  runs=$((runs + 1))
  local out got log=$files/valgrind.log
  if ! out=$("${memcheck[@]}" --log-file="$log" "$exe" "$@"); then
    echo "FAIL $name: memcheck reports errors"
    cat "$log" 2>/dev/null || true
    failures=$((failures + 1))
    return
  fi
  got=$out
  if [[ $expected == *... ]]; then
    expected=${expected%...}
    got=$(printf '%s\n' "$out" | head -n 1)
  fi
  if [ "$got" != "$expected" ]; then
    echo "FAIL $name: printed '$out', expected '$expected'"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

check "usage, no argument" "usage: $exe <file.lif> [<outut-image.png>]"
check "usage, three arguments" "usage: $exe <file.lif> [<outut-image.png>]" a b c
check "missing file" "File not found." "$files/missing.rle"
check "file too large" "File too large." "$files/too-large-file.lif"
check "directory" "Can't read file." "$files/directory"
check "empty file" "Pattern is empty." "$files/empty.rle"
check "pattern too large" "Pattern too large (maximum size: 2000 x 2000)" "$files/too-large-pattern.rle"
check "no period" "Cannot determine period (maximum: 1200)." examples/glider.lif
check "no live cell" "Pattern is empty" "$files/no-cells.lif"
check "image not writable" "Can't write image file ($files/missing/map.png)..." \
  examples/pulsar.rle "$files/missing/map.png"
check "report and image" "Cyclomat results:..." examples/blinker-and-pulsar.rle "$files/map.png"
check "report, empty image name" "Cyclomat results:..." examples/highlife-p10.rle ""

runs=$((runs + 1))
if [ -s "$files/map.png" ]; then
  echo "ok   image written"
else
  echo "FAIL image written: no image from the report run"
  failures=$((failures + 1))
fi
echo "valgrind: $((runs - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
