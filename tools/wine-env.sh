# A throw-away Wine prefix and a private X display for one run. Never touches
# the user's own prefix. Sourced through setup.sh.
lumvik_wine_start() {
    export WINEPREFIX
    WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/lumvik-prefix.XXXXXX")
    export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    LUMVIK_XVFB_PID=""
    LUMVIK_OWN_DISPLAY=0
    # LUMVIK_USE_DISPLAY=1 (the run command) keeps a display the user has.
    if [ "${LUMVIK_USE_DISPLAY:-0}" = 1 ] && [ -n "${DISPLAY:-}" ]; then
        LUMVIK_OWN_DISPLAY=1
    elif command -v Xvfb >/dev/null; then
        local fifo="$WINEPREFIX.display"
        mkfifo "$fifo"
        Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
        LUMVIK_XVFB_PID=$!
        local disp
        read -r disp <"$fifo"
        rm -f "$fifo"
        export DISPLAY=":$disp"
    fi
    # One wineserver for the whole run, started first: services stop when the
    # last process of the prefix exits otherwise.
    wineserver -p
    wine wineboot -i >/dev/null 2>&1
    # Making the prefix leaves two service managers running, each with its own
    # database: services created through one are unknown to the other, and
    # starts time out with 1053. A restart leaves one.
    wineserver -k
    wineserver -w
    wineserver -p
    if [ -z "$LUMVIK_XVFB_PID" ] && [ "$LUMVIK_OWN_DISPLAY" = 0 ]; then
        wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f >/dev/null 2>&1
    fi
    # As on Windows, a program's open command is found through its extension
    # (a new prefix has the "exefile" class but not ".exe" pointing at it).
    wine reg add 'HKLM\Software\Classes\.exe' /ve /t REG_SZ /d exefile /f >/dev/null 2>&1
    # A crash must end the process at once, not wait in the debugger.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    cp /usr/share/wine/fonts/tahoma*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
}

lumvik_wine_stop() {
    [ -n "${WINEPREFIX:-}" ] || return 0
    wineserver -k 2>/dev/null || true
    [ -n "${LUMVIK_XVFB_PID:-}" ] && kill "$LUMVIK_XVFB_PID" 2>/dev/null
    case "$WINEPREFIX" in */lumvik-prefix.*) rm -rf "$WINEPREFIX" ;; esac
}
