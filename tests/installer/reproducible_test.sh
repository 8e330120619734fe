#!/usr/bin/env bash
# The installer and the zip are the same bytes however they are made from the same sources:
# each is made twice, the second time in another folder, a day later by the clock, in another
# time zone, under another umask and from a copy of the program with another file time.
#   reproducible_test.sh WORK_DIR CMAKE PACKAGE_SCRIPT PROGRAM ARGS...
# ARGS are cmake/WindowsPackage.cmake's other arguments (-DVERSION=... and the tools); PROGRAM
# takes the place of theirs.
set -uo pipefail
work=$1 cmake=$2 script=$3 program=$4
shift 4
failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }

rm -rf "$work" && mkdir -p "$work/first" "$work/second" || exit 1
cp -p "$program" "$work/second/morvelin.exe" && touch -d '2001-02-03 04:05:06' "$work/second/morvelin.exe" || exit 1
export SOURCE_DATE_EPOCH=1700000000
for kind in msi zip; do
    if ! "$cmake" -DKIND=$kind "-DOUTPUT=$work/first/$kind" "-DSTAGE=$work/first/$kind-stage" "$@" "-DPROGRAM=$program" \
            -P "$script" >"$work/first/$kind.log" 2>&1; then
        fail "making the $kind failed: $(cat "$work/first/$kind.log")"
        continue
    fi
    if ! (umask 077 && TZ=Pacific/Kiritimati faketime -f +1d "$cmake" -DKIND=$kind "-DOUTPUT=$work/second/$kind" \
            "-DSTAGE=$work/second/$kind-stage" "$@" "-DPROGRAM=$work/second/morvelin.exe" -P "$script") >"$work/second/$kind.log" 2>&1; then
        fail "making the $kind again failed: $(cat "$work/second/$kind.log")"
        continue
    fi
    cmp "$work/first/$kind" "$work/second/$kind" ||
        fail "the two ${kind}s differ$(command -v diffoscope >/dev/null && printf ':\n' && diffoscope "$work/first/$kind" "$work/second/$kind" | head -n 60)"
done

# The program itself: no link time in its PE header, no path of the source or build tree.
header=$(od -An -t u4 -j 60 -N 4 "$program" | tr -d ' ')
link_time=$(od -An -t u4 -j $((header + 8)) -N 4 "$program" | tr -d ' ')
[ "$link_time" = 0 ] || fail "morvelin.exe's PE header holds a link time, $(date -u -d "@$link_time")"
for arg in "$@"; do
    case $arg in -DSOURCE_DIR=*) source_dir=${arg#*=} ;; esac
done
for tree in "${source_dir:?no -DSOURCE_DIR= among the arguments}" "$(dirname "$program")"; do
    for file in "$program" "$work/first/msi"; do
        ! grep -qaF "$tree" "$file" || fail "$(basename "$file") holds the path $tree"
    done
done

# And what both were made at is SOURCE_DATE_EPOCH's time, with no owner recorded.
when=$(TZ=UTC date -d "@$SOURCE_DATE_EPOCH" '+%a %b %e %H:%M:%S %Y')
for field in Created 'Last saved'; do
    stamped=$(TZ=UTC msiinfo suminfo "$work/first/msi" | sed -n "s/^$field: //p")
    [ "$stamped" = "$when" ] || fail "the installer's summary says $field: $stamped, not $when"
done
entry_time=$(TZ=UTC date -d "@$SOURCE_DATE_EPOCH" '+%Y%m%d.%H%M%S')
times=$(TZ=UTC zipinfo -T "$work/first/zip" | awk '$1 ~ /^-/ {print $7, $8}')
while read -r time name; do
    [ "$time" = "$entry_time" ] || fail "the zip's $name is stamped $time, not $entry_time"
done <<<"$times"
zipinfo -v "$work/first/zip" | grep -q 'UID/GID' && fail "the zip records its files' owners"
[ $failures -eq 0 ] || exit 1
echo "the installer and the zip are the same bytes both times"
