#!/bin/bash
# Builds a fuzz target and fuzzes it for a given time: the whole run of
# cyclomat (fuzz_run.cpp), or the census's collection split (fuzz_split.cpp).
#   fuzz/run.sh SECONDS [extra libFuzzer arguments...]
# Exits non-zero on any crash, sanitizer report, leak, timeout or out-of-memory,
# after printing where the reproducer is. Settings from the environment:
#   CYCLOMAT_FUZZ_JOBS       worker processes (default: the cores, at most 14)
#   CYCLOMAT_FUZZ_WORK       work directory (build, corpus, artifacts, log);
#                            default a new one under /tmp, removed after a clean run
#   CYCLOMAT_FUZZ_CORPUS     corpus directory to keep and reuse between runs
#   CYCLOMAT_FUZZ_MAX_CELLS  largest grid run (default 200000 cells, 6400 with the
#                            reference forms; see fuzz_run.cpp); the split target: most cells
#                            of a collection (default 100; see fuzz_split.cpp)
#   CYCLOMAT_FUZZ_HORIZON    the split target's generations (default 64)
#   CYCLOMAT_FUZZ_CFLAGS     extra compiler flags, e.g. -fno-sanitize=pointer-overflow
#   CYCLOMAT_FUZZ_REFERENCE  1: also check every run against the reference forms
#   CYCLOMAT_FUZZ_TARGET     run (default) or split
set -euo pipefail

