#!/usr/bin/env bash
# Draws the reference pictures with GDI under Wine, then compares our canvas against them.
# Usage: run_conformance.sh CONFORMANCE_TEST GDI_REFERENCE_EXE CASES WORKDIR
# Exits 77 (skipped) when Wine or the cross-built reference program is missing.
set -euo pipefail
test_bin=$1 exe=$2 cases=$3 work=$4

if ! command -v wine >/dev/null; then
    echo "conformance skipped: wine is not installed (scripts/setup wine installs it)"; exit 77
fi
if [ ! -f "$exe" ]; then
    echo "conformance skipped: $exe was not built (needs g++-mingw-w64-i686; scripts/setup wine)"; exit 77
fi

export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$work"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i </dev/null >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; exit 1; }
fi
out="$work/gdi"
rm -rf "$out" && mkdir -p "$out"
timeout 120 wine "$exe" "$(winepath -w "$cases")" "$(winepath -w "$out")" </dev/null
wineserver -k 2>/dev/null || true
MORVELIN_GDI_DIR="$out" exec "$test_bin"
