#!/usr/bin/python3
# Presses a key combination (evdev key codes, e.g. 29 42 5 for Ctrl+Shift+4) on
# the headless GNOME session through mutter's RemoteDesktop interface, as a
# keyboard would: each key down in order, then up in reverse order. Prints the
# time (CLOCK_REALTIME, ns) at which the last key went down: the moment the
# combination is complete.
import sys
import time

from gi.repository import Gio, GLib

codes = [int(code) for code in sys.argv[1:]]
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(path, interface, method, arguments):
    return bus.call_sync('org.gnome.Mutter.RemoteDesktop', path, interface, method, arguments, None,
                         Gio.DBusCallFlags.NONE, 10000, None)


session = call('/org/gnome/Mutter/RemoteDesktop', 'org.gnome.Mutter.RemoteDesktop', 'CreateSession', None).unpack()[0]
session_interface = 'org.gnome.Mutter.RemoteDesktop.Session'
call(session, session_interface, 'Start', None)
# Key events are read by the compositor in order; the pauses stand for a hand's.
pressed_at = 0
for code in codes:
    call(session, session_interface, 'NotifyKeyboardKeycode', GLib.Variant('(ub)', (code, True)))
    pressed_at = time.time_ns()
    time.sleep(0.05)
for code in reversed(codes):
    call(session, session_interface, 'NotifyKeyboardKeycode', GLib.Variant('(ub)', (code, False)))
    time.sleep(0.05)
call(session, session_interface, 'Stop', None)
print(pressed_at)
