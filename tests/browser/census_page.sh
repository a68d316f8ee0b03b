#!/bin/bash
# Makes the page of a real census for the browser tests: the examples, and a
# blinker under file names that would run script if they were not escaped
# (a file name cannot hold "/", so the script tag is left open).
#   census_page.sh CENSUS EXAMPLES PAGE LINES
set -euo pipefail
census=$1 examples=$2 page=$3 lines=$4
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cp "$examples"/*.rle "$examples"/*.lif "$folder"/
cp "$examples/blinker.rle" "$folder/<script>window.pwned=1;<script>.rle"
cp "$examples/toad.rle" "$folder/\"><img src=x onerror=\"window.pwned=2\">.lif"
"$census" -q -f html "$folder" >"$page"
"$census" -q "$folder" >"$lines"
