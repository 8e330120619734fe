#!/usr/bin/env bash
# scripts/open_browser among browsers of the test's own, on a PATH of its own: which it starts,
# with which arguments, in which session, and what it says where none can be opened.
#   open_browser_test.sh SCRIPT
set -uo pipefail
script=$1
work=$(mktemp -d)
trap 'for pid in $(cat "$work"/pids 2>/dev/null); do kill "$pid" 2>/dev/null; done; rm -rf "$work"' EXIT
url=http://127.0.0.1:1/
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A browser NAME that does BEHAVIOUR once started: stay (runs on), exitN (quits with N), segv,
# or no-sandbox: quits with 1 unless given --no-sandbox, as Chromium does as root.
browser() {
    local name=$1 behaviour=$2
    cat >"$work/bin/$name" <<EOF
#!/bin/bash
echo "$name \$*" >>"$work/started"
echo "\$\$" >>"$work/pids"
ps -o sid= -p "\$\$" | tr -d ' ' >"$work/$name.sid"
case "$behaviour" in
stay) exec sleep 30 ;;
segv) kill -SEGV "\$\$" ;;
no-sandbox) [[ " \$* " == *" --no-sandbox "* ]] || exit 1; exec sleep 30 ;;
exit*) exit ${behaviour#exit} ;;
esac
EOF
    chmod +x "$work/bin/$name"
}

# Each case: the uid seen, the display variables, the browsers there, then what is expected:
# the exit code, the browsers started (in order, ";" between), and words of the line printed.
cases=(
    "1000|DISPLAY=:9|xdg-open=stay|0|xdg-open $url|"
    "1000|WAYLAND_DISPLAY=w|firefox=stay|0|firefox $url|"
    "1000||xdg-open=stay chromium=stay|1||no display"
    "1000|DISPLAY=:9|xdg-open=exit3 chromium=stay|0|xdg-open $url;chromium $url|"
    "0|DISPLAY=:9|xdg-open=stay chromium=no-sandbox|0|chromium --no-sandbox $url|"
    "1000|DISPLAY=:9|chromium=no-sandbox firefox-esr=stay|0|chromium $url;firefox-esr $url|"
    "0|DISPLAY=:9|xdg-open=stay|1||as root only Chromium or Firefox"
    "1000|DISPLAY=:9|chromium=segv firefox-esr=exit1|1|chromium $url;firefox-esr $url|chromium quit with status 139, firefox-esr quit with status 1"
    "1000|DISPLAY=:9||1||no xdg-open, Chromium or Firefox"
)
own_sid=$(ps -o sid= -p $$ | tr -d ' ')
for entry in "${cases[@]}"; do
    IFS='|' read -r uid display browsers code expected_started words <<<"$entry|"
    rm -rf "$work/bin" "$work/started" "$work"/*.sid
    mkdir "$work/bin"
    for tool in bash setsid seq sleep ps tr; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
    printf '#!/bin/bash\n[ "$1" = -u ] && echo %s\n' "$uid" >"$work/bin/id"
    chmod +x "$work/bin/id"
    for named in $browsers; do browser "${named%%=*}" "${named#*=}"; done
    out=$(env -i PATH="$work/bin" $display bash "$script" "$url" 2>"$work/stderr")
    status=$?
    # Nothing on stderr, not even the shell's notice of a browser killed by a signal.
    [ ! -s "$work/stderr" ] || fail "[$entry] wrote to stderr: $(cat "$work/stderr")"
    started=$(paste -sd ';' "$work/started" 2>/dev/null)
    [ "$status" = "$code" ] || fail "[$entry] exit $status, not $code (said: $out)"
    [ "$started" = "$expected_started" ] || fail "[$entry] started '$started', not '$expected_started'"
    if [ -n "$words" ]; then
        [[ "$out" == *"$words"* ]] || fail "[$entry] said '$out', not '$words'"
    else
        [ -z "$out" ] || fail "[$entry] said '$out' though a browser has it"
    fi
    # A browser that stays is in a session of its own: Ctrl+C on scripts/run doesn't reach it.
    for sid in "$work"/*.sid; do
        [ -e "$sid" ] || continue
        [ "$(cat "$sid")" != "$own_sid" ] || fail "[$entry] $(basename "$sid" .sid) shares the caller's session"
    done
done
if [ "$failures" -gt 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "open_browser: ${#cases[@]} cases passed"
