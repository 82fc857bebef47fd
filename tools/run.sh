#!/usr/bin/env bash
# Builds the four programs and brings the system up in a throw-away Wine
# prefix: installs the service, starts it and shows that it runs. With a
# terminal, it keeps running until Enter is pressed; then everything goes.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/tools/deps.sh"
. "$root/tools/wine-env.sh"

lumvik_ensure_packages "${LUMVIK_PACKAGES[@]}"
build=${LUMVIK_BUILD_DIR:-$root/build}
lumvik_build "$root" "$build"

echo "built:"
for f in lumviksvc.exe lumvikui.exe lumvikprobe.exe lumviksetup.dll; do
    [ -f "$build/bin/$f" ] && echo "  $build/bin/$f"
done

trap lumvik_wine_stop EXIT
lumvik_wine_start
echo "prefix: $WINEPREFIX"

# The service program lives in the prefix, as an installer would put it.
dest="$WINEPREFIX/drive_c/Program Files/Zelvan Lumvik"
mkdir -p "$dest"
cp "$build/bin/lumviksvc.exe" "$dest/"
wine "C:\\Program Files\\Zelvan Lumvik\\lumviksvc.exe" /install /silent
wine net start ZelvanLumvik
wine sc query ZelvanLumvik
state=$(wine sc query ZelvanLumvik | tr -d '\r' | awk '/STATE/ {print $4}')
if [ "$state" != "RUNNING" ]; then
    echo "the service is not running" >&2
    exit 1
fi
echo "the service ZelvanLumvik is running in $WINEPREFIX"

if [ -t 0 ]; then
    read -r -p "Press Enter to stop it and remove the prefix. " _
fi
wine net stop ZelvanLumvik
