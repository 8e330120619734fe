#!/usr/bin/env bash
# Makes the Debian package with cpack and checks it: the files it holds, its control fields,
# and the files as installed: the program answers, the desktop entry, the metainfo and the
# manual page pass their validators, and every icon is the program's picture, each pixel an
# N x N square.
#   package_test.sh BUILD_DIR WORK_DIR VERSION ICON.pam ARCH [EMULATOR...]
# ARCH is the Debian architecture the build is for; EMULATOR, in a cross build, what runs its
# programs (qemu-aarch64 -L /).
set -uo pipefail
build=$1 work=$2 version=$3 picture=$4 arch=$5
shift 5
emulator=("$@")
failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }

missing=""
for tool in cpack dpkg-deb dpkg-shlibdeps readelf desktop-file-validate appstreamcli groff pngtopam pamscale pamenlarge; do
    command -v "$tool" >/dev/null || missing="$missing $tool"
done
if [ -n "$missing" ]; then
    echo "FAIL: missing$missing (Debian packages cmake, dpkg-dev, desktop-file-utils, appstream, groff-base, netpbm; scripts/setup build)" >&2
    exit 1
fi

rm -rf "$work" && mkdir -p "$work" || exit 1
if ! timeout 240 cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
    echo "FAIL: cpack failed; its output ends:" >&2
    tail -n 20 "$work/cpack.log" >&2
    exit 1
fi
deb="$work/morvelin_${version}_$arch.deb"
if [ ! -f "$deb" ]; then
    echo "FAIL: cpack made no $(basename "$deb"); it made: $(cd "$work" && ls -- *.deb 2>/dev/null)" >&2
    exit 1
fi

# The files, and nothing else.
expected="./usr/bin/morvelin
./usr/lib/morvelin/morvelin-accessibility.so
./usr/share/applications/morvelin.desktop
./usr/share/icons/hicolor/128x128/apps/morvelin.png
./usr/share/icons/hicolor/32x32/apps/morvelin.png
./usr/share/icons/hicolor/64x64/apps/morvelin.png
./usr/share/man/man1/morvelin.1.gz
./usr/share/metainfo/org.morvelin.morvelin.metainfo.xml"
actual=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)
[ "$actual" = "$expected" ] || fail "the package holds:
$actual
instead of:
$expected"

# Control fields: the name, the version, and what it needs, the font among it.
[ "$(dpkg-deb -f "$deb" Package)" = morvelin ] || fail "Package: $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version: $(dpkg-deb -f "$deb" Version), not $version"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "Architecture: $(dpkg-deb -f "$deb" Architecture), not $arch"
depends=$(dpkg-deb -f "$deb" Depends)
# One relation a line, without its version.
relations=$(sed -e 's/ *([^)]*)//g' -e 's/, */\n/g' <<<"$depends")
for needed in libc6 libx11-6 libxext6 libfontconfig1 libfreetype6 libwayland-client0 libwayland-cursor0 libxkbcommon0 libdecor-0-0 'fonts-liberation2 | fonts-liberation | fonts-dejavu-core'; do
    grep -qxF -- "$needed" <<<"$relations" || fail "Depends lacks '$needed': $depends"
done
# The Wayland title bar's plugin, where the compositor draws none.
[ "$(dpkg-deb -f "$deb" Recommends)" = "libdecor-0-plugin-1-cairo | libdecor-0-plugin-1" ] ||
    fail "Recommends: $(dpkg-deb -f "$deb" Recommends)"

root="$work/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"

# The program and the module are built for that architecture (readelf's name of its machine,
# and for armhf the floating point calling convention, which armel lacks).
abi=""
case $arch in
amd64) machine="Advanced Micro Devices X86-64" ;;
arm64) machine=AArch64 ;;
armhf) machine=ARM abi="hard-float ABI" ;;
*) machine="" ;;
esac
for elf in usr/bin/morvelin usr/lib/morvelin/morvelin-accessibility.so; do
    header=$(readelf -h "$root/$elf" 2>/dev/null)
    found=$(sed -n 's/^ *Machine: *//p' <<<"$header")
    [ -n "$machine" ] && [ "$found" = "$machine" ] || fail "$elf is for '$found', not $arch"
    [ -z "$abi" ] || grep -q "Flags:.*$abi" <<<"$header" || fail "$elf is not built for the $abi: $(grep Flags: <<<"$header")"
done

# The program as installed, needing no display for this.
answer=$(env -u DISPLAY -u WAYLAND_DISPLAY "${emulator[@]}" "$root/usr/bin/morvelin" --version 2>&1)
status=$?
[ "$status" = 0 ] && [ "$answer" = "morvelin $version" ] || fail "morvelin --version gave '$answer', exit code $status"

out=$(desktop-file-validate "$root/usr/share/applications/morvelin.desktop" 2>&1) && [ -z "$out" ] ||
    fail "desktop-file-validate: $out"
out=$(appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/org.morvelin.morvelin.metainfo.xml" 2>&1) ||
    fail "appstreamcli validate: $out"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/org.morvelin.morvelin.metainfo.xml" ||
    fail "the metainfo names no release $version"

# The manual page: no groff warnings, and it documents every option and the keys.
page="$root/usr/share/man/man1/morvelin.1.gz"
out=$(gzip -dc "$page" | LC_ALL=C.UTF-8 groff -man -ww -z -Tutf8 2>&1)
[ -z "$out" ] || fail "groff warns about the manual page: $out"
text=$(gzip -dc "$page" | groff -man -Tascii -P-cbou 2>/dev/null)
for word in --maximized --minimized -iconic --help --version Esc Enter Space GDK_SCALE Xft.dpi "morvelin $version"; do
    grep -qF -- "$word" <<<"$text" || fail "the manual page does not mention $word"
done

# Each icon reduced back by its factor is the picture, and blown up again is itself: every
# pixel an N x N square of the picture's pixel.
for size in 32 64 128; do
    icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/morvelin.png"
    n=$((size / 32))
    pngtopam -alphapam "$icon" >"$work/icon-$size.pam" 2>/dev/null || { fail "$icon is not a PNG"; continue; }
    head -c 40 "$work/icon-$size.pam" | grep -q "WIDTH $size" || fail "$icon is not $size pixels wide"
    pamscale -reduce "$n" "$work/icon-$size.pam" 2>/dev/null >"$work/reduced-$size.pam"
    cmp -s "$work/reduced-$size.pam" "$picture" || fail "$icon reduced by $n is not resources/morvelin-icon.pam"
    pamenlarge "$n" "$work/reduced-$size.pam" | cmp -s - "$work/icon-$size.pam" || fail "$icon is not the picture's pixels replicated $n x $n"
done

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) of $(basename "$deb") failed; kept $work" >&2
    exit 1
fi
echo "$(basename "$deb"): its files, control fields, program, desktop entry, metainfo, manual page and icons are as they should be"
rm -rf "$root" "$work"/*.pam
