#!/bin/sh
# Lumeno on GNOME as a user meets it: gnome-shell headless (a virtual
# monitor, XWayland), GNOME's settings daemon for its custom keybindings, the
# real desktop portal with GNOME's backend (and KDE's beside it where it is
# installed, as on a machine with both) on a private session bus, a second
# private bus as the system bus, wl-copy and wl-paste as the other
# applications, and a Qt window that records what a paste gives it.
#
# A user's keyboard is mutter's own remote-desktop interface (no dialog);
# GNOME's approval dialog for Lumeno's remote-desktop session is ticked and
# confirmed through accessibility (AT-SPI), as a user would click it.
#
# Checks: what lumeno doctor says, the clipboard both ways (XWayland's
# CLIPBOARD, which GNOME hands to Wayland applications), lumeno shortcut
# install writing the keybinding that gnome-shell runs, the daemon's words,
# the shortcut pasting into a Wayland window in the right order, and the
# time from the key press to the paste at 10 KB (printed).
set -u
. "$(dirname "$0")/session.sh"
need gnome-shell
need /usr/libexec/gsd-media-keys
need Xwayland
need gsettings
need xdpyinfo
need dbus-daemon
need dbus-update-activation-environment
need /usr/libexec/xdg-desktop-portal
need_service org.freedesktop.impl.portal.desktop.gnome
need wl-copy
need wl-paste
need /usr/bin/python3
/usr/bin/python3 -c "import dbus, pyatspi" 2>/dev/null || { echo "python3-dbus or python3-pyatspi is missing: skipped"; exit 77; }
[ -n "${PASTE_WINDOW:-}" ] || { echo "Qt with its Wayland plugin is missing: skipped"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
# Each step says when it starts, so that a test stopped from outside shows
# where it stood.
step() { echo "gnome: $1" >&2; }
as_user "$0"

export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland XDG_SESSION_DESKTOP=gnome GSETTINGS_BACKEND=keyfile
mkdir -p "$F/portals"
for backend in gnome gtk kde; do
    [ -f "/usr/share/xdg-desktop-portal/portals/$backend.portal" ] &&
        cp "/usr/share/xdg-desktop-portal/portals/$backend.portal" "$F/portals/"
done
export XDG_DESKTOP_PORTAL_DIR="$F/portals"
start_bus bus
start_bus system
export DBUS_SESSION_BUS_ADDRESS="unix:path=$F/bus" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$F/system"
step "gnome-shell"
gnome-shell --headless --virtual-monitor 1280x800 --wayland --wayland-display lumeno-gnome --sm-disable \
    >"$F/shell.log" 2>&1 &
shell=$!
started="$started $shell"
for _ in $(seq 300); do [ -S "$XDG_RUNTIME_DIR/lumeno-gnome" ] && break; sleep 0.05; done
[ -S "$XDG_RUNTIME_DIR/lumeno-gnome" ] || { echo "FAIL: gnome-shell did not start:"; tail -20 "$F/shell.log"; exit 1; }
export WAYLAND_DISPLAY=lumeno-gnome
find_xwayland "$shell" 20 || { echo "FAIL: gnome-shell started no XWayland"; exit 1; }
timeout 10 dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY XAUTHORITY XDG_CURRENT_DESKTOP XDG_SESSION_TYPE \
    XDG_SESSION_DESKTOP XDG_DESKTOP_PORTAL_DIR GSETTINGS_BACKEND HOME XDG_RUNTIME_DIR XDG_CONFIG_HOME XDG_DATA_HOME \
    XDG_CACHE_HOME DBUS_SYSTEM_BUS_ADDRESS PATH
/usr/libexec/gsd-media-keys >"$F/gsd.log" 2>&1 &
started="$started $!"

# A keyboard on the seat, typing what is written to the pipe.
step "keyboard"
mkfifo "$F/keys"
/usr/bin/python3 "$here/mutter_keyboard.py" <"$F/keys" >"$F/typed" 2>&1 &
started="$started $!"
exec 7>"$F/keys"
waitFor 30 "$F/typed" "ready"
press() { # keys...; prints the time of the press
    before=$(grep -c '^[0-9]' "$F/typed")
    echo "$*" >&7
    for _ in $(seq 100); do [ "$(grep -c '^[0-9]' "$F/typed")" -gt "$before" ] && break; sleep 0.02; done
    grep '^[0-9]' "$F/typed" | tail -1
}

# GNOME comes up in stages: XWayland answers once the shell has set it up.
for _ in $(seq 100); do timeout 2 xdpyinfo >/dev/null 2>&1 && break; sleep 0.2; done
timeout 2 xdpyinfo >/dev/null 2>&1 || { echo "FAIL: GNOME's XWayland does not answer"; exit 1; }

# The window that records pastes. GNOME starts in its overview, where no
# window has the keyboard focus (and wl-copy, which needs it to copy here,
# waits); a window opening ends it, else Escape does, as for a user.
"$PASTE_WINDOW" "$F/record" 2>/dev/null &
started="$started $!"
for _ in $(seq 100); do grep -q ready "$F/record" 2>/dev/null && break; sleep 0.05; done
grep -q ready "$F/record" 2>/dev/null || press escape >/dev/null
waitFor 10 "$F/record" "ready"

# What this desktop offers, tried: the portal has no GlobalShortcuts of
# GNOME's (KDE's backend, where installed, binds nothing here), the
# clipboard is XWayland's, and GNOME does not tell which window has the focus.
step "doctor"
doctor=$(timeout 30 "$LUMENO" doctor 2>/dev/null)
contains "doctor: trigger" "$(echo "$doctor" | grep '^trigger:')" "trigger:   none"
contains "doctor: trigger why" "$doctor" "'lumeno shortcut install' binds Control+Shift+V"
check "doctor: clipboard" "clipboard: X11 CLIPBOARD selection on $DISPLAY through XWayland" "$(echo "$doctor" | grep '^clipboard:')"
check "doctor: paste" "paste:     RemoteDesktop portal keyboard typing Control+V" "$(echo "$doctor" | grep '^paste:')"
check "doctor: focus" "focus:     X11 windows only (XWayland on $DISPLAY)" "$(echo "$doctor" | grep '^focus:')"
contains "doctor: what cannot be known" "$doctor" "GNOME tells no program which Wayland window has the focus"

# The clipboard both ways, with no window of ours, and served after exit.
printf '<h2>Notes</h2><ul><li>one</li></ul>' | timeout 10 wl-copy --type text/html
step "clipboard"
timeout 30 "$LUMENO" clipboard 2>"$F/clipboard.log"
check "lumeno clipboard" "[Lumeno] Transform triggered
[Lumeno] HTML path — converting HTML to markdown
[Lumeno] Transformed 2 lines (HTML path)" "$(cat "$F/clipboard.log")"
check "read by wl-paste" "## Notes

- one" "$(timeout 5 wl-paste --no-newline --type 'text/plain;charset=utf-8')"

# The shortcut: a custom keybinding of GNOME's, which gnome-shell runs.
step "shortcut install"
installed=$(timeout 30 "$LUMENO" shortcut install 2>&1)
contains "shortcut install" "$installed" "GNOME now runs '$LUMENO paste' on Control+Shift+V"
contains "the keybinding" "$(timeout 10 gsettings get org.gnome.settings-daemon.plugins.media-keys custom-keybindings)" \
    "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/lumeno/"
check "doctor after install" "trigger:   GNOME's own shortcut Control+Shift+V running '$LUMENO paste'" \
    "$(timeout 30 "$LUMENO" doctor 2>/dev/null | grep '^trigger:')"

# The daemon asks for the remote-desktop session at start; the user approves.
step "daemon"
"$LUMENO" daemon >"$F/daemon.log" 2>&1 &
started="$started $!"
approval=$(timeout 30 /usr/bin/python3 "$here/approve_dialog.py" 20)
check "approval dialog confirmed" "approved" "$approval"
waitFor 10 "$F/daemon.log" "[Lumeno] The remote-desktop session is approved: Lumeno can paste."
log=$(cat "$F/daemon.log")
contains "daemon: the route" "$log" "[Lumeno] GNOME runs '$LUMENO paste' on Control+Shift+V. Lumeno answers it."
lacks "daemon: no access to wait for" "$log" "Input access trusted: false"
lacks "daemon: no event tap" "$log" "Failed to create event tap"

# The paste, pressed on the seat's keyboard: gnome-shell runs lumeno paste,
# which asks the daemon; Control+V arrives alone, after GNOME has handed our
# item to Wayland applications.
printf '\033[1;31mred\033[0m text' | timeout 10 wl-copy --type text/plain
press control shift v >/dev/null
waitFor 10 "$F/record" "pasted"
check "keys in order" "key Control+V" "$(grep '^key ' "$F/record" | cut -d' ' -f1-2)"
check "pasted text" "text red text" "$(grep '^text ' "$F/record")"
check "pasted html" 'html <p>red text</p>\n' "$(grep '^html ' "$F/record")"

# Trigger to paste at 10 KB, five presses.
: >"$F/times"
for round in 1 2 3 4 5; do
    awk -v r="$round" 'BEGIN { for (i = 0; i < 160; i++) printf "line %d of round %d: some terminal output\n", i, r }' |
        head -c 10240 | timeout 10 wl-copy --type text/plain
    sleep 0.2
    before=$(grep -c '^pasted ' "$F/record")
    pressed=$(press control shift v)
    for _ in $(seq 100); do [ "$(grep -c '^pasted ' "$F/record")" -gt "$before" ] && break; sleep 0.05; done
    pasted=$(grep '^pasted ' "$F/record" | tail -1 | cut -d' ' -f2)
    [ "$(grep -c '^pasted ' "$F/record")" -gt "$before" ] && echo $(((pasted - pressed) / 1000)) >>"$F/times"
done
check "five timed pastes" 5 "$(wc -l <"$F/times")"
echo "GNOME: key press to paste at 10 KB, median $(median <"$F/times") us (of: $(tr '\n' ' ' <"$F/times"))"

exec 7>&-
[ "$fails" -eq 0 ] && echo "all GNOME checks passed"
exit "$fails"
