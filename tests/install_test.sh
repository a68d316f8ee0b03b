#!/bin/bash
# Installs the build into a fresh prefix and checks that the installed
# program analyses a pattern exactly as the built one does, and that the
# manual page is where man looks for it.
#   install_test.sh CMAKE BUILD_DIR BUILT_PROGRAM SOURCE_DIR BUILT_CENSUS
set -euo pipefail
cmake=$1 build=$2 built=$3 source=$4 built_census=$5

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "$*"; exit 1; }

program=$prefix/bin/cyclomat
[ -x "$program" ] || fail "no program at $program"
"$built" "$source/examples/blinker.rle" >"$prefix/expected.txt"
(cd "$prefix" && "$program" "$source/examples/blinker.rle") >"$prefix/actual.txt"
head -n1 "$prefix/expected.txt" | grep -qx 'Cyclomat results:' || fail "the built program printed no report"
cmp "$prefix/expected.txt" "$prefix/actual.txt" || fail "the installed program printed: $(cat "$prefix/actual.txt")"

census=$prefix/bin/cyclomat-census
[ -x "$census" ] || fail "no census at $census"
"$built_census" -q "$source/examples" >"$prefix/expected.jsonl"
(cd "$prefix" && "$census" -q "$source/examples") >"$prefix/actual.jsonl"
[ -s "$prefix/expected.jsonl" ] || fail "the built census printed no records"
cmp "$prefix/expected.jsonl" "$prefix/actual.jsonl" || fail "the installed census printed: $(cat "$prefix/actual.jsonl")"

for name in cyclomat cyclomat-census; do
  page=$prefix/share/man/man1/$name.1
  cmp "$source/man/$name.1" "$page" || fail "manual page not installed as $page"
  if command -v man >/dev/null; then
    found=$(MANPATH=$prefix/share/man man -w "$name")
    [ "$found" = "$page" ] || fail "man finds '$found' instead of $page"
  fi
done
