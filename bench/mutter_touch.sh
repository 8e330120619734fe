#!/usr/bin/env bash
# One finger tap on START under GNOME's compositor: a headless mutter (bench/common/
# headless_mutter.sh) with a PipeWire daemon beside it for its screen cast, and Morvelin started
# RUNS times on it with its protocol log (WAYLAND_DEBUG=1). Each start gets one tap on START
# through mutter's remote desktop API, placed by where the pointer lands in the window; the
# pointer then stays there (odd starts) or moves off the window (even ones). Shown for each: where
# mutter put the window, what it sent the program for the tap, and the window's commits in the
# second after it: the animation commits every 20 ms, START pressed and released alone about twice.
# Usage: bench/mutter_touch.sh [RUNS [PROGRAM]]   (default 6 starts; build/linux/morvelin)
# Figures only: exits non-zero only when something could not be measured.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-6}
program=$(realpath "${2:-build/linux/morvelin}")
scripts/setup bench
[ -x "$program" ] || { echo "mutter_touch: no program at $program (cmake --preset linux && cmake --build --preset linux)" >&2; exit 1; }
source bench/common/headless_mutter.sh

width=1024 height=768
out=build/bench-mutter-touch
rm -rf "$out"
mkdir -p "$out"
out=$(realpath "$out")

# The whole conversation with mutter in one process: it ends a remote desktop session, and the
# virtual devices made for it, when the D-Bus connection that made the session goes.
cat > "$out/tap.py" <<'EOF'
import os, re, signal, subprocess, sys, time
from gi.repository import Gio, GLib

runs, program, out, width, height = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
start = (262 + 75 / 2, 8 + 25 / 2)  # the centre of START in the window's surface
playing = 10  # commits in the second after the tap from which START counts as having played
wrap = 2 ** 32 / 1000  # the protocol log's clock wraps at 2^32 microseconds


