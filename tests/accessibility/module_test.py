#!/usr/bin/python3
"""The accessibility module as a screen reader sees it, through pyatspi on a private session bus.

module_test.py DRIVER MODULE

Runs accessibility_module_driver (a fixed form standing in for the program) once per case and
checks what the bus shows: the application "morvelin", its frame and push button, their states
and extents, the click action, the window and focus events, and a second start after a stop.
Exits 77 (skipped) when pyatspi, dbus-run-session or the accessibility bus is missing.
"""
import importlib.util
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SKIPPED = 77
BUS_SERVICE = '/usr/share/dbus-1/services/org.a11y.Bus.service'


def main():
    if len(sys.argv) == 4 and sys.argv[3] == '--on-bus':
        return OnBus(sys.argv[1], sys.argv[2]).run()
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    missing = [why for ok, why in [
        (shutil.which('dbus-run-session'), 'dbus-run-session (Debian package dbus-daemon)'),
        (importlib.util.find_spec('pyatspi'), 'pyatspi for ' + sys.executable + ' (Debian package python3-pyatspi)'),
        (os.path.exists(BUS_SERVICE), 'the accessibility bus (Debian package at-spi2-core)'),
    ] if not ok]
    if missing:
        print('skipped: missing ' + ', '.join(missing))
        return SKIPPED
    with tempfile.TemporaryDirectory(prefix='morvelin-a11y-') as runtime:
        os.chmod(runtime, 0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        # The launcher would publish its bus on a display's root window.
        for name in ('DISPLAY', 'WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS', 'AT_SPI_BUS_ADDRESS'):
            env.pop(name, None)
        return subprocess.run(['dbus-run-session', '--', sys.executable, os.path.abspath(__file__),
                               sys.argv[1], sys.argv[2], '--on-bus'], env=env, timeout=100).returncode


class Driver:
    """One run of the driver; its output lines are collected as they come."""

    def __init__(self, path, module, *options):
        self.process = subprocess.Popen([path, module, *options], stdout=subprocess.PIPE, text=True)
        self.lines = []
        self.condition = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self.condition:
                self.lines.append(line.split()[0])
                self.condition.notify_all()

    def wait_for(self, word, count=1, timeout=5):
        with self.condition:
            return self.condition.wait_for(lambda: self.lines.count(word) >= count, timeout)

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None


class OnBus:
    def __init__(self, driver, module):
        self.driver, self.module = driver, module
        self.failures = []

    def check(self, ok, what):
        if not ok:
            self.failures.append(what)
            print('FAIL: ' + what)

    def run(self):
        from gi.repository import Gio, GLib
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        # What assistive technology sets; the bus launcher starts on this first call.
        session.call_sync('org.a11y.Bus', '/org/a11y/bus', 'org.freedesktop.DBus.Properties', 'Set',
                          GLib.Variant('(ssv)', ('org.a11y.Status', 'IsEnabled', GLib.Variant('b', True))),
                          None, Gio.DBusCallFlags.NONE, 5000, None)
        import pyatspi
        self.pyatspi = pyatspi
        try:
            self.check_tree()
            self.check_states()
            self.check_relative_extents()
            self.check_events()
            self.check_restart()
        finally:
            self.end_helpers(session)
        print('FAILED: %d checks' % len(self.failures) if self.failures else 'passed')
        return 1 if self.failures else 0

    def application(self, timeout=5):
        """The one application "morvelin" on the bus, once there is exactly one."""
        deadline = time.monotonic() + timeout
        while True:
            desktop = self.pyatspi.Registry.getDesktop(0)
            found = [app for app in desktop if app is not None and app.name == 'morvelin']
            if len(found) == 1 or time.monotonic() > deadline:
                return found[0] if len(found) == 1 else None
            time.sleep(0.05)

    def run_driver(self, *options):
        driver = Driver(self.driver, self.module, *options)
        if not driver.wait_for('started'):
            self.check(False, 'the driver %s did not start' % ' '.join(options))
        return driver

    def end_driver(self, driver, case):
        self.check(driver.stop() == 0, case + ': the driver ended cleanly on SIGTERM')
        self.application(timeout=0)

    def parts(self, case):
        app = self.application()
        self.check(app is not None, case + ': the desktop holds the application "morvelin"')
        if app is None:
            return None, None, None
        self.check(app.childCount == 1, case + ': the application holds one frame')
        frame = app[0]
        self.check(frame.childCount == 2, case + ': the frame holds the button and the drawing area')
        return app, frame, frame[0] if frame.childCount else None

    def states(self, accessible):
        state_set = accessible.getState()
        return {state for state in self.pyatspi.STATE_VALUE_TO_NAME if state_set.contains(state)}

    def check_tree(self):
        pyatspi, case = self.pyatspi, 'active window'
        driver = self.run_driver()
        app, frame, button = self.parts(case)
        if app:
            self.check(app.get_toolkit_name() == 'Morvelin', case + ': toolkit name Morvelin')
            self.check((frame.getRole(), frame.name) == (pyatspi.ROLE_FRAME, 'Morvelin'), case + ': frame "Morvelin"')
            self.check((button.getRole(), button.name) == (pyatspi.ROLE_PUSH_BUTTON, 'START'), case + ': push button "START"')
            self.check(frame[1].getRole() == pyatspi.ROLE_ANIMATION, case + ': the drawing area is an animation')
            self.check(button.getIndexInParent() == 0 and frame[1].getIndexInParent() == 1, case + ': indexes in parent')
            self.check(button.parent == frame, case + ': the button\'s parent is the frame')
            self.check_extents(case, frame, button, frame[1], screen_origin=(100, 100))

            action = button.queryAction()
            self.check((action.nActions, action.getName(0), action.getDescription(0)) == (1, 'click', 'Presses the button'),
                       case + ': one action, "click"')
            self.check(action.doAction(0), case + ': doAction(0) succeeds')
            self.check(driver.wait_for('clicked'), case + ': the click reached the form')
            self.check(action.doAction(0) and driver.wait_for('clicked', 2), case + ': a second click reached it too')
        self.end_driver(driver, case)

    def check_extents(self, case, frame, button, area, screen_origin):
        pyatspi = self.pyatspi
        ox, oy = screen_origin
        for name, accessible, (x, y, w, h) in [('frame', frame, (0, 0, 342, 259)),
                                                ('button', button, (262, 8, 75, 25)),
                                                ('area', area, (0, 0, 256, 256))]:
            component = accessible.queryComponent()
            for coords, expected in [(pyatspi.DESKTOP_COORDS, (x + ox, y + oy, w, h)),
                                     (pyatspi.WINDOW_COORDS, (x, y, w, h))]:
                box = component.getExtents(coords)
                got = (box.x, box.y, box.width, box.height)
                self.check(got == expected, '%s: %s extents %s, expected %s (coords %d)' % (case, name, got, expected, coords))

    def check_states(self):
        pyatspi = self.pyatspi
        # A screen reader calls a frame without ENABLED and SENSITIVE "grayed".
        usable = {pyatspi.STATE_ENABLED, pyatspi.STATE_SENSITIVE}
        shown = usable | {pyatspi.STATE_SHOWING, pyatspi.STATE_VISIBLE}
        button_always = usable | {pyatspi.STATE_FOCUSABLE, pyatspi.STATE_VISIBLE}
        cases = [
            ('active window', [], shown | {pyatspi.STATE_ACTIVE},
             button_always | {pyatspi.STATE_SHOWING, pyatspi.STATE_FOCUSED, pyatspi.STATE_IS_DEFAULT}),
            ('inactive window', ['--inactive'], shown, button_always | {pyatspi.STATE_SHOWING}),
            ('minimized window', ['--inactive', '--minimized'], usable | {pyatspi.STATE_ICONIFIED}, button_always),
        ]
        for case, options, frame_states, button_states in cases:
            driver = self.run_driver(*options)
            app, frame, button = self.parts(case)
            if app:
                named = lambda states: sorted(pyatspi.STATE_VALUE_TO_NAME[s] for s in states)
                self.check(self.states(frame) == frame_states,
                           '%s: frame states %s, expected %s' % (case, named(self.states(frame)), named(frame_states)))
                self.check(self.states(button) == button_states,
                           '%s: button states %s, expected %s' % (case, named(self.states(button)), named(button_states)))
            self.end_driver(driver, case)

    def check_relative_extents(self):
        case = 'window-relative extents'
        driver = self.run_driver('--relative')
        app, frame, button = self.parts(case)
        if app:
            # Screen coordinates are the window's own when the form can't know where it is.
            self.check_extents(case, frame, button, frame[1], screen_origin=(0, 0))
        self.end_driver(driver, case)

    def check_events(self):
        from gi.repository import GLib
        pyatspi, case = self.pyatspi, 'activation events'
        seen = []

        def listener(event):
            if event.source is not None and event.source.getApplication().name == 'morvelin':
                seen.append((event.type, event.source.name, event.detail1))

        kinds = ['window:activate', 'window:deactivate', 'object:state-changed:focused']
        pyatspi.Registry.registerEventListener(listener, *kinds)
        driver = self.run_driver('--inactive', '--toggle-active', '300')
        loop = GLib.MainLoop()
        GLib.timeout_add(2000, loop.quit)
        loop.run()
        pyatspi.Registry.deregisterEventListener(listener, *kinds)
        self.end_driver(driver, case)

        for first, then in [(('window:activate', 'Morvelin', 0), ('object:state-changed:focused', 'START', 1)),
                            (('window:deactivate', 'Morvelin', 0), ('object:state-changed:focused', 'START', 0))]:
            at = seen.index(first) if first in seen else -1
            self.check(at >= 0 and then in seen[at + 1:], '%s: %s, then %s; seen %s' % (case, first, then, seen))

    def check_restart(self):
        case = 'stop and start again'
        driver = self.run_driver('--restart', '500')
        self.check(driver.wait_for('restarted'), case + ': the driver started the module again')
        time.sleep(0.3)
        app, frame, button = self.parts(case)
        if app:
            self.check(button.name == 'START', case + ': the button is back')
            self.check(button.queryAction().doAction(0) and driver.wait_for('clicked'), case + ': its click reaches the form')
        self.end_driver(driver, case)

    def end_helpers(self, session):
        """Ends the bus launcher and the registry, which the session bus started for us."""
        from gi.repository import Gio, GLib

        def pid_of(connection, name):
            try:
                reply = connection.call_sync('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
                                             'GetConnectionUnixProcessID', GLib.Variant('(s)', (name,)),
                                             None, Gio.DBusCallFlags.NONE, 2000, None)
                return reply.unpack()[0]
            except GLib.Error:
                return None

        pids = []
        try:
            address = session.call_sync('org.a11y.Bus', '/org/a11y/bus', 'org.a11y.Bus', 'GetAddress', None,
                                        None, Gio.DBusCallFlags.NONE, 2000, None).unpack()[0]
            a11y = Gio.DBusConnection.new_for_address_sync(
                address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
                None, None)
            pids += [pid_of(a11y, 'org.a11y.atspi.Registry'), pid_of(a11y, 'org.freedesktop.DBus')]
            a11y.close_sync(None)
        except GLib.Error:
            pass
        pids.insert(0, pid_of(session, 'org.a11y.Bus'))
        for pid in [pid for pid in pids if pid and pid != os.getpid()]:
            end_process(pid)


def end_process(pid):
    """TERM, a short wait, then KILL; the session bus reaps them."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            return
        for _ in range(40):
            if not alive(pid):
                return
            time.sleep(0.05)


def alive(pid):
    try:
        with open('/proc/%d/stat' % pid) as stat:
            return stat.read().rsplit(')', 1)[1].split()[0] != 'Z'
    except FileNotFoundError:
        return False


if __name__ == '__main__':
    sys.exit(main())
