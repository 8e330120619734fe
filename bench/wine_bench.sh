#!/usr/bin/env bash
# The Windows program under Wine against a bare Win32 program with the same window, side by side
# on a private Xvfb with the bench's own prefix and one warm persistent wineserver: first paint,
# peak memory, CPU while animating; then morvelin.exe's size and DLL imports.
# Usage: bench/wine_bench.sh [RUNS [CPU_RUNS]]   (first-paint runs per state, default 10;
#                                                 animating runs, default 5)
# Builds the bare program (and three variants of it) into build/bench-wine; Morvelin is taken as
# build/windows/morvelin.exe, copied first so a rebuild during the run does not disturb it.
# Figures only: exits non-zero only when something could not be measured.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
cpu_runs=${2:-5}
scripts/setup build test ui wine

src=bench/win32
out=$PWD/build/bench-wine
rm -rf "$out/logs"
mkdir -p "$out/logs"

# The runner's X connection is the UI tests' own harness (no GoogleTest in it); children, Xvfb and
# the statistics are the window runner's too (bench/common).
g++ -std=c++20 -O2 -Wall -Wextra -Itests/ui -Itools -Ibench/common bench/wine/wine_bench.cpp \
    bench/common/runner_support.cpp tests/ui/harness.cpp -o "$out/wine_bench" -lX11 -lXtst

# Built as Morvelin is (the windows preset's toolchain): the posix-threads i686 compiler, static,
# GUI subsystem, with the same manifest request.
i686-w64-mingw32-windres -I"$src" "$src/bare_window.rc" -O coff -o "$out/bare_window.res.o"
bare() {
    i686-w64-mingw32-g++-posix -std=c++20 -O2 -Wall -Wextra -municode -static -mwindows "$@" \
        "$src/bare_window.cpp" "$out/bare_window.res.o"
}
bare -o "$out/bare_window.exe"
bare -DBARE_SLEEP_FOR -o "$out/bare_sleep_for.exe"
bare -DBARE_INVALIDATE_EACH -o "$out/bare_invalidate_each.exe"
bare -DBARE_DOUBLE_BUFFER -o "$out/bare_double_buffer.exe"

subjects=(--bare "$out/bare_window.exe")
morvelin=build/windows/morvelin.exe
if [ -f "$morvelin" ]; then
    cp "$morvelin" "$out/morvelin.exe"
    subjects+=(--morvelin "$out/morvelin.exe")
else
    echo "wine_bench: $morvelin is not built yet; measuring the bare program alone" >&2
fi
subjects+=(--variant "bare + sleep_for=$out/bare_sleep_for.exe"
           --variant "bare + InvalidateRect each=$out/bare_invalidate_each.exe"
           --variant "bare + double buffer=$out/bare_double_buffer.exe")

status=0
"$out/wine_bench" --prefix "$out/prefix" --logs "$out/logs" --runs "$runs" --cpu-runs "$cpu_runs" \
    "${subjects[@]}" || status=$?

# DLLs a 32-bit Windows installation ships in its system directory.
windows_dlls=" advapi32.dll comctl32.dll comdlg32.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll ole32.dll
    oleaut32.dll shell32.dll shlwapi.dll user32.dll uxtheme.dll version.dll winmm.dll ws2_32.dll "
echo
echo "Executables"
for exe in "$out/morvelin.exe" "$out/bare_window.exe" "$out/bare_sleep_for.exe"; do
    [ -f "$exe" ] || continue
    bytes=$(stat -c %s "$exe")
    dlls=$(i686-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort -u)
    foreign=""
    for dll in $dlls; do [[ "$windows_dlls" == *" $dll "* ]] || foreign+=" $dll"; done
    printf '  %-22s %7d bytes (%.1f KiB); imports %s%s\n' "$(basename "$exe")" "$bytes" "$(awk "BEGIN { print $bytes / 1024 }")" \
        "$(echo $dlls | tr ' ' ',')" "${foreign:+; NOT shipped with Windows:$foreign}"
done
if [ -f "$out/morvelin.exe" ]; then
    bytes=$(stat -c %s "$out/morvelin.exe")
    echo "  morvelin.exe: $((bytes / 1000)) kB against the goal of at most 300 kB: $([ "$bytes" -le 300000 ] && echo met || echo NOT met)"
fi
exit $status