def log_clock():
    """Now on the protocol log's clock: wall-clock microseconds in 32 bits, in milliseconds."""
    return (time.clock_gettime_ns(time.CLOCK_REALTIME) // 1000 % 2 ** 32) / 1000


def since(t, t0):
    return (t - t0 + wrap / 2) % wrap - wrap / 2


class Remote:
    """A remote desktop session, with a screen cast session tied to it for the monitor's stream,
    on which input is placed in the monitor's coordinates."""

    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.session = self.call("RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
                                 "CreateSession", reply="(o)")[0]
        session_id = self.prop("RemoteDesktop", self.session, "org.gnome.Mutter.RemoteDesktop.Session", "SessionId")
        cast = self.call("ScreenCast", "/org/gnome/Mutter/ScreenCast", "org.gnome.Mutter.ScreenCast", "CreateSession",
                         "(a{sv})", ({"remote-desktop-session-id": GLib.Variant("s", session_id)},), "(o)")[0]
        # No connector named: the primary monitor.
        self.stream = self.call("ScreenCast", cast, "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor",
                                "(sa{sv})", ("", {}), "(o)")[0]
        # Fails without a PipeWire daemon, which the stream is made on; nothing needs to read it.
        self.call("RemoteDesktop", self.session, "org.gnome.Mutter.RemoteDesktop.Session", "Start")
        self.monitor = self.prop("ScreenCast", self.stream, "org.gnome.Mutter.ScreenCast.Stream", "Parameters")

    def call(self, service, path, interface, method, signature=None, args=(), reply=None):
        return self.bus.call_sync("org.gnome.Mutter." + service, path, interface, method,
                                  GLib.Variant(signature, args) if signature else None,
                                  GLib.VariantType(reply) if reply else None, Gio.DBusCallFlags.NONE, 5000, None).unpack()

    def prop(self, service, path, interface, name):
        return self.call(service, path, "org.freedesktop.DBus.Properties", "Get", "(ss)", (interface, name), "(v)")[0]

    def notify(self, method, signature, *args):
        self.call("RemoteDesktop", self.session, "org.gnome.Mutter.RemoteDesktop.Session", "Notify" + method, signature, args)

    def point(self, x, y):
        self.notify("PointerMotionAbsolute", "(sdd)", self.stream, float(x), float(y))

    def tap(self, x, y):
        self.notify("TouchDown", "(sudd)", self.stream, 0, float(x), float(y))
        time.sleep(0.08)
        self.notify("TouchUp", "(u)", 0)


line_form = re.compile(r"\[ *(\d+\.\d+)\] +(->)? ?(\w+)@(\d+)\.(\w+)\((.*)\)$")


def read_log(path):
    """The program's protocol log as (time, request, object, message, arguments)."""
    entries = []
    with open(path, errors="replace") as log:
        for line in log:
            m = line_form.match(line.rstrip("\n"))
            if m:
                args = [a.strip() for a in m[6].split(",")] if m[6] else []
                entries.append((float(m[1]), bool(m[2]), f"{m[3]}@{m[4]}", m[5], args))
    return entries


class Window:
    """What the log tells of the program's window and of its own seat (libdecor binds a second)."""

    def __init__(self, entries):
        self.surface = self.xdg_surface = self.seat = self.geometry = None
        self.buffered = False
        self.inputs = set()
        for _, request, obj, message, args in entries:
            if not request:
                continue
            if message == "get_xdg_surface" and not self.surface:
                self.xdg_surface, self.surface = args[0].split()[-1], args[1]
            elif message == "bind" and args[1] == '"wl_seat"' and not self.seat:
                self.seat = "wl_seat@" + args[3].split("@")[1]
            elif obj == self.seat and message in ("get_pointer", "get_touch"):
                self.inputs.add(args[0].split()[-1])
            elif obj == self.xdg_surface and message == "set_window_geometry":
                self.geometry = [int(a) for a in args]
            elif obj == self.surface and message == "attach" and args[0] != "nil":
                self.buffered = True


def wait_for(path, test, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = test(read_log(path))
        if found:
            return found
        time.sleep(0.05)
    return None


def pointer_in_window(path, after, seconds):
    """Where the program's pointer is in its window's surface, from events after `after`."""
    def test(entries):
        window, focus, seen = Window(entries), None, None
        for t, request, obj, message, args in entries:
            if request or obj not in window.inputs or not obj.startswith("wl_pointer"):
                continue
            if message == "leave":
                focus = None
            elif message in ("enter", "motion"):
                if message == "enter":
                    focus = args[1]
                if focus == window.surface and since(t, after) >= 0:
                    seen = (float(args[-2]), float(args[-1]))
        return seen
    return wait_for(path, test, seconds)


def locate(remote, path, window):
    """The window's surface origin on the monitor, and where mutter's first fit puts a lone window.

    First fit tiles the window's frame from the work area's corner and centres the tiles, leaving
    a third of the spare rows above. The pointer goes there first, then across the monitor until
    it is in the window; the first motion makes mutter's virtual pointer, and the program its
    wl_pointer, so it is given longer."""
    gx, gy, gw, gh = window.geometry
    fit = ((width % (gw + 1)) // 2 - gx, (height % (gh + 1)) // 3 - gy)
    points = [(fit[0] + 128, fit[1] + 128)] + [(x, y) for y in range(64, height, 128) for x in range(64, width, 128)]
    for i, (x, y) in enumerate(points):
        moved = log_clock()
        remote.point(x, y)
        inside = pointer_in_window(path, moved, 0.3 if i else 2)
        if inside:
            return (x - inside[0], y - inside[1]), fit
    return None, fit


# How many of an event's last arguments are shown: touch ids and places, no serials or times.
shown = {"wl_touch": {"down": 3, "motion": 3, "up": 1}, "wl_pointer": {"enter": 2, "motion": 2, "button": 2},
         "wl_seat": {"capabilities": 1}}


def short(obj, message, args):
    interface = obj.split("@")[0]
    count = shown.get(interface, {}).get(message, 0)
    kept = ", ".join(f"{float(a):g}" if "." in a else a for a in args[len(args) - count:]) if count else ""
    return f"{interface.removeprefix('wl_')}.{message}" + (f"({kept})" if kept else "")


def one_start(remote, run, away):
    """One start of the program and one tap, with the pointer left in the window or moved `away`
    off it: the figures, and whether START played (None when it could not be told)."""
    path = os.path.join(out, f"run-{run}.log")
    env = dict(os.environ, WAYLAND_DISPLAY="morvelin-bench", WAYLAND_DEBUG="1", MORVELIN_BACKEND="wayland")
    with open(path, "w") as log:
        child = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=log)
    try:
        if not wait_for(path, lambda e: (lambda w: w.buffered and w.geometry)(Window(e)), 10):
            return f"start {run}: no window with a buffer within 10 s (log {path})", None
        time.sleep(0.5)  # any second configure, and the buffer that answers it
        entries = read_log(path)
        if abs(since(entries[-1][0], log_clock())) > 10000:
            return f"start {run}: the protocol log's times are not on the wall clock (log {path})", None
        window = Window(entries)
        origin, fit = locate(remote, path, window)
        if not origin:
            return f"start {run}: the pointer found the window nowhere on the monitor (log {path})", None
        x, y = origin[0] + start[0], origin[1] + start[1]
        if away:
            remote.point(width - 1, height - 1)
        time.sleep(1)  # an idle second, to hold the one after the tap against
        tapped = log_clock()
        remote.tap(x, y)
        time.sleep(1.2)
    finally:
        child.terminate()
        try:
            child.wait(3)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()
    entries = read_log(path)
    window = Window(entries)
    commits = [since(t, tapped) for t, request, obj, message, _ in entries
               if request and obj == window.surface and message == "commit"]
    after = [c for c in commits if 0 <= c < 1000]
    before = sum(-1000 <= c < 0 for c in commits)
    sent = [short(obj, message, args) for t, request, obj, message, args in entries
            if not request and (obj in window.inputs or obj == window.seat) and 0 <= since(t, tapped) < 1000]
    gx, gy, gw, gh = window.geometry
    placed = "mutter's first fit" if origin == fit else f"first fit would be {fit[0]},{fit[1]}"
    touch = "wl_touch bound" if any(i.startswith("wl_touch") for i in window.inputs) else "no wl_touch bound"
    first = f", the first {after[0]:.0f} ms after it" if after else ""
    return (f"start {run}: window's surface at {origin[0]:g},{origin[1]:g} ({placed}; centred would be "
            f"{(width - gw) // 2 - gx},{(height - gh) // 2 - gy}), tap at {x:g},{y:g} with the pointer "
            f"{'off the window' if away else 'in it'}; {touch}\n"
            f"  commits in the second after the tap: {len(after)}{first} (in the second before: {before}): "
            f"{'played' if len(after) >= playing else 'did not play'}\n"
            f"  mutter sent: {', '.join(sent) if sent else 'nothing'}"), len(after) >= playing


def main():
    remote = Remote()
    # mutter makes its virtual touchscreen at the first touch, which it drops: a tap with no
    # window up yet, then time for the seat to offer touch.
    remote.tap(width - 1, height - 1)
    time.sleep(0.3)
    position, size = remote.monitor["position"], remote.monitor["size"]
    print(f"monitor {size[0]}x{size[1]} at {position[0]},{position[1]}, stream {remote.stream}; "
          f"START counts as played at {playing} or more commits")
    played = {False: [], True: []}
    for run in range(1, runs + 1):
        away = run % 2 == 0
        report, play = one_start(remote, run, away)
        print(report, flush=True)
        if play is None:
            return 1
        played[away].append(play)
    if any(played[False] + played[True]):
        print(f"START played at {sum(played[False])} of {len(played[False])} starts with the pointer in the window, "
              f"{sum(played[True])} of {len(played[True])} with it off the window")
    else:
        print(f"START did not play (0 of {runs} starts)")
    return 0


# Stopped by the deadline: the program it started is stopped too, on the way out.
signal.signal(signal.SIGTERM, lambda *_: sys.exit("mutter_touch: out of time"))
try:
    sys.exit(main())
except GLib.Error as error:
    sys.exit(f"mutter_touch: {error.message}")
EOF

echo "mutter $(mutter --version | head -1 | awk '{print $2}'), $runs starts, one tap on START each (logs in $out)"
RUNS=$runs PROGRAM="$program" OUT="$out" WIDTH=$width HEIGHT=$height in_private_session "$out" bash -c '
    set -u
    pipewire > "$OUT/pipewire.log" 2>&1 &
    pipewire=$!
    wait_for_socket "$XDG_RUNTIME_DIR/pipewire-0" pipewire "$pipewire" "$OUT/pipewire.log" || exit 1
    start_mutter "$OUT/mutter.log" "$WIDTH" "$HEIGHT" || { kill "$pipewire"; exit 1; }
    timeout $((RUNS * 40 + 30)) /usr/bin/python3 "$OUT/tap.py" "$RUNS" "$PROGRAM" "$OUT" "$WIDTH" "$HEIGHT"
    status=$?
    kill "$compositor" "$pipewire"; wait "$compositor" "$pipewire" 2> /dev/null
    exit $status'
