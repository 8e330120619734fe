#!/usr/bin/env bash
# The Windows installer as a user meets it, in the test run's Wine prefix and with no questions
# asked (msiexec /qn):
#   1. installing puts the program and LICENSE.txt in %LOCALAPPDATA%\Programs\Morvelin, the
#      shortcut "Morvelin" in the Start menu with the program's icon, and one uninstall entry
#      with the name, version, publisher and icon;
#   2. the installed program opens its window and plays (a UI test pointed at it);
#   3. installing the next version over it leaves one entry, the new version's, and its program;
#   4. the entry's uninstall command leaves nothing of either: the prefix's files as before 1.,
#      and no registry key or record of the product.
#   installer_test.sh WINE_SH PREFIX WORK_DIR MSI VERSION NEXT_MSI NEXT_VERSION ICON.pam LICENSE UI_TESTS
set -uo pipefail
wine_sh=$1 prefix=$2 work=$3 msi=$4 version=$5 next_msi=$6 next_version=$7 picture=$8 license=$9 ui_tests=${10}
failures=0
fail() { printf 'FAIL: %s\n' "$*" >&2; failures=$((failures + 1)); }
step() { printf '== %s\n' "$*"; }

for built in "$msi" "$next_msi"; do
    if [ ! -f "$built" ]; then
        echo "[  SKIPPED ] $built is not built: build the windows preset first (scripts/test does)"
        exit 77
    fi
done
missing=""
for tool in msiinfo msiextract winicontopam strings; do
    command -v "$tool" >/dev/null || missing="$missing $tool"
done
if [ -n "$missing" ]; then
    echo "FAIL: missing$missing (Debian packages msitools, netpbm, binutils; scripts/setup wine)" >&2
    exit 1
fi
rm -rf "$work" && mkdir -p "$work" || exit 1

