#!/usr/bin/env bash
# Builds the four programs and brings the system up in a throw-away Wine prefix.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/tools/deps.sh"

lumvik_ensure_packages "${LUMVIK_PACKAGES[@]}"
build=${LUMVIK_BUILD_DIR:-$root/build}
lumvik_build "$root" "$build"

echo "built:"
for f in lumviksvc.exe lumvikui.exe lumvikprobe.exe lumviksetup.dll; do
    [ -f "$build/bin/$f" ] && echo "  $build/bin/$f"
done
