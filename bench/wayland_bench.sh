#!/usr/bin/env bash
# Morvelin under Wayland against a bare wl_shm + xdg-shell client, side by side on one private
# headless sway: first paint, peak memory, CPU while animating, idle wake-ups.
# Usage: bench/wayland_bench.sh [RUNS [CPU_RUNS]]   (first-paint runs per subject, default 10;
# animating runs, default 3)
# Builds the bare client and the runner itself into build/bench-wayland; Morvelin is taken as
# build/linux/morvelin, or as $MORVELIN (a copy of it); $MORVELIN_BEFORE names another build,
# measured beside it ("Morvelin before").
# Figures only: exits non-zero only when something could not be measured.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
cpu_runs=${2:-3}
scripts/setup build test ui bench

src=bench/wayland
out=build/bench-wayland
rm -rf "$out/logs"
mkdir -p "$out/logs" "$out/protocols"
cxx=(g++ -std=c++20 -O2 -Wall -Wextra)
cc=(gcc -std=c11 -O2 -Wall -Wextra)

# The protocols' client code, generated fresh from Debian's wayland-protocols.
protocols=$(pkg-config --variable=pkgdatadir wayland-protocols)
scanner=$(pkg-config --variable=wayland_scanner wayland-scanner)
objects=()
for xml in stable/xdg-shell/xdg-shell.xml unstable/xdg-decoration/xdg-decoration-unstable-v1.xml; do
    name=$(basename "$xml" .xml)
    "$scanner" client-header "$protocols/$xml" "$out/protocols/$name-client-protocol.h"
    "$scanner" private-code "$protocols/$xml" "$out/protocols/$name-protocol.c"
    "${cc[@]}" -c "$out/protocols/$name-protocol.c" -o "$out/protocols/$name.o" $(pkg-config --cflags wayland-client)
    objects+=("$out/protocols/$name.o")
done
# The floor is linked as Morvelin is (C++ runtime static, unused sections and libraries dropped),
# so the comparison is of the programs, not of their link modes.
"${cxx[@]}" -static-libstdc++ -static-libgcc -Wl,--gc-sections -Wl,--as-needed -I"$out/protocols" \
    "$src/bare_client.cpp" "${objects[@]}" -o "$out/bare_client" \
    $(pkg-config --cflags --libs wayland-client xkbcommon fontconfig freetype2)
# sway, its IPC, the virtual keyboard and screencopy are the UI tests' own (tests/ui: sway.cpp,
# wayland_session.cpp, on their harness; no GoogleTest in them); children and the /proc figures
# are the other runners' (bench/common).
"${cxx[@]}" -Itests/ui -Itools -Ibench/common "$src/wayland_bench.cpp" bench/common/runner_support.cpp \
    tests/ui/sway.cpp tests/ui/wayland_session.cpp tests/ui/wayland_dispatch.cpp tests/ui/wayland_protocols.cpp tests/ui/harness.cpp \
    -o "$out/wayland_bench" $(pkg-config --cflags --libs wayland-client xkbcommon) -lX11 -lXtst

# The limit: the same client with no caption, linked with no fontconfig and no FreeType.
"${cxx[@]}" -DBARE_NO_TEXT -static-libstdc++ -static-libgcc -Wl,--gc-sections -Wl,--as-needed -I"$out/protocols" \
    "$src/bare_client.cpp" "${objects[@]}" -o "$out/bare_client_no_text" $(pkg-config --cflags --libs wayland-client xkbcommon)
subjects=(--floor "$out/bare_client" --variant "bare client, no text=$out/bare_client_no_text")
if [ -n "${MORVELIN_BEFORE:-}" ]; then
    cp "$MORVELIN_BEFORE" "$out/morvelin-before"
    subjects+=(--variant "Morvelin before=$out/morvelin-before")
fi
morvelin=${MORVELIN:-build/linux/morvelin}
if [ -x "$morvelin" ]; then
    # A copy, so a rebuild during the run can't disturb it.
    cp "$morvelin" "$out/morvelin"
    # The floor again, linked against every library Morvelin names (its DT_NEEDED) beyond the C
    # library: what loading them costs, apart from what Morvelin does.
    needed=$(objdump -p "$out/morvelin" | awk '$1 == "NEEDED" && $2 !~ /^(libc|libm|ld-linux)/ { print "-l:" $2 }')
    "${cxx[@]}" -static-libstdc++ -static-libgcc -Wl,--gc-sections -I"$out/protocols" \
        "$src/bare_client.cpp" "${objects[@]}" -o "$out/bare_client_libraries" \
        $(pkg-config --cflags --libs wayland-client xkbcommon fontconfig freetype2) -Wl,--no-as-needed $needed
    subjects+=(--morvelin "$out/morvelin" --variant "bare + Morvelin's libraries=$out/bare_client_libraries")
else
    echo "wayland_bench: $morvelin is not built yet; measuring the bare clients only" >&2
fi
exec "$out/wayland_bench" --runs "$runs" --cpu-runs "$cpu_runs" --logs "$out/logs" "${subjects[@]}"
