#!/usr/bin/env bash
# The browser build's suite: the page in BUILD_DIR served on 127.0.0.1 and driven in each engine
# of browser.mjs, one after the other (headless Chromium, headless Firefox ESR, and WebKitGTK's
# MiniBrowser on an Xvfb of its own), its frames compared with GDI's in GDI_FRAMES (the
# conformance run's frame-NN.pbm).
# Usage: run_web_tests.sh BUILD_DIR GDI_FRAMES
set -euo pipefail
build=$(cd "$1" && pwd) gdi=$2
here=$(cd "$(dirname "$0")" && pwd)
for f in index.html morvelin.js morvelin.wasm; do
    [ -f "$build/$f" ] || { echo "web tests: $build/$f is missing (cmake --build --preset web)" >&2; exit 1; }
done
if [ ! -f "$gdi/frame-63.pbm" ]; then
    echo "web tests: GDI's frames are not in $gdi (the linux build's conformance test draws them under Wine)" >&2
    exit 1
fi
"$here/npm_install.sh"
cd "$here/../.."
MORVELIN_WEB_BUILD=$build MORVELIN_GDI_FRAMES=$(cd "$gdi" && pwd) \
    exec node --test --test-concurrency=1 tests/web/