# All in one function, so that bash has read the whole script before it runs.
main() {
  cd "$(dirname "$0")/.."
  root=$(pwd)

  if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
    echo "usage: fuzz/run.sh SECONDS [libFuzzer arguments...]" >&2
    exit 2
  fi
  seconds=$1
  shift

  # clang and its fuzzer runtime, which Debian ships apart from the compiler.
  if ! command -v clang++ >/dev/null; then bash scripts/install-deps.sh clang; fi
  clang_major=$(clang++ -dumpversion | cut -d. -f1)
  bash scripts/install-deps.sh "libclang-rt-${clang_major}-dev"

  keep_work=0
  if [ -n "${CYCLOMAT_FUZZ_WORK:-}" ]; then
    work=$CYCLOMAT_FUZZ_WORK
    keep_work=1
    mkdir -p "$work"
  else
    work=$(mktemp -d /tmp/cyclomat-fuzz.XXXXXX)
  fi
  corpus=${CYCLOMAT_FUZZ_CORPUS:-$work/corpus}
  artifacts=$work/artifacts
  scratch=$work/scratch
  mkdir -p "$work/build" "$corpus" "$artifacts" "$scratch"

  echo "Building the ${CYCLOMAT_FUZZ_TARGET:-run} fuzz target in $work/build"
  # The engines and the analysis are compiled without comparison tracing:
  # their inner loops compare cell words, which guides nothing and halves the
  # speed (the plane engine's stepping and run lists took over a third of the
  # split target's time in it; the lone runs' boxes, the seams' painting and
  # the sparks' counts, all of cells a run made, another tenth).
  common=(-std=c++17 -g -O2 -fno-omit-frame-pointer
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
    ${CYCLOMAT_FUZZ_CFLAGS:-} -Isrc -Itests $(pkg-config --cflags gdlib))
  # They are also built with their small helpers inlined whatever the
  # checks add to them: out of line, the plane step's sums of a row and its
  # pick of a state by the sum passed through a checked stack array at every
  # row (inlined, the split target runs some 15% more inputs a second).
  kernel_flags=(-fno-sanitize-coverage=trace-cmp -mllvm -inline-threshold=2000)
  sources=()
  kernels=()
  while IFS= read -r f; do
    case "$f" in
      src/engine/* | src/analysis/*) kernels+=("$f") ;;
      *) sources+=("$f") ;;
    esac
  done < <(find src -name '*.cpp' ! -path src/app/main.cpp ! -path 'src/census/*' ! -path 'src/plane/*' \
    ! -path 'src/identify/*' ! -path 'src/page/*' | sort)
  target=${CYCLOMAT_FUZZ_TARGET:-run}
  case "$target" in
    run) target_sources=(fuzz/fuzz_run.cpp tests/reference/reference_forms.cpp tests/test_support.cpp) ;;
    split)
      target_sources=(fuzz/fuzz_split.cpp)
      for f in src/plane/*.cpp; do
        case "$f" in
          src/plane/sparse_life.cpp | src/plane/cell_runs.cpp | src/plane/lone_run.cpp | \
            src/plane/run_seam.cpp | src/plane/body_sparks.cpp) kernels+=("$f") ;;
          *) target_sources+=("$f") ;;
        esac
      done
      ;;
    *) echo "unknown fuzz target: $target" >&2; exit 2 ;;
  esac
  objects=()
  for f in "${kernels[@]}"; do
    object="$work/build/$(echo "$f" | tr / _).o"
    clang++ "${common[@]}" "${kernel_flags[@]}" -c "$f" -o "$object"
    objects+=("$object")
  done
  # shellcheck disable=SC2046  # pkg-config prints several flags
  clang++ "${common[@]}" -pthread "${sources[@]}" "${objects[@]}" "${target_sources[@]}" \
    -DCYCLOMAT_EXE='""' -DCYCLOMAT_FIXTURES='""' -DCYCLOMAT_EXAMPLES='""' \
    $(pkg-config --libs gdlib) -o "$work/build/fuzz_run"

  jobs=${CYCLOMAT_FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
  if [ "$jobs" -gt 14 ]; then jobs=14; fi

  # Seeds: every example and fixture, once for each command line (last byte),
  # and the corpus and the findings kept in the repository (fuzz/long_run.sh),
  # so that a run starts where the long runs left off and a finding that
  # comes back fails among the seeds. They are dealt out among the workers,
  # each of which runs its share first and crashes on a seed that fails.
  seeds=$work/seeds
  rm -rf "$seeds"
  for ((k = 0; k < jobs; ++k)); do mkdir -p "$seeds/$k"; done
  dealt=0
  deal() {
    cp "$1" "$seeds/$((dealt % jobs))/$2"
    dealt=$((dealt + 1))
  }
  for f in examples/* tests/fixtures/*; do
    [ -f "$f" ] || continue
    name=$(basename "$f")
    for choice in 0 1 2 3; do
      { cat "$f"; printf "\\$choice"; } >"$scratch/seed"
      deal "$scratch/seed" "seed-$name-$choice"
    done
  done
  for f in "fuzz/corpus/$target"/* "fuzz/findings/$target"/*; do
    [ -f "$f" ] || continue
    deal "$f" "seed-kept-$(basename "$f")"
  done

  fuzz_env=(env CYCLOMAT_FUZZ_SCRATCH="$scratch" ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1)

  # One in-process fuzzer a worker, all sharing the corpus directory, into
  # which each writes what it finds and from which each reads, every few
  # seconds, what the others found. (Fork mode spent a fifth of a short run
  # starting and ended each job after seconds, and its jobs ran some 200 inputs
  # a second where a lone fuzzer ran 250.) A search of 1200 generations on
  # the largest grid run stays well inside the 10-second timeout.
  echo "Fuzzing for $seconds s with $jobs workers; logs in $work/fuzz-*.log"
  status=0
  pids=()
  started=$(date +%s.%N)
  for ((k = 0; k < jobs; ++k)); do
    (cd "$artifacts" && exec "${fuzz_env[@]}" "$work/build/fuzz_run" "$corpus" "$seeds/$k" \
      -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2560 -reload=5 \
      -dict="$root/fuzz/cyclomat.dict" -artifact_prefix="$artifacts/" \
      -print_final_stats=1 "$@") >"$work/fuzz-$k.log" 2>&1 &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || status=$?; done
  ended=$(date +%s.%N)

  # Each worker's own totals, added up; the rate is over the whole wall time,
  # the workers' start-up included.
  inputs=$(find "$corpus" "$seeds" -type f | wc -l)
  cat "$work"/fuzz-*.log | awk -v jobs="$jobs" -v started="$started" -v ended="$ended" -v inputs="$inputs" '
    /^stat::number_of_executed_units:/ { runs += $2 }
    /(INITED|DONE|pulse|NEW|REDUCE) +cov: / { for (i = 1; i < NF; ++i) if ($i == "cov:" && $(i + 1) > cov) cov = $(i + 1) }
    END { wall = ended - started
      printf "executions: %d, %.0f a second a worker (%d workers, %.1f s), coverage: %d edges (the most of a worker), corpus: %d inputs\n",
        runs, runs / wall / jobs, jobs, wall, cov, inputs }'

  findings=$(find "$artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
    -o -name 'oom-*' -o -name 'slow-unit-*' \) | sort)
  if [ "$status" -ne 0 ] || [ -n "$findings" ]; then
    echo "FUZZING FOUND A FAULT (libFuzzer exit status $status). Logs: $work/fuzz-*.log"
    echo "$(echo "$findings" | grep -c .) reproducer(s) in $artifacts; the first few:"
    for f in $(echo "$findings" | head -n 5); do
      echo "reproducer: $f"
      # What each one does, as a rerun shows it.
      "${fuzz_env[@]}" "$work/build/fuzz_run" -timeout=10 -artifact_prefix="$scratch/rerun-" "$f" 2>&1 |
        grep -m 3 -E 'cyclomat fuzz: |ERROR: |runtime error|SUMMARY' | sed 's/^/    /' || true
    done
    echo "Rerun one with: $work/build/fuzz_run REPRODUCER"
    exit 1
  fi
  echo "No finding."
  if [ "$keep_work" -eq 0 ]; then rm -rf "$work"; fi
}

main "$@"
