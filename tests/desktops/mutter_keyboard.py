#!/usr/bin/python3
# A keyboard on GNOME's seat for the tests, through mutter's own
# remote-desktop interface on the session bus (no dialog: that is the
# portal's, for programs). A headless mutter has no keyboard otherwise, and
# its windows then never get the keyboard focus.
#
# Reads one combination a line on standard input ("control shift v") and
# types it, pressing in order and releasing in reverse, each event answered
# before the next; prints the CLOCK_MONOTONIC time of the press in
# nanoseconds. "hold" alone types nothing. Ends at the end of its input.
import sys
import time

import dbus

KEYSYMS = {"escape": 0xFF1B, "control": 0xFFE3, "shift": 0xFFE1, "alt": 0xFFE9, "super": 0xFFEB, "v": 0x76, "x": 0x78}

bus = dbus.SessionBus()
# The shell offers the interface a moment after it starts.
end = time.monotonic() + 30
while not bus.name_has_owner("org.gnome.Mutter.RemoteDesktop") and time.monotonic() < end:
    time.sleep(0.1)
desktop = dbus.Interface(bus.get_object("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop"),
                         "org.gnome.Mutter.RemoteDesktop")
path = desktop.CreateSession()
session = dbus.Interface(bus.get_object("org.gnome.Mutter.RemoteDesktop", path),
                         "org.gnome.Mutter.RemoteDesktop.Session")
session.Start()
# Mutter adds the keyboard to the seat at its first key.
session.NotifyKeyboardKeysym(dbus.UInt32(KEYSYMS["shift"]), True)
session.NotifyKeyboardKeysym(dbus.UInt32(KEYSYMS["shift"]), False)
print("ready", flush=True)
for line in sys.stdin:
    words = line.split()
    if not words or words == ["hold"]:
        continue
    keys = [KEYSYMS[word] for word in words]
    pressed = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
    for key in keys:
        session.NotifyKeyboardKeysym(dbus.UInt32(key), True)
    for key in reversed(keys):
        session.NotifyKeyboardKeysym(dbus.UInt32(key), False)
    print(pressed, flush=True)
session.Stop()
