#!/usr/bin/env bash
# Checks a Debian package of the Linux program: the files it holds, its control fields and
# maintainer scripts (none), that dpkg installs and removes it leaving nothing behind, lintian
# with no error or warning, the hardening Debian asks for, the copyright file and the
# changelog; and the files as installed: the program answers, the desktop entry, the metainfo
# and the manual page pass their validators, and every icon is the program's picture, each
# pixel an N x N square.
#   package_test.sh BUILD_DIR WORK_DIR VERSION SOURCE_DIR ARCH [EMULATOR...]
#   package_test.sh PACKAGE.deb WORK_DIR VERSION SOURCE_DIR ARCH [EMULATOR...]
# Given a build folder it makes the package there with cpack, twice, which must give the same
# bytes; given a .deb (scripts/release) it checks that one. ARCH is the Debian architecture the
# build is for; EMULATOR, in a cross build, what runs its programs (qemu-aarch64 -L /).
set -uo pipefail
build=$1 work=$2 version=$3 source=$4 arch=$5
shift 5
emulator=("$@")
picture=$source/resources/morvelin-icon.pam
failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }

missing=""
for tool in cpack dpkg-deb dpkg-shlibdeps dpkg-parsechangelog readelf desktop-file-validate appstreamcli groff \
    pngtopam pamscale pamenlarge lintian hardening-check; do
    command -v "$tool" >/dev/null || missing="$missing $tool"
done
if [ -n "$missing" ]; then
    echo "FAIL: missing$missing (Debian packages cmake, dpkg-dev, desktop-file-utils, appstream, groff-base, netpbm, lintian, devscripts; scripts/setup build test)" >&2
    exit 1
fi

rm -rf "$work" && mkdir -p "$work" || exit 1
# cpack into FOLDER, at the time SOURCE_DATE_EPOCH gives (a release's commit's).
make_package() {
    if ! SOURCE_DATE_EPOCH=$epoch timeout 240 cpack --config "$build/CPackConfig.cmake" -B "$1" >"$1.log" 2>&1; then
        echo "FAIL: cpack failed; its output ends:" >&2
        tail -n 20 "$1.log" >&2
        exit 1
    fi
}
if [[ $build == *.deb ]]; then
    deb=$build
else
    epoch=1700000000
    make_package "$work"
    deb="$work/morvelin_${version}_$arch.deb"
    if [ ! -f "$deb" ]; then
        echo "FAIL: cpack made no $(basename "$deb"); it made: $(cd "$work" && ls -- *.deb 2>/dev/null)" >&2
        exit 1
    fi
    # A second package of the same build, made later, is the same bytes: nothing of the time of
    # packing gets in.
    make_package "$work/again"
    cmp -s "$deb" "$work/again/$(basename "$deb")" || fail "two cpack runs of one build differ"
fi

# The files, and nothing else.
expected="./usr/bin/morvelin
./usr/lib/morvelin/morvelin-accessibility.so
./usr/share/applications/morvelin.desktop
./usr/share/doc/morvelin/changelog.gz
./usr/share/doc/morvelin/copyright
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

[ "$(dpkg-deb -f "$deb" Maintainer)" = "The Morvelin developers <developers@morvelin.org>" ] ||
    fail "Maintainer: $(dpkg-deb -f "$deb" Maintainer)"
# Nothing to run on installing or removing: the module's folder is the program's own, so no
# ldconfig.
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -v '/$' | sort | tr '\n' ' ')
[ "$control" = "./control ./md5sums " ] || fail "the control archive holds $control, not only control and md5sums"

# lintian, as Debian's archive runs it: no error and no warning (information is shown).
lintian_options=(--fail-on error,warning --display-info)
[ "$(id -u)" != 0 ] || lintian_options+=(--allow-root)
out=$(lintian "${lintian_options[@]}" "$deb" 2>&1) || fail "lintian:
$out"

