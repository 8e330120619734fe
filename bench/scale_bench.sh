#!/usr/bin/env bash
# What a fractional factor costs Morvelin: CPU while animating and wake-ups while idle at factors
# 1, 1.25, 1.5, 1.75 and 2, on a private Xvfb (Xft.dpi) and under a private headless KWin.
# Usage: bench/scale_bench.sh [ROUNDS [SECONDS]] [--x11-only | --kwin-only]
# (rounds per factor, default 3; seconds of animation per round, default 10)
# Builds the linux preset (Morvelin and the runner); figures only: exits non-zero only when
# something could not be measured.
set -euo pipefail
cd "$(dirname "$0")/.."
only=()
numbers=()
for a in "$@"; do
    case "$a" in
        --x11-only | --kwin-only) only=("$a") ;;
        *) numbers+=("$a") ;;
    esac
done
rounds=${numbers[0]:-3}
seconds=${numbers[1]:-10}
scripts/setup build test ui
cmake --preset linux >/dev/null
cmake --build --preset linux --target morvelin bench_scale
logs=build/bench-scale/logs
rm -rf "$logs"
mkdir -p "$logs"
exec build/linux/bench/bench_scale --program build/linux/morvelin --logs "$logs" --rounds "$rounds" --seconds "$seconds" "${only[@]}"
