#!/usr/bin/env bash
# Wine for the tests: one prefix, made on first use, and one wineserver kept up for a test run.
# Usage: wine.sh PREFIX start         make the prefix if it is new, start a persistent wineserver
#        wine.sh PREFIX stop          end the wineserver and every program still in the prefix
#        wine.sh PREFIX exec ARGS...  wine ARGS... in the prefix (a CMake emulator, a launcher)
set -euo pipefail
prefix=$1 command=$2
shift 2
# Quiet, and no installer dialogs for the .NET and HTML engines nothing here uses. No menu
# entries or icons on the host for the shortcuts a test installs (winemenubuilder).
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

if ! command -v wine >/dev/null; then
    echo "wine is not installed (scripts/setup wine installs it)" >&2
    exit 1
fi

ensure_prefix() {
    [ -f "$prefix/.morvelin-ready" ] && return 0
    mkdir -p "$(dirname "$prefix")"
    # Parallel first uses wait for the one that makes it.
    exec 9>"$prefix.lock"
    flock -w 300 9 || { echo "wine.sh: timed out waiting for $prefix.lock" >&2; exit 1; }
    if [ ! -f "$prefix/.morvelin-ready" ]; then
        rm -rf "$prefix"
        local log="$prefix.log"
        # No display: nothing of the prefix's making may appear on the user's screen.
        # A crashing program must end with its backtrace on stderr, not wait behind a dialog.
        if ! { env -u DISPLAY timeout 240 wineboot -i &&
               env -u DISPLAY timeout 60 wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f &&
               env -u DISPLAY timeout 60 wineserver -w; } </dev/null >"$log" 2>&1; then
            echo "wine.sh: making the Wine prefix $prefix failed; its log:" >&2
            cat "$log" >&2
            exit 1
        fi
        touch "$prefix/.morvelin-ready"
    fi
    exec 9>&-
}

# Wine's desktop processes (explorer.exe /desktop) of this prefix.
desktop_processes() {
    local pid
    for pid in $(pgrep -f 'explorer.exe /desktop' || true); do
        grep -qzx "WINEPREFIX=$prefix" "/proc/$pid/environ" 2>/dev/null && echo "$pid"
    done
    return 0
}

# One wineserver has one desktop process, on the display of the program that started it. A
# program for another display waits until the last one is gone: a killed X server ends it at
# once, one without a display lingers a second or so; a program started meanwhile finds no
# display to make its window on. (So the tests that run Windows programs take turns.)
await_own_desktop() {
    local pid others
    for _ in $(seq 100); do
        others=0
        for pid in $(desktop_processes); do
            # The process may be gone by now: the redirection's own error must be silenced too,
            # so 2> comes first.
            [ "$(tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | sed -n 's/^DISPLAY=//p')" = "${DISPLAY:-}" ] || others=1
        done
        [ $others -eq 0 ] && return 0
        sleep 0.1
    done
    echo "wine.sh: the desktop of another display is still up after 10 s; going on" >&2
}

case $command in
start)
    ensure_prefix
    # A server left by an interrupted run would refuse a second one.
    wineserver -k </dev/null >/dev/null 2>&1 || true
    # The server and the prefix's services outlive this script: neither may hold on to the
    # test runner's output, or it waits for them. The first program of a server starts the
    # services, so start them here rather than in a test.
    wineserver -p </dev/null >/dev/null 2>&1
    env -u DISPLAY timeout 60 wine cmd /c exit 0 </dev/null >/dev/null 2>&1
    ;;
stop)
    wineserver -k </dev/null 2>/dev/null || true
    ;;
exec)
    ensure_prefix
    await_own_desktop
    exec wine "$@"
    ;;
*)
    echo "usage: wine.sh PREFIX start|stop|exec ARGS..." >&2
    exit 2
    ;;
esac
