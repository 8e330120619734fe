#!/usr/bin/env bash
# Morvelin as a user feels it, against baseline windows (raw Xlib + Xft, GTK 3, FLTK), side by
# side on a private Xvfb: first paint, peak memory, CPU and wake-ups, frame period.
# Usage: bench/window_bench.sh [--accessibility] [RUNS]   (first-paint runs per subject, default 10)
# --accessibility: Morvelin with no session bus, on a private one with assistive technology
# absent, and with it asking, against the raw Xlib floor (no GTK, no FLTK).
# Builds the baselines itself into build/bench-window; Morvelin is taken as build/linux/morvelin,
# or as $MORVELIN; $MORVELIN_BEFORE names another build, measured in full beside it ("Morvelin before").
# Figures only: exits non-zero only when something could not be measured.
set -euo pipefail
cd "$(dirname "$0")/.."
accessibility=
if [ "${1:-}" = --accessibility ]; then
    accessibility=1
    shift
fi
runs=${1:-10}
scripts/setup build test ui bench

src=bench/window
out=build/bench-window
rm -rf "$out/logs"
mkdir -p "$out/logs"
cxx=(g++ -std=c++20 -O2 -Wall -Wextra)
cc=(gcc -std=c11 -O2 -Wall -Wextra)
# The X connection is the UI tests' own harness (no GoogleTest in it); children, Xvfb and the
# statistics are the Wine runner's too (bench/common).
"${cxx[@]}" -Itests/ui -Itools -Ibench/common "$src/window_bench.cpp" bench/common/runner_support.cpp \
    bench/common/private_bus.cpp tests/ui/harness.cpp -o "$out/window_bench" -lX11 -lXtst
"${cc[@]}" -shared -fPIC "$src/sleep_log.c" -o "$out/sleep_log.so" -ldl
"${cxx[@]}" "$src/sleep_loop.cpp" -o "$out/sleep_loop"
# The floor is linked as Morvelin is (C++ runtime static, unused sections and libraries dropped),
# so the comparison is of the programs, not of their link modes.
"${cxx[@]}" -static-libstdc++ -static-libgcc -Wl,--gc-sections -Wl,--as-needed \
    "$src/raw_window.cpp" -o "$out/raw_window" $(pkg-config --cflags --libs xft x11)
subjects=(--floor "$out/raw_window")
if [ -z "$accessibility" ]; then
    "${cc[@]}" "$src/gtk_window.c" -o "$out/gtk_window" $(pkg-config --cflags --libs gtk+-3.0)
    "${cxx[@]}" "$src/fltk_window.cpp" -o "$out/fltk_window" $(fltk-config --cxxflags --ldflags)
    subjects+=(--other "GTK 3=$out/gtk_window" --other "FLTK 1.3=$out/fltk_window")
fi
morvelin=${MORVELIN:-build/linux/morvelin}
if [ -n "${MORVELIN_BEFORE:-}" ]; then
    # A copy, so a rebuild during the run can't disturb it.
    cp "$MORVELIN_BEFORE" "$out/morvelin-before"
    subjects+=(--compare "Morvelin before=$out/morvelin-before")
fi
if [ -x "$morvelin" ]; then
    subjects+=(--morvelin "$morvelin" ${accessibility:+--accessibility})
elif [ -n "$accessibility" ]; then
    echo "window_bench: --accessibility needs $morvelin" >&2
    exit 1
else
    echo "window_bench: $morvelin is not built yet; measuring the baselines only" >&2
fi
exec "$out/window_bench" --runs "$runs" --shim "$out/sleep_log.so" --bare-loop "$out/sleep_loop" \
    --logs "$out/logs" "${subjects[@]}"
