#!/usr/bin/env bash
# Morvelin's browser page against a bare page in plain JavaScript, side by side in each engine
# the web tests drive (headless Chromium, headless Firefox ESR, WebKitGTK's MiniBrowser on a
# private Xvfb): load to shown, Enter to the first frame, CPU while animating, idle tasks, size.
# Usage: bench/web_bench.sh [RUNS [CPU_RUNS [PAGE]]]   (load runs per subject and engine, default
# 10; animating runs, default 3; the page's folder, default build/web)
# Takes the page from PAGE (cmake --build --preset web) and the frames for the bare page from the
# linux build's morvelin-frames, copied into build/bench-web so a rebuild can't disturb.
# Figures only: exits non-zero only when something could not be measured.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
cpu_runs=${2:-3}
page=${3:-build/web}
scripts/setup web web-test
tests/web/npm_install.sh

out=build/bench-web
for f in "$page/index.html" "$page/morvelin.js" "$page/morvelin.wasm" build/linux/tools/morvelin-frames; do
    [ -f "$f" ] || { echo "web_bench: $f is not built (cmake --build --preset web, and --preset linux)" >&2; exit 1; }
done
rm -rf "$out"
mkdir -p "$out/morvelin" "$out/bare" "$out/frames"
# The page's folder as the .zip carries it: the page, its script, the program, the manifest,
# the worker and the icons (not the test build's broken-layout/).
find "$page" -maxdepth 1 -type f \( -name '*.html' -o -name '*.js' -o -name '*.wasm' -o -name '*.png' -o -name '*.webmanifest' \) \
    -exec cp {} "$out/morvelin/" \;
cp bench/web/bare.html "$out/bare/index.html"
cp bench/web/bare.js "$out/bare/"
# The clock, the first script in each page's head.
for subject in morvelin bare; do
    cp bench/web/clock.js "$out/$subject/bench-clock.js"
    sed -i '0,/<head>/s//<head>\n<script src="bench-clock.js"><\/script>/' "$out/$subject/index.html"
    grep -q 'bench-clock.js' "$out/$subject/index.html" || { echo "web_bench: no <head> in $subject's page for the clock" >&2; exit 1; }
done
build/linux/tools/morvelin-frames "$out/frames" >/dev/null
node bench/web/pack_frames.mjs "$out/frames" "$out/bare/frames.bin"
exec node bench/web/web_bench.mjs --runs "$runs" --cpu-runs "$cpu_runs" --root "$out" --built "$page" \
    --subject "bare page=bare" --subject "Morvelin=morvelin"
