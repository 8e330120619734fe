#!/usr/bin/python3
"""What a screen reader sees of the desktop on the session's accessibility bus, through pyatspi.

bus_reader.py tree APP       every application's name, then APP's accessibles, one a line
bus_reader.py click TRIGGER  finds APP "morvelin"'s push button, says "ready", and once the file
                             TRIGGER exists does its action "click", saying how long the call took
bus_reader.py events SECONDS KIND...
                             says "ready" once listening, then each event of those kinds for SECONDS

Lines are tab-separated:
  app NAME
  node DEPTH ROLE NAME STATES X Y W H   (states space-separated, extents in desktop coordinates)
  ready
  clicked MILLISECONDS
  event TYPE SOURCE-ROLE SOURCE-NAME DETAIL1
Run by Debian's /usr/bin/python3, whose gi and pyatspi a python3 earlier on PATH may lack.
"""
import os
import sys
import time

import pyatspi


def say(*fields):
    print('\t'.join(str(f) for f in fields), flush=True)


def states(accessible):
    state_set = accessible.getState()
    names = [pyatspi.STATE_VALUE_TO_NAME[s] for s in pyatspi.STATE_VALUE_TO_NAME if state_set.contains(s)]
    return ' '.join(sorted(n.replace(' ', '-') for n in names))


def dump(accessible, depth):
    box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS) if depth else None
    extents = (box.x, box.y, box.width, box.height) if box else (0, 0, 0, 0)
    say('node', depth, accessible.getRoleName(), accessible.name, states(accessible), *extents)
    for child in accessible:
        dump(child, depth + 1)


def applications():
    return [app for app in pyatspi.Registry.getDesktop(0) if app is not None]


def tree(name):
    apps = applications()
    for app in apps:
        say('app', app.name)
    for app in apps:
        if app.name == name:
            dump(app, 0)


def find_button(timeout=5):
    deadline = time.monotonic() + timeout
    while True:
        for app in applications():
            if app.name == 'morvelin':
                found = pyatspi.findDescendant(app, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON)
                if found is not None:
                    return found
        if time.monotonic() > deadline:
            return None
        time.sleep(0.05)


def click(trigger):
    button = find_button()
    if button is None:
        print('no push button of "morvelin" on the bus', file=sys.stderr)
        return 1
    action = button.queryAction()
    say('ready')
    while not os.path.exists(trigger):
        time.sleep(0.002)
    began = time.monotonic()
    done = action.doAction(0)
    say('clicked', round((time.monotonic() - began) * 1000))
    return 0 if done else 1


def events(seconds, kinds):
    from gi.repository import GLib

    def listener(event):
        source = event.source
        say('event', event.type, source.getRoleName() if source else '', source.name if source else '', event.detail1)

    pyatspi.Registry.registerEventListener(listener, *kinds)
    loop = GLib.MainLoop()
    GLib.timeout_add(int(seconds * 1000), loop.quit)
    GLib.idle_add(lambda: say('ready'))
    loop.run()
    pyatspi.Registry.deregisterEventListener(listener, *kinds)
    return 0


def main(args):
    if len(args) == 2 and args[0] == 'tree':
        return tree(args[1]) or 0
    if len(args) == 2 and args[0] == 'click':
        return click(args[1])
    if len(args) >= 3 and args[0] == 'events':
        return events(float(args[1]), args[2:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