# A Windows program in the prefix, off any display; its output without carriage returns.
wine() { env -u DISPLAY "$wine_sh" "$prefix" exec "$@" </dev/null 2>>"$work/wine.log" | tr -d '\r'; }
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
unix_path() { wine winepath -u "$1"; }
# Windows Installer's packed form of a GUID, as its registry keys name products.
packed() {
    local g=${1//[\{\}-]/} packed="" i
    for i in 0:8 8:4 12:4; do packed+=$(rev <<<"${g:${i%:*}:${i#*:}}"); done
    for ((i = 16; i < 32; i += 2)); do packed+=${g:i+1:1}${g:i:1}; done
    printf '%s' "$packed"
}
property() { msiinfo export "$1" Property | tr -d '\r' | sed -n "s/^$2\t//p"; }
value() { sed -n "s/^ *$1 *REG_[A-Z_]* *//p" <<<"$2"; }
# Is FILE a Windows icon of the program's picture?
is_our_icon() { [ -f "$1" ] && winicontopam "$1" 2>/dev/null | cmp -s - "$picture"; }

uninstall_keys=('HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall')
# The uninstall entries named Morvelin, one key a line.
entries() {
    local root key
    for root in "${uninstall_keys[@]}"; do
        for key in $(wine reg query "$root" | grep -i '\\Uninstall\\.'); do
            [ "$(value DisplayName "$(wine reg query "$key")")" = Morvelin ] && echo "$key"
        done
    done
}
run_msiexec() {
    wine msiexec "$@" /qn >/dev/null
    local code=$?
    [ "$code" -eq 0 ] || fail "msiexec $* exited with $code; Wine's output: $(tail -n 5 "$work/wine.log")"
}
# Every file and folder of the prefix's drive C:, the folders Windows Installer keeps for
# itself aside.
drive_listing() {
    (cd "$prefix/drive_c" && find . | grep -v -e '/Microsoft/Installer$' -e '^\./windows/Installer$' | LC_ALL=C sort)
}

local_app_data=$(unix_path "$(wine cmd /c echo %LOCALAPPDATA%)")
app_data=$(unix_path "$(wine cmd /c echo %APPDATA%)")
install_dir="$local_app_data/Programs/Morvelin"
shortcut="$app_data/Microsoft/Windows/Start Menu/Programs/Morvelin.lnk"
if [ ! -d "$local_app_data" ] || [ ! -d "$app_data" ]; then
    echo "FAIL: the prefix's user folders are not there: %LOCALAPPDATA% is '$local_app_data', %APPDATA% '$app_data'" >&2
    exit 1
fi

# What a run that was cut short left installed goes first, as a user would remove it.
for key in $(entries); do
    echo "removing ${key##*\\}, left by an earlier run"
    wine msiexec /x "${key##*\\}" /qn >/dev/null
done
drive_listing >"$work/before.txt"

# What each package holds, to compare the installed files with.
for package in "$msi" "$next_msi"; do
    msiextract -C "$work/$(basename "$package" .msi)" "$package" >/dev/null || fail "msiextract could not read $package"
done

# Checks what one version installed: its files, its shortcut, its one entry and its icon.
check_installed() {
    local package=$1 want_version=$2 extracted
    extracted="$work/$(basename "$package" .msi)"
    local code upgrade_code
    code=$(property "$package" ProductCode) upgrade_code=$(property "$package" UpgradeCode)

    local files
    files=$(cd "$install_dir" 2>/dev/null && ls -A)
    [ "$files" = "$(printf 'LICENSE.txt\nmorvelin.exe')" ] || fail "$install_dir holds '$files', not LICENSE.txt and morvelin.exe"
    local extracted_exe
    extracted_exe=$(find "$extracted" -name morvelin.exe | head -n 1)
    cmp -s "$install_dir/morvelin.exe" "$extracted_exe" || fail "the installed morvelin.exe is not the one $(basename "$package") holds"
    sed 's/$/\r/' "$license" | cmp -s - "$install_dir/LICENSE.txt" || fail "LICENSE.txt is not $license with CRLF line ends"

    if [ ! -f "$shortcut" ]; then
        fail "no shortcut $shortcut"
    else
        local texts
        texts=$(strings -a -e l "$shortcut"; strings -a "$shortcut")
        grep -qiF 'AppData\Local\Programs\Morvelin\morvelin.exe' <<<"$texts" ||
            fail "the shortcut does not start the installed morvelin.exe; it holds: $texts"
        local icon
        icon=$(grep -oi '[a-z]:\\.*\.ico$' <<<"$texts" | head -n 1)
        is_our_icon "$(unix_path "$icon")" || fail "the shortcut's icon '$icon' is not a file of the program's picture"
    fi

    local found
    found=$(entries)
    if [ "$(grep -c . <<<"$found")" -ne 1 ]; then
        fail "$(grep -c . <<<"$found") uninstall entries named Morvelin, not one: $found"
        return
    fi
    [ "${found##*\\}" = "$code" ] || fail "the entry is ${found##*\\}, not the product $code of $(basename "$package")"
    local entry
    entry=$(wine reg query "$found")
    [ "$(value DisplayVersion "$entry")" = "$want_version" ] || fail "the entry's version is '$(value DisplayVersion "$entry")', not $want_version"
    [ "$(value Publisher "$entry")" = "the Morvelin developers" ] || fail "the entry's publisher is '$(value Publisher "$entry")'"
    uninstall_command=$(value UninstallString "$entry")
    [ -n "$uninstall_command" ] || fail "the entry has no UninstallString"
    # Add or Remove Programs shows an installed package's product icon.
    local icon
    icon=$(value ProductIcon "$(wine reg query "HKCU\\Software\\Microsoft\\Installer\\Products\\$(packed "$code")")")
    is_our_icon "$(unix_path "$icon")" || fail "the product's icon '$icon' is not a file of the program's picture"
    [ "$(property "$next_msi" UpgradeCode)" = "$upgrade_code" ] || fail "the two versions' UpgradeCodes differ"
}

step "installing $(basename "$msi")"
run_msiexec /i "$(windows_path "$msi")"
check_installed "$msi" "$version"

step "the installed program opens its window and plays"
case=Press/StartTest.PlaysFromFrameZeroInOrderUntilEscLeavesTheLastFrame/Click
MORVELIN_UI_PROGRAM="$install_dir/morvelin.exe" "$ui_tests" --gtest_filter="$case" >"$work/ui.log" 2>&1
ui_code=$?
if [ $ui_code -ne 0 ] || ! grep -q '^\[  PASSED  \] 1 test' "$work/ui.log" || grep -q SKIPPED "$work/ui.log"; then
    fail "the UI test $case did not pass against the installed program (exit $ui_code); its output ends:
$(tail -n 15 "$work/ui.log")"
fi

step "installing $(basename "$next_msi") over it"
run_msiexec /i "$(windows_path "$next_msi")"
check_installed "$next_msi" "$next_version"
first_exe=$(find "$work/$(basename "$msi" .msi)" -name morvelin.exe | head -n 1)
cmp -s "$install_dir/morvelin.exe" "$first_exe" && fail "the installed morvelin.exe is still $(basename "$msi")'s"

step "uninstalling with the entry's command: $uninstall_command"
read -r -a command <<<"$uninstall_command"
run_msiexec "${command[@]}"
[ -z "$(entries)" ] || fail "an uninstall entry is left: $(entries)"
! wine reg query 'HKCU\Software\Morvelin' >/dev/null || fail "HKCU\\Software\\Morvelin is left"
records=$(wine reg query 'HKCU\Software\Microsoft\Installer' /s; wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Installer' /s)
for package in "$msi" "$next_msi"; do
    for code in "$(property "$package" ProductCode)" "$(property "$package" UpgradeCode)"; do
        ! grep -qiF -e "$(packed "$code")" -e "$code" <<<"$records" || fail "Windows Installer still records $code"
    done
done
drive_listing >"$work/after.txt"
diff "$work/before.txt" "$work/after.txt" >"$work/drive.diff" || fail "drive C: is not as before installing:
$(cat "$work/drive.diff")"

[ $failures -eq 0 ] || exit 1
echo "the installer installs, plays, upgrades to $next_version and uninstalls cleanly"
