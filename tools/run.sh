#!/usr/bin/env bash
# Builds the four programs and brings the system up in a throw-away Wine
# prefix: installs the service, starts it, and opens the control panel on it.
# With DISPLAY set the panel appears on that display; otherwise it runs on a
# private X display and a screenshot of it is saved (the path is printed).
# With a terminal, everything keeps running until Enter is pressed; then the
# panel is closed through the installer's close request, the service stopped
# and the prefix removed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/tools/setup.sh"
lumvik_prepare

echo "built:"
for f in lumviksvc.exe lumvikui.exe lumvikprobe.exe lumviksetup.dll; do
    [ -f "$build/bin/$f" ] && echo "  $build/bin/$f"
done

headless=1
[ -n "${DISPLAY:-}" ] && headless=0
export LUMVIK_USE_DISPLAY=1
panel_pid=""
cleanup() {
    [ -n "$panel_pid" ] && kill "$panel_pid" 2>/dev/null
    lumvik_wine_stop
}
trap cleanup EXIT
lumvik_wine_start
echo "prefix: $WINEPREFIX"

# The programs live in the prefix, as an installer would put them. The
# version check tool is left out: its server name is a placeholder.
dest="$WINEPREFIX/drive_c/Program Files/Zelvan Lumvik"
mkdir -p "$dest"
cp "$build/bin/lumviksvc.exe" "$build/bin/lumvikui.exe" "$build/bin/lumviksetup.dll" "$dest/"
wine "C:\\Program Files\\Zelvan Lumvik\\lumviksvc.exe" /install /silent
wine net start ZelvanLumvik
wine sc query ZelvanLumvik
state=$(wine sc query ZelvanLumvik | tr -d '\r' | awk '/STATE/ {print $4}')
if [ "$state" != "RUNNING" ]; then
    echo "the service is not running" >&2
    exit 1
fi
echo "the service ZelvanLumvik is running in $WINEPREFIX"

wine "C:\\Program Files\\Zelvan Lumvik\\lumvikui.exe" &
panel_pid=$!
if [ "$headless" = 1 ]; then
    shot="$build/lumvikui-screenshot.png"
    rm -f "$shot"
    if wine "$build/bin/lumvik_panel_screenshot.exe" "$(winepath -w "$shot")" 30000 && [ -f "$shot" ]; then
        echo "the control panel is open on the private display $DISPLAY; screenshot: $shot"
    else
        echo "the control panel did not show its window" >&2
        exit 1
    fi
else
    echo "the control panel is open on $DISPLAY"
fi

if [ -t 0 ]; then
    read -r -p "Press Enter to close the panel, stop the service and remove the prefix. " _
fi
# The installer's way: the close request to every window titled with the
# product name, then the wait for the panel's mutex to go.
wine rundll32 "C:\\Program Files\\Zelvan Lumvik\\lumviksetup.dll,ZelvanLumvikExit"
wait "$panel_pid" 2>/dev/null || true
panel_pid=""
wine net stop ZelvanLumvik
