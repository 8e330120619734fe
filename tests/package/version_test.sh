#!/usr/bin/env bash
# The project's version (CMakeLists.txt's project()) is the one the sources name elsewhere:
# CHANGELOG.md's newest section, and package.json and its lockfile, whose version npm keeps.
#   version_test.sh SOURCE_DIR VERSION
set -uo pipefail
source=$1 version=$2
failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }

newest=$(grep -m 1 '^## ' "$source/CHANGELOG.md")
[[ $newest =~ ^"## "([^ ]+)" - "[0-9]{4}-[0-9]{2}-[0-9]{2}$ ]] ||
    fail "CHANGELOG.md's newest section is headed '$newest', not '## VERSION - YYYY-MM-DD'"
[ "${BASH_REMATCH[1]-}" = "$version" ] ||
    fail "CHANGELOG.md's newest section is ${BASH_REMATCH[1]-none}, the project's version $version"
# One section a version, newest first.
sections=$(sed -n 's/^## \([^ ]*\) - .*/\1/p' "$source/CHANGELOG.md")
[ "$sections" = "$(sort -t . -k 1,1nr -k 2,2nr -k 3,3nr <<<"$sections" | uniq)" ] ||
    fail "CHANGELOG.md's sections are not one a version, newest first: $(tr '\n' ' ' <<<"$sections")"

# Each version npm's files hold: package.json's, its lockfile's and the lockfile's root package's.
found=$(python3 - "$source" <<'PY' 2>&1
import json, sys
package = json.load(open(sys.argv[1] + "/package.json"))
lock = json.load(open(sys.argv[1] + "/package-lock.json"))
for where, value in (("package.json", package), ("package-lock.json", lock),
                     ("package-lock.json's root package", lock["packages"][""])):
    print(where + "=" + value.get("version", ""))
PY
) || fail "package.json or its lockfile can't be read: $found"
while IFS== read -r where value; do
    [ -z "$value" ] || [ "$value" = "$version" ] || fail "$where gives version $value, the project's $version"
done <<<"$found"

if [ "$failures" -gt 0 ]; then
    echo "$failures version check(s) failed" >&2
    exit 1
fi
echo "version $version: CHANGELOG.md's newest section, package.json and its lockfile agree"
