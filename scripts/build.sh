#!/bin/bash
# Builds cyclomat and runs it or its tests.
#   scripts/build.sh run [PATTERN [IMAGE]]   optimised build, then one analysis
#   scripts/build.sh test                    the whole suite, optimised and under
#                                            AddressSanitizer + UndefinedBehaviorSanitizer,
#                                            then a fuzzing smoke run and memcheck runs
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
# The tests also open the census page in a browser.
if [ "${1:-run}" = test ]; then
  bash scripts/install-deps.sh chromium python3
else
  bash scripts/install-deps.sh
fi

build() {  # build DIR [cmake options...]
  local dir=$1
  shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

case "${1:-run}" in
  run)
    build build -DCMAKE_BUILD_TYPE=Release -DCYCLOMAT_TESTS=OFF
    shift || true
    if [ $# -eq 0 ]; then set -- examples/blinker.rle; fi
    ./build/cyclomat "$@"
    ;;
  test)
    build build -DCMAKE_BUILD_TYPE=Release -DCYCLOMAT_TESTS=ON
    (cd build && ctest --output-on-failure --no-tests=error -j "$jobs")
    # Any sanitizer report aborts the program or the test binary, so it fails the run.
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
    build build-sanitize -DCMAKE_BUILD_TYPE=Debug -DCYCLOMAT_SANITIZE=ON -DCYCLOMAT_STATIC_GD=OFF -DCYCLOMAT_TESTS=ON
    (cd build-sanitize && ctest --output-on-failure --no-tests=error -j "$jobs")
    # A minute of fuzzing the whole run, and the run's paths under memcheck.
    if command -v clang++ >/dev/null; then
      bash fuzz/run.sh 60
      # The census's collection split; its pair runs may take seconds under the sanitizers.
      CYCLOMAT_FUZZ_TARGET=split bash fuzz/run.sh 30 -timeout=60 -report_slow_units=60
    else
      echo "Fuzz smoke run skipped: clang++ is not installed."
    fi
    if command -v valgrind >/dev/null; then
      bash fuzz/valgrind.sh
    else
      echo "valgrind runs skipped: valgrind is not installed."
    fi
    ;;
  *)
    echo "usage: scripts/build.sh run [PATTERN [IMAGE]] | test" >&2
    exit 2
    ;;
esac
