# shellcheck shell=bash
# What the mutter benchmarks share; sourced by them. A headless mutter with one virtual monitor,
# on a private session bus that activates nothing: mutter asks for services it can do without.

# Runs the rest of the arguments on such a bus, with $1/runtime as XDG_RUNTIME_DIR and $1/home as
# HOME; the bus configuration is written to $1/session.conf.
in_private_session() {
    local dir=$1; shift
    mkdir -p "$dir/runtime" "$dir/home"
    chmod 700 "$dir/runtime"
    cat > "$dir/session.conf" <<'EOF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
    XDG_RUNTIME_DIR="$dir/runtime" HOME="$dir/home" dbus-run-session --config-file="$dir/session.conf" -- "$@"
}

# Inside that session: waits up to 10 s for the socket $1 of the server $2 (pid $3, its log in
# $4); fails, having stopped it, when the socket is not there by then.
wait_for_socket() {
    for _ in $(seq 100); do [ -S "$1" ] && return 0; sleep 0.1; done
    echo "$2 did not come up; its log:" >&2
    tail "$4" >&2
    kill -KILL "$3" 2> /dev/null
    wait "$3" 2> /dev/null
    return 1
}

# Inside that session: starts mutter on the Wayland display morvelin-bench with a virtual monitor
# of $2 × $3, its output in the file $1; the rest of the arguments prefix its command (taskset).
# Leaves its pid in $compositor.
start_mutter() {
    local log=$1 width=$2 height=$3; shift 3
    unset DISPLAY WAYLAND_DISPLAY WAYLAND_SOCKET
    "$@" mutter --headless --wayland --no-x11 --virtual-monitor "${width}x${height}" --wayland-display=morvelin-bench \
        > "$log" 2>&1 &
    compositor=$!
    wait_for_socket "$XDG_RUNTIME_DIR/morvelin-bench" mutter "$compositor" "$log"
}
export -f wait_for_socket start_mutter
