#!/usr/bin/env bash
# Builds the programs and runs the benchmarks (never part of the tests) in a
# throw-away Wine prefix; each prints its figures next to its floors,
# measured in the same run.
#
#   bash tools/bench.sh                 every benchmark
#   bash tools/bench.sh scan [n ...]    the scan for n Run values (100 500 2000)
#   bash tools/bench.sh store           the store save and load
#   bash tools/bench.sh idle [seconds]  the idle service next to a do-nothing service (60)
#   bash tools/bench.sh lateness        the first start after a logon
#   bash tools/bench.sh refresh         the panel's refresh over the control interface
#   bash tools/bench.sh stop            a stop of the service once its scheduler has ended
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/tools/setup.sh"
lumvik_prepare quiet
bin="$build/bin"

trap lumvik_wine_stop EXIT
lumvik_wine_start
# The scan's fixture makes shortcuts: no menu builder may run beside the timing.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"

# The Linux process of a program running in this prefix, by its command line
# (Wine pads it with blanks); a second pattern excludes.
prefix_pid() {
    local p
    for p in $(pgrep -f "$1"); do
        [ -n "${2:-}" ] && tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | grep -q -- "$2" && continue
        if tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX"; then
            echo "$p"
            return 0
        fi
    done
    return 1
}

# Processor time in ns, voluntary context switches (each one a thread that
# blocked and was woken again: its wake-ups) and resident
# set in KiB of a process, summed over its threads.
process_sample() {
    local pid=$1 cpu=0 switches=0 t v n
    for t in /proc/"$pid"/task/*; do
        read -r v _ <"$t/schedstat" || continue
        cpu=$((cpu + v))
        n=$(awk '/^voluntary_ctxt_switches/ {print $2}' "$t/status")
        switches=$((switches + n))
    done
    echo "$cpu $switches $(awk '/VmRSS/ {print $2}' /proc/"$pid"/status)"
}

wait_running() {
    local i
    for i in $(seq 100); do
        wine sc query "$1" | tr -d '\r' | grep -q RUNNING && return 0
        sleep 0.1
    done
    echo "service $1 did not start" >&2
    return 1
}

bench_idle() {
    local seconds=${1:-60}
    local dest="$WINEPREFIX/drive_c/Program Files/Zelvan Lumvik"
    mkdir -p "$dest"
    cp "$bin/lumviksvc.exe" "$dest/"
    # A folder without blanks: the floor's command line carries an argument.
    mkdir -p "$WINEPREFIX/drive_c/lumvikbench"
    cp "$bin/lumvik_idle_floor_service.exe" "$WINEPREFIX/drive_c/lumvikbench/"
    wine "C:\\Program Files\\Zelvan Lumvik\\lumviksvc.exe" /install /silent
    # The floor, and a second service that only wakes every 500 ms as the
    # scheduler's idle turn does: what a timed wait alone costs here.
    local floorExe="C:\\lumvikbench\\lumvik_idle_floor_service.exe"
    wine sc create LumvikIdleFloor binPath= "$floorExe" >/dev/null
    wine sc create LumvikIdleTurn binPath= "$floorExe 500" >/dev/null
    local name
    for name in ZelvanLumvik LumvikIdleFloor LumvikIdleTurn; do
        wine net start "$name" >/dev/null 2>&1 || true
        wait_running "$name"
    done
    local svc floor turn
    svc=$(prefix_pid 'lumviksvc.exe')
    floor=$(prefix_pid 'lumvik_idle_floor_service.exe' 'exe 500')
    turn=$(prefix_pid 'lumvik_idle_floor_service.exe 500')
    # Past its start: the empty boot list sends the service idle at its first turn.
    sleep 5
    local pid before after
    declare -A before after
    for pid in "$svc" "$floor" "$turn"; do before[$pid]=$(process_sample "$pid"); done
    sleep "$seconds"
    for pid in "$svc" "$floor" "$turn"; do after[$pid]=$(process_sample "$pid"); done
    echo "idle for $seconds s; per minute: processor ms, wake-ups; working set KiB"
    for row in "service:$svc" "do-nothing:$floor" "500-ms-wait-only:$turn"; do
        pid=${row#*:}
        echo "${row%%:*} ${before[$pid]} ${after[$pid]}" | awk -v s="$seconds" '{
            printf "%-18s %8.1f %8.0f %8d\n", $1, ($5 - $2) / 1e6 * 60 / s, ($6 - $3) * 60 / s, $7 }'
    done
    for name in LumvikIdleTurn LumvikIdleFloor ZelvanLumvik; do
        wine net stop "$name" >/dev/null 2>&1 || true
    done
}

run_exe() {
    local exe=$1
    shift
    echo "== $exe $*"
    wine "$bin/$exe.exe" "$@" | tr -d '\r'
}

what=${1:-all}
[ $# -gt 0 ] && shift
case "$what" in
    scan) run_exe lumvik_scan_benchmark "$@" ;;
    store) run_exe lumvik_store_benchmark "$@" ;;
    idle) echo "== idle"; bench_idle "$@" ;;
    lateness) run_exe lumvik_lateness_benchmark ;;
    refresh) run_exe lumvik_refresh_benchmark ;;
    stop) run_exe lumvik_stop_benchmark ;;
    all)
        run_exe lumvik_scan_benchmark
        run_exe lumvik_store_benchmark
        run_exe lumvik_lateness_benchmark
        run_exe lumvik_stop_benchmark
        echo "== idle"
        bench_idle 60
        ;;
    *) echo "unknown benchmark $what" >&2; exit 2 ;;
esac
