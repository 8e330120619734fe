#!/usr/bin/env bash
# Morvelin's browser page against a bare page in plain JavaScript, side by side in one headless
# Chromium: load to shown, Enter to the first frame, CPU while animating, idle tasks, size.
# Usage: bench/web_bench.sh [RUNS [CPU_RUNS]]   (load runs per subject, default 10; animating
# runs, default 3)
# Takes the page from build/web (cmake --build --preset web) and the frames for the bare page
# from the linux build's morvelin-frames, copied into build/bench-web so a rebuild can't disturb.
# Figures only: exits non-zero only when something could not be measured.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
cpu_runs=${2:-3}
scripts/setup web
tests/web/npm_install.sh

out=build/bench-web
for f in build/web/index.html build/web/morvelin.js build/web/morvelin.wasm build/linux/tools/morvelin-frames; do
    [ -f "$f" ] || { echo "web_bench: $f is not built (cmake --build --preset web, and --preset linux)" >&2; exit 1; }
done
rm -rf "$out"
mkdir -p "$out/morvelin" "$out/bare" "$out/frames"
cp build/web/index.html build/web/morvelin.js build/web/morvelin.wasm "$out/morvelin/"
cp build/web/morvelin.png "$out/morvelin/" 2>/dev/null || true
cp bench/web/bare.html "$out/bare/index.html"
build/linux/tools/morvelin-frames "$out/frames" >/dev/null
node bench/web/pack_frames.mjs "$out/frames" "$out/bare/frames.bin"
exec node bench/web/web_bench.mjs --runs "$runs" --cpu-runs "$cpu_runs" --root "$out" \
    --subject "bare page=bare" --subject "Morvelin=morvelin"
