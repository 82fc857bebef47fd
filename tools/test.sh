#!/usr/bin/env bash
# Builds everything and runs every test under Wine in a throw-away prefix.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/tools/setup.sh"
lumvik_prepare

trap lumvik_wine_stop EXIT
lumvik_wine_start
# Tests share the prefix's registry and service manager: run them one by one.
ctest --test-dir "$build" --output-on-failure --timeout 300 "$@"