# Installed by dpkg into a root of its own (without its dependencies, and in a cross build on
# this machine's architecture), it puts its files there; removed, it leaves none, and is not
# left in the "config-files" state that asks for a purge.
sysroot="$work/sysroot"
mkdir -p "$sysroot/var/lib/dpkg/updates" "$sysroot/var/lib/dpkg/info" && : >"$sysroot/var/lib/dpkg/status"
dpkg_in_root() {
    dpkg --root="$sysroot" --log=/dev/null --force-depends --force-architecture --force-not-root "$@" \
        >"$work/dpkg.log" 2>&1 || fail "dpkg $*: $(tail -n 3 "$work/dpkg.log")"
}
dpkg_in_root --install "$deb"
installed=$(cd "$sysroot" && find . -path ./var -prune -o ! -type d -print | sort)
[ "$installed" = "$expected" ] || fail "dpkg installed:
$installed"
dpkg_in_root --remove morvelin
state=$(dpkg-query --admindir="$sysroot/var/lib/dpkg" -W -f '${db:Status-Status}' morvelin 2>/dev/null)
[ -z "$state" ] || [ "$state" = not-installed ] || fail "removed, the package is left '$state'"
left=$(cd "$sysroot" && find . -mindepth 1 -path ./var -prune -o -print)
[ -z "$left" ] || fail "removing the package leaves: $left"

root="$work/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"

# Hardening: PIE, the stack protector, fortified libc calls, RELRO and immediate binding.
# Debian 12's hardening-check can't see stack clash protection or control-flow protection
# (the static C++ runtime and the start files lack the property), so those aren't asked for;
# the module's only libc calls that could be fortified take sizes known at run time alone
# (memcpy, memmove, poll), so fortify isn't asked of it.
out=$(hardening-check --nocfprotection "$root/usr/bin/morvelin" 2>&1) || fail "hardening-check:
$out"
out=$(hardening-check --nocfprotection --nofortify "$root/usr/lib/morvelin/morvelin-accessibility.so" 2>&1) ||
    fail "hardening-check:
$out"
for elf in usr/bin/morvelin usr/lib/morvelin/morvelin-accessibility.so; do
    sections=$(readelf -S -W "$root/$elf" 2>/dev/null)
    ! grep -qE '\] \.comment ' <<<"$sections" || fail "$elf keeps its .comment section"
done

# The copyright file: copyright-format 1.0, LICENSE's copyright line and its text.
copyright="$root/usr/share/doc/morvelin/copyright"
[ "$(head -n 1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "the copyright file is not in copyright-format 1.0: $(head -n 1 "$copyright")"
holder=$(sed -n 's/^Copyright (c) //p' "$source/LICENSE")
grep -qxF "Copyright: $holder" "$copyright" || fail "the copyright file lacks 'Copyright: $holder'"
# The licence's own paragraph, the last: its text one space in, an empty line a ".".
paragraph=$(awk '/^License: Expat$/ { text = ""; next } { text = text $0 "\n" } END { printf "%s", text }' "$copyright")
! grep -qv '^ .*[^[:space:]]' <<<"$paragraph" || fail "the copyright file's licence paragraph has lines that are blank or not indented"
[ "$(sed -e 's/^ //' -e 's/^\.$//' <<<"$paragraph")" = "$(cat "$source/LICENSE")" ] ||
    fail "the copyright file's licence is not LICENSE's text"

# The changelog: Debian's format, its newest entry this version, compressed as Debian wants.
changelog="$root/usr/share/doc/morvelin/changelog.gz"
gzip -dc "$changelog" >"$work/changelog" 2>/dev/null || fail "changelog.gz is no gzip file"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version 2>&1)" = "$version" ] ||
    fail "the changelog's newest entry is $(dpkg-parsechangelog -l "$work/changelog" -S Version 2>&1), not $version"
# gzip -9n: no name, no time (bytes 4 to 8), best compression (byte 9).
header=$(od -An -tx1 -N10 "$changelog" | tr -d ' \n')
[ "${header:6:12}" = 000000000002 ] || fail "changelog.gz is not compressed with gzip -9n: header $header"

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
echo "$(basename "$deb"): its files, control fields, install and removal, lintian, hardening, copyright, changelog, program, desktop entry, metainfo, manual page and icons are as they should be"
rm -rf "$root" "$sysroot" "$work"/*.pam
