#!/usr/bin/env bash
# --maximized under GNOME's compositor: a headless mutter on a private session bus with no
# service files, Morvelin started RUNS times on it with its protocol log (WAYLAND_DEBUG=1), first
# with the compositor and the program free to use every core, then with both pinned to one
# (taskset -c 0). For each start: the size of the first configure, and of the last buffer on the
# window's surface once the window has settled; a start ended maximized when that buffer is as
# wide as the output.
# Usage: bench/mutter_maximized.sh [RUNS [PROGRAM]]   (default 10 starts each; build/linux/morvelin)
# Figures only: exits non-zero only when something could not be measured.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
program=$(realpath "${2:-build/linux/morvelin}")
scripts/setup bench
[ -x "$program" ] || { echo "mutter_maximized: no program at $program (cmake --preset linux && cmake --build --preset linux)" >&2; exit 1; }

source bench/common/headless_mutter.sh

width=1024 height=768
out=build/bench-mutter
rm -rf "$out"
mkdir -p "$out/logs"
out=$(realpath "$out")

# Reads a program's protocol log: "FIRST_W FIRST_H LAST_W LAST_H", the first configure's size and
# the size of the buffer last attached to the window's surface (the one given its xdg_surface).
read_log() {
    awk '
        !surface && /-> xdg_wm_base@[0-9]+\.get_xdg_surface\(/ { match($0, /wl_surface@[0-9]+\)/); surface = substr($0, RSTART, RLENGTH - 1) }
        !first && /\] xdg_toplevel@[0-9]+\.configure\(/ { match($0, /configure\([-0-9]+, [-0-9]+/); split(substr($0, RSTART + 10, RLENGTH - 10), s, ", "); first = s[1] " " s[2] }
        /-> wl_shm_pool@[0-9]+\.create_buffer\(/ { match($0, /wl_buffer@[0-9]+, [0-9]+, [0-9]+, [0-9]+/); split(substr($0, RSTART, RLENGTH), b, ", "); size[b[1]] = b[3] " " b[4] }
        surface && index($0, "-> " surface ".attach(wl_buffer@") { match($0, /wl_buffer@[0-9]+/); last = size[substr($0, RSTART, RLENGTH)] }
        END { print (first ? first : "- -"), (last ? last : "- -") }' "$1"
}
export -f read_log

# One mutter, RUNS starts of the program on it; $1 names the set, the rest prefixes both commands.
run_set() {
    local name=$1; shift
    local dir="$out/$name"
    MUTTER_PIN="$*" RUNS=$runs PROGRAM="$program" DIR="$dir" WIDTH=$width HEIGHT=$height in_private_session "$dir" bash -c '
        set -u
        start_mutter "$DIR/mutter.log" "$WIDTH" "$HEIGHT" $MUTTER_PIN || exit 1
        for run in $(seq "$RUNS"); do
            WAYLAND_DISPLAY=morvelin-bench WAYLAND_DEBUG=1 MORVELIN_BACKEND=wayland $MUTTER_PIN "$PROGRAM" --maximized \
                > /dev/null 2> "$DIR/run-$run.log" &
            client=$!
            # Until the window has a buffer (a pinned mutter sometimes answers a new client only
            # after seconds), then long enough for any second configure and the buffer that
            # answers it.
            for _ in $(seq 200); do
                read_log "$DIR/run-$run.log" | grep -qv -- "- -$" && break
                sleep 0.05
            done
            sleep 1.5
            kill "$client"; wait "$client" 2> /dev/null || true
        done
        kill "$compositor"; wait "$compositor" 2> /dev/null || true'
    local maximized=0
    printf '%-22s' "$name"
    for run in $(seq "$runs"); do
        read -r fw fh lw lh < <(read_log "$dir/run-$run.log")
        [ "$lw" = "$width" ] && maximized=$((maximized + 1))
        printf ' %s×%s→%s×%s' "$fw" "$fh" "$lw" "$lh"
    done
    printf '\n%-22s maximized at %d of %d starts\n' "" "$maximized" "$runs"
}

echo "mutter $(mutter --version | head -1 | awk '{print $2}'), $runs starts each: first configure → last buffer on the window (logs in $out)"
run_set "every core"
run_set "one core (taskset -c 0)" taskset -c 0
