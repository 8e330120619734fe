#!/usr/bin/env bash
# The Linux build on a machine set up only to build and run the program (scripts/run), where
# GoogleTest is not installed (find_package told it is not there): with MORVELIN_TESTS=AUTO, the
# default, it configures and offers the program and what installing it takes, and no tests;
# with ON, as scripts/test asks, the missing library is an error. With the libraries there,
# AUTO builds the tests.
#   test_libraries_test.sh SOURCE_DIR WORK_DIR
set -uo pipefail
source=$1
work=$2
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
rm -rf "$work"
mkdir -p "$work"

# CONFIGURE NAME OPTION...: configures the project in WORK_DIR/NAME, its output in NAME.log.
configure() {
    local name=$1
    shift
    cmake -S "$source" -B "$work/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >"$work/$name.log" 2>&1
}
# TARGETS NAME: the targets the build offers, one a line.
targets() { ninja -C "$work/$1" -t targets all | sed -n 's/^\([^:]*\): .*/\1/p'; }

if configure without -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON; then
    grep -q "without its tests" "$work/without.log" || fail "AUTO without GoogleTest said nothing of leaving the tests out"
    offered=$(targets without)
    for target in morvelin morvelin_accessibility morvelin_data; do
        grep -qx "$target" <<<"$offered" || fail "AUTO without GoogleTest offers no $target"
    done
    for target in unit_tests ui_tests bench_draw morvelin-frames; do
        ! grep -qx "$target" <<<"$offered" || fail "AUTO without GoogleTest still offers $target"
    done
else
    fail "AUTO without GoogleTest failed to configure: $(tail -n 5 "$work/without.log")"
fi

if configure required -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DMORVELIN_TESTS=ON; then
    fail "ON without GoogleTest configured all the same"
fi

if configure with; then
    grep -qx unit_tests <<<"$(targets with)" || fail "AUTO with the test libraries offers no unit_tests"
else
    fail "AUTO with the test libraries failed to configure: $(tail -n 5 "$work/with.log")"
fi

[ "$failures" -eq 0 ] || exit 1
rm -rf "$work"
echo "test libraries: AUTO without, ON without, AUTO with: as expected"
