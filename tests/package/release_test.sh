#!/usr/bin/env bash
# Checks a release as scripts/release leaves it in dist/: SHA256SUMS lists every file and
# matches; each file carries the project's version; the source archive is the commit's tracked
# files under one folder, with gzip's header free of a name and a time; every zip entry is dated
# at the commit's time, with no owner or time fields of the build machine; and no file holds
# the build's folder or the machine's name. (The packages themselves: each build's check_package.)
#   release_test.sh DIST_DIR VERSION COMMIT
set -uo pipefail
dist=$1 version=$2 commit=$3
source=$(cd "$(dirname "$0")/../.." && pwd)
failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }

for tool in git sha256sum dpkg-deb zipinfo unzip msiinfo msiextract strings python3; do
    command -v "$tool" >/dev/null || { echo "FAIL: missing $tool (scripts/setup test release)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
epoch=$(git -C "$source" log -1 --format=%ct "$commit")

debs=(morvelin_"$version"_{amd64,arm64,armhf}.deb)
windows_zip=morvelin-$version-windows.zip msi=morvelin-$version.msi
web_zip=morvelin-$version-web.zip tarball=morvelin-$version.tar.gz
names=("${debs[@]}" "$windows_zip" "$msi" "$web_zip" "$tarball")

# SHA256SUMS: every file, nothing else, each sum right.
listed=$(sed 's/^[0-9a-f]\{64\}  //' "$dist/SHA256SUMS" | sort)
[ "$listed" = "$(printf '%s\n' "${names[@]}" | sort)" ] || fail "SHA256SUMS lists:
$listed"
out=$( (cd "$dist" && sha256sum --check --strict SHA256SUMS) 2>&1) || fail "sha256sum --check: $out"
present=$(cd "$dist" && ls | sort)
[ "$present" = "$(printf '%s\n' "${names[@]}" SHA256SUMS | sort)" ] || fail "dist/ holds:
$present"

# One version: the sources', each package's, the installer's and the Windows program's.
"$source/tests/package/version_test.sh" "$source" "$version" >/dev/null || fail "the sources' versions disagree"
for deb in "${debs[@]}"; do
    [ "$(dpkg-deb -f "$dist/$deb" Version 2>&1)" = "$version" ] || fail "$deb is version $(dpkg-deb -f "$dist/$deb" Version 2>&1)"
done
product=$(msiinfo export "$dist/$msi" Property 2>&1 | sed -n 's/^ProductVersion\t\([^\r]*\)\r\?$/\1/p')
[ "$product" = "$version" ] || fail "$msi's ProductVersion is '$product', not $version"
unzip -q -d "$work/windows" "$dist/$windows_zip" || fail "$windows_zip can't be unpacked"
exe=$(find "$work/windows" -name morvelin.exe | head -n 1)
# VERSIONINFO's strings are UTF-16: each value follows its name.
for field in FileVersion ProductVersion; do
    value=$(strings -e l "$exe" 2>/dev/null | sed -n "/^$field\$/{n;p;q}")
    [[ $value == "$version" || $value == "$version".* ]] || fail "morvelin.exe's $field is '$value', not $version"
done

# The source: what git tracks at the commit, under morvelin-VERSION/, gzip -n's header.
header=$(od -An -tx1 -N8 "$dist/$tarball" | tr -d ' \n')
[ "${header:6:10}" = 0000000000 ] || fail "$tarball's gzip header holds a name or a time: $header"
# Each entry root's, at the commit's time, readable by all and writable by its owner alone.
when=$(TZ=UTC0 date -d "@$epoch" '+%Y-%m-%d %H:%M:%S')
odd=$(TZ=UTC0 tar --full-time -tvzf "$dist/$tarball" |
    awk -v when="$when" '$2 != "root/root" || $4 " " $5 != when || $1 !~ /^(-rw-r--r--|-rwxr-xr-x|drwxr-xr-x|lrwxrwxrwx)$/' | head -n 3)
[ -z "$odd" ] || fail "$tarball has entries not root's, not at $when, or of other modes: $odd"
entries=$(tar -tzf "$dist/$tarball" | grep -v '/$' | sort)
tracked=$(git -C "$source" ls-tree -r --name-only "$commit" | sed "s|^|morvelin-$version/|" | sort)
[ "$entries" = "$tracked" ] || fail "$tarball does not hold exactly the tracked files: $(diff <(echo "$tracked") <(echo "$entries") | head -n 5)"

# Zips: each entry dated at the commit's time (UTC; a zip's times are in 2 s steps, which
# Info-ZIP rounds up and libarchive down), no extra fields (owners, further times).
down=$(TZ=UTC0 date -d "@$((epoch - epoch % 2))" +%Y%m%d.%H%M%S)
up=$(TZ=UTC0 date -d "@$((epoch + epoch % 2))" +%Y%m%d.%H%M%S)
for zip in "$windows_zip" "$web_zip"; do
    dates=$(zipinfo -T "$dist/$zip" | awk '/^[-dl]/ { print $7 }' | sort -u)
    [ "$dates" = "$down" ] || [ "$dates" = "$up" ] ||
        fail "$zip's entries are dated $(tr '\n' ' ' <<<"$dates"), not the commit's time, $up"
    extra=$(zipinfo -v "$dist/$zip" | sed -n 's/^ *length of extra field: *\([0-9]*\) .*/\1/p' | sort -u)
    [ "$extra" = 0 ] || fail "$zip's entries carry extra fields (owners, times)"
done
unzip -q -d "$work/web" "$dist/$web_zip" || fail "$web_zip can't be unpacked"
cmp -s "$work/web/morvelin-$version-web/LICENSE.txt" "$source/LICENSE" || fail "$web_zip holds no LICENSE.txt that is LICENSE"

# No file holds the folder it was built in or the machine's name (where that is long enough
# not to turn up by chance).
for deb in "${debs[@]}"; do
    dpkg-deb -x "$dist/$deb" "$work/${deb%.deb}"
    dpkg-deb -e "$dist/$deb" "$work/${deb%.deb}/DEBIAN"
done
msiextract -C "$work/msi" "$dist/$msi" >/dev/null 2>&1 || fail "$msi can't be unpacked"
installed=$(find "$work/msi" -name morvelin.exe | head -n 1)
cmp -s "$installed" "$exe" || fail "$msi and $windows_zip hold different programs"
words=("$source")
host=$(hostname)
[ ${#host} -lt 6 ] || words+=("$host")
for word in "${words[@]}"; do
    found=$(grep -rlF -- "$word" "$work" "$dist/$msi" 2>/dev/null)
    [ -z "$found" ] || fail "these hold '$word': $found"
done

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) of the release in $dist failed" >&2
    exit 1
fi
echo "release $version in $dist: SHA256SUMS, one version, the source archive, the zips' dates, no build folder or host name"
