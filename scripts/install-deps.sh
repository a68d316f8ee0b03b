#!/bin/bash
# Installs the Debian packages that building and testing cyclomat need, and
# only those that are missing: nothing is fetched when all are present.
set -euo pipefail

# The build and its tests; callers add what else they need (the test command
# adds chromium and python3 for the census page, the benchmarks their tools).
packages=(cmake g++ make pkg-config libgd-dev libgtest-dev nlohmann-json3-dev nettle-dev groff-base "$@")
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" </dev/null
