#!/usr/bin/env bash
# Draws the reference pictures with GDI under Wine, then compares our canvas against them.
# Usage: run_conformance.sh CONFORMANCE_TEST GDI_REFERENCE_EXE CASES WORKDIR WINEPREFIX
# Exits 77 (skipped) when Wine or the cross-built reference program is missing.
set -euo pipefail
test_bin=$1 exe=$2 cases=$3 work=$4 prefix=$5
wine_sh="$(cd "$(dirname "$0")/../wine" && pwd)/wine.sh"

if ! command -v wine >/dev/null; then
    echo "conformance skipped: wine is not installed (scripts/setup wine installs it)"; exit 77
fi
if [ ! -f "$exe" ]; then
    echo "conformance skipped: $exe was not built (needs g++-mingw-w64-i686; scripts/setup wine)"; exit 77
fi

# No window is needed, and none may appear on the user's display.
unset DISPLAY
out="$work/gdi"
rm -rf "$out" && mkdir -p "$out"
# winepath needs the prefix too; wine.sh gives it and makes the prefix if it is new.
cases_w=$("$wine_sh" "$prefix" exec winepath -w "$cases")
out_w=$("$wine_sh" "$prefix" exec winepath -w "$out")
timeout 120 "$wine_sh" "$prefix" exec "$exe" "$cases_w" "$out_w" </dev/null
MORVELIN_GDI_DIR="$out" exec "$test_bin"
