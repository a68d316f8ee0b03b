#!/bin/bash
# Renders the manual page as man would and fails on any warning from groff,
# or when the page does not come out with its name line.
#   man_page_test.sh PAGE 'NAME LINE AS RENDERED'
set -euo pipefail
page=$1
expected=$2

warnings=$(groff -man -ww -z -Tutf8 "$page" 2>&1)
if [ -n "$warnings" ]; then
  echo "groff warns about $page:"
  echo "$warnings"
  exit 1
fi

name_line=$(groff -man -Tascii -P-cbou "$page" 2>/dev/null | grep -m1 -A1 -x 'NAME' | tail -n1 || true)
if [ "$name_line" != "$expected" ]; then
  echo "NAME line rendered as: '$name_line'"
  exit 1
fi
