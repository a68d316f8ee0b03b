#!/bin/bash
# Long fuzzing runs: fuzzes each target for hours from the corpus kept in
# the repository, then keeps what the run found:
# - the corpus (fuzz/corpus/TARGET/) becomes the smallest set of inputs that
#   covers all that the kept corpus and the run's new inputs cover
#   (libFuzzer's -merge);
# - each finding (crash, leak, timeout, out-of-memory) goes, cut down where
#   libFuzzer can cut it, to fuzz/findings/TARGET/, with what a rerun of it
#   printed beside it (NAME.txt). Every fuzz/run.sh replays the findings
#   among its seeds, and the test suite replays the corpus and the findings
#   through the targets' checks (FuzzReplay.run, FuzzReplay.split), so a
#   finding is a failing test until its fault is mended.
#   fuzz/long_run.sh HOURS [run|split|both]    both (the default): HOURS each, in turn
# Settings, besides those of fuzz/run.sh (CYCLOMAT_FUZZ_JOBS, ...):
#   CYCLOMAT_FUZZ_LONG_WORK  work directory (default /tmp/cyclomat-fuzz-long), kept
# Exits 1 when a target found a fault; commit fuzz/corpus and fuzz/findings
# either way.
set -euo pipefail

main() {
  cd "$(dirname "$0")/.."
  if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+([.][0-9]+)?$ ]]; then
    echo "usage: fuzz/long_run.sh HOURS [run|split|both]" >&2
    exit 2
  fi
  seconds=$(awk -v h="$1" 'BEGIN { printf "%d", h * 3600 }')
  case "${2:-both}" in
    run | split) targets=("$2") ;;
    both) targets=(run split) ;;
    *) echo "usage: fuzz/long_run.sh HOURS [run|split|both]" >&2; exit 2 ;;
  esac
  base=${CYCLOMAT_FUZZ_LONG_WORK:-/tmp/cyclomat-fuzz-long}
  found=0
  for target in "${targets[@]}"; do
    fuzzTarget "$target" || found=1
  done
  git status --short fuzz/corpus fuzz/findings | sed -n '1,5p'
  echo "Commit fuzz/corpus and fuzz/findings to keep them."
  exit "$found"
}

# fuzzTarget TARGET: one long run, its corpus merged back and its findings kept.
fuzzTarget() {
  local target=$1
  local work=$base/$target
  local kept=fuzz/corpus/$target
  local findings=fuzz/findings/$target
  rm -rf "$work"
  mkdir -p "$work/corpus" "$kept" "$findings/notes"
  local status=0
  CYCLOMAT_FUZZ_TARGET=$target CYCLOMAT_FUZZ_WORK=$work CYCLOMAT_FUZZ_CORPUS=$work/corpus \
    bash fuzz/run.sh "$seconds" || status=$?
  local binary=$work/build/fuzz_run
  [ -x "$binary" ] || return 1
  local fuzz_env=(env CYCLOMAT_FUZZ_SCRATCH="$work/scratch" ASAN_OPTIONS=detect_leaks=1)

  # The merge: inputs of the kept corpus first, so that those that still
  # count keep their names, then what the run found and the seeds it was
  # dealt (fuzz/run.sh). A finding is no corpus input.
  local merged=$work/merged
  rm -rf "$merged"
  mkdir -p "$merged"
  "${fuzz_env[@]}" "$binary" -merge=1 -timeout=10 -rss_limit_mb=2560 \
    "$merged" "$kept" "$work/corpus" "$work/seeds"/* >"$work/merge.log" 2>&1 ||
    { echo "$target: the merge failed, the kept corpus stays; log: $work/merge.log"; return 1; }
  rm -f "$kept"/*
  cp "$merged"/* "$kept"/ 2>/dev/null || true
  echo "$target: corpus of $(find "$kept" -type f | wc -l) inputs kept in $kept"

  local artifact
  for artifact in $(find "$work/artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
      -o -name 'oom-*' -o -name 'slow-unit-*' \) | sort); do
    local name
    name=$(basename "$artifact")
    local input=$artifact
    # A crash or a leak is cut down while it still fails alike; a timeout or
    # an out-of-memory is kept as it came.
    case "$name" in
      crash-* | leak-*)
        if "${fuzz_env[@]}" "$binary" -minimize_crash=1 -runs=20000 -timeout=10 -artifact_prefix="$work/rerun-" \
            -exact_artifact_path="$work/minimized-$name" "$artifact" >"$work/minimize-$name.log" 2>&1 ||
            [ -f "$work/minimized-$name" ]; then
          [ -f "$work/minimized-$name" ] && input=$work/minimized-$name
        fi
        ;;
    esac
    cp "$input" "$findings/$name"
    local note=$findings/notes/$name.txt
    # A rerun that fails writes its artifact again: into the work directory.
    "${fuzz_env[@]}" "$binary" -timeout=10 -artifact_prefix="$work/rerun-" "$findings/$name" 2>&1 |
      grep -m 10 -E 'cyclomat fuzz: |ERROR: |runtime error|SUMMARY|#[0-9]+ 0x' >"$note" || true
    echo "$target: finding kept as $findings/$name ($(head -n 1 "$note"))"
  done
  return "$status"
}

main "$@"
