#!/bin/bash
# Makes the page of a real census for the browser tests: the examples, a
# small collection (a blinker, a toad and a glider in a row), the Gosper gun, a blinker under
# file names that would run script if they were not escaped (a file name
# cannot hold "/", so the script tag is left open) and one whose #N name would.
# Options before PAGE go to the census.
#   census_page.sh CENSUS EXAMPLES [OPTION...] PAGE LINES
set -euo pipefail
census=$1 examples=$2
shift 2
options=("${@:1:$#-2}")
page=${*: -2:1} lines=${*: -1}
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cp "$examples"/*.rle "$examples"/*.lif "$folder"/
printf 'x = 23, y = 3, rule = B3/S23\n3o8b3o7bo$10b3o9bo$20b3o!\n' >"$folder/row.rle"
# The Gosper glider gun: a kind the summary counts as "gun".
printf 'x = 36, y = 9, rule = B3/S23\n24bo$22bobo$12b2o6b2o12b2o$11bo3bo4b2o12b2o$2o8bo5bo3b2o$2o8bo3bob2o4bobo$10bo5bo7bo$11bo3bo$12b2o!\n' >"$folder/gosper-gun.rle"
cp "$examples/blinker.rle" "$folder/<script>window.pwned=1;<script>.rle"
cp "$examples/toad.rle" "$folder/\"><img src=x onerror=\"window.pwned=2\">.lif"
{ echo '#N </script><script>window.pwned=3</script><b onmouseover="window.pwned=4">'; grep -v '^#' "$examples/beacon.rle"; } \
  >"$folder/named.rle"
"$census" -q -f html "${options[@]}" "$folder" >"$page"
"$census" -q "${options[@]}" "$folder" >"$lines"
