#!/bin/sh
# Lumeno on KDE Plasma's compositor as a user meets it: KWin headless (its
# virtual backend, with XWayland), the real desktop portal with KDE's backend
# on a private session bus, wl-copy and wl-paste as the other applications,
# and a Qt window that records what a paste gives it. Keys are typed through
# the portal's remote-desktop keyboard, which KDE grants without a dialog;
# KWin's own shortcuts see them as a user's.
#
# Checks: what lumeno doctor says, the clipboard both ways, lumeno shortcut
# install registering our shortcut with KDE's shortcut service, the daemon's
# words, the shortcut pasting into a Wayland window in the right order, an
# excluded application recognised through KWin, and the time from the key
# press to the paste at 10 KB (printed).
set -u
. "$(dirname "$0")/session.sh"
need kwin_wayland
need Xwayland
need dbus-daemon
need dbus-update-activation-environment
need /usr/libexec/xdg-desktop-portal
need_service org.freedesktop.impl.portal.desktop.kde
need wl-copy
need wl-paste
[ -n "${PASTE_WINDOW:-}" ] || { echo "Qt with its Wayland plugin is missing: skipped"; exit 77; }
as_user "$0"

# The session: the portal sees KDE's backend only.
export XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland KDE_FULL_SESSION=true KDE_SESSION_VERSION=5
mkdir -p "$F/portals"
cp /usr/share/xdg-desktop-portal/portals/kde.portal "$F/portals/"
export XDG_DESKTOP_PORTAL_DIR="$F/portals"
start_bus bus
export DBUS_SESSION_BUS_ADDRESS="unix:path=$F/bus"
# The installed kwin_wayland carries file capabilities, which an
# unprivileged exec refuses: a copy has none.
cp "$(command -v kwin_wayland)" "$F/kwin_wayland"
"$F/kwin_wayland" --virtual --width 1280 --height 800 --socket lumeno-kde --xwayland --no-lockscreen \
    >"$F/kwin.log" 2>&1 &
kwin=$!
started="$started $kwin"
for _ in $(seq 300); do [ -S "$XDG_RUNTIME_DIR/lumeno-kde" ] && break; sleep 0.05; done
[ -S "$XDG_RUNTIME_DIR/lumeno-kde" ] || { echo "FAIL: KWin did not start:"; cat "$F/kwin.log"; exit 1; }
export WAYLAND_DISPLAY=lumeno-kde
find_xwayland "$kwin" 10 || echo "note: KWin started no XWayland"
dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY XAUTHORITY XDG_CURRENT_DESKTOP XDG_SESSION_TYPE \
    KDE_FULL_SESSION KDE_SESSION_VERSION XDG_DESKTOP_PORTAL_DIR HOME XDG_RUNTIME_DIR XDG_CONFIG_HOME XDG_DATA_HOME \
    XDG_CACHE_HOME PATH

# What this desktop offers, tried: the portal binds no shortcut for a
# program without an application id, so the desktop's own shortcut is needed.
doctor=$("$LUMENO" doctor 2>/dev/null)
contains "doctor: trigger" "$(echo "$doctor" | grep -A1 '^trigger:')" "trigger:   none"
contains "doctor: trigger why" "$doctor" "'lumeno shortcut install' binds Control+Shift+V"
check "doctor: clipboard" "clipboard: Wayland data-control (zwlr_data_control_manager_v1)" "$(echo "$doctor" | grep '^clipboard:')"
check "doctor: paste" "paste:     RemoteDesktop portal keyboard typing Control+V" "$(echo "$doctor" | grep '^paste:')"
check "doctor: focus" "focus:     KWin's scripting (the active window)" "$(echo "$doctor" | grep '^focus:')"

# The clipboard both ways, with no window of ours, and served after exit.
printf '<h2>Notes</h2><ul><li>one</li></ul>' | wl-copy --type text/html
"$LUMENO" clipboard 2>"$F/clipboard.log"
check "lumeno clipboard" "[Lumeno] Transform triggered
[Lumeno] HTML path — converting HTML to markdown
[Lumeno] Transformed 2 lines (HTML path)" "$(cat "$F/clipboard.log")"
check "read by wl-paste" "## Notes

- one" "$(wl-paste --no-newline --type 'text/plain;charset=utf-8')"
contains "the serving process" "$(ps -u "$(id -u)" -o args)" "lumeno: serving clipboard"

# A clipboard without text says what it offers.
printf 'x' | wl-copy --type 'application/x-nothing-readable'
"$LUMENO" clipboard 2>"$F/notext.log"
contains "no text" "$(cat "$F/notext.log")" "[Lumeno] The clipboard holds no text: it offers \"application/x-nothing-readable\""

# The shortcut: registered with KDE's shortcut service, which runs lumeno paste.
installed=$("$LUMENO" shortcut install 2>&1)
contains "shortcut install" "$installed" "KDE Plasma now runs '$LUMENO paste' on Control+Shift+V"
registry() { dbus-send --session --print-reply --dest=org.kde.kglobalaccel "$@" 2>&1; }
contains "in KDE's registry" "$(registry /kglobalaccel org.kde.KGlobalAccel.allComponents)" "/component/lumeno_paste_desktop"
contains "its keys" "$(registry /kglobalaccel org.kde.KGlobalAccel.shortcut \
    "array:string:lumeno-paste.desktop,_launch,Lumeno,Transform and paste")" "int32 100663382"
check "doctor after install" "trigger:   KDE Plasma's own shortcut Control+Shift+V running '$LUMENO paste'" \
    "$("$LUMENO" doctor 2>/dev/null | grep '^trigger:')"

# The daemon says what is true of this desktop.
"$LUMENO" daemon >"$F/daemon.log" 2>&1 &
daemon=$!
started="$started $daemon"
waitFor 10 "$F/daemon.log" "Global hotkey registered"
waitFor 10 "$F/daemon.log" "[Lumeno] The remote-desktop session is approved: Lumeno can paste."
log=$(cat "$F/daemon.log")
contains "daemon: the route" "$log" "[Lumeno] KDE Plasma runs '$LUMENO paste' on Control+Shift+V. Lumeno answers it."
contains "daemon: the portal tried" "$log" "did not bind the shortcut Control+Shift+V: the desktop portal answered without binding it"
lacks "daemon: no access to wait for" "$log" "Input access trusted: false"
lacks "daemon: no event tap" "$log" "Failed to create event tap"

# The paste: the shortcut typed on the desktop's keyboard reaches KWin, which
# runs lumeno paste, which asks the daemon; Control+V arrives alone.
"$PASTE_WINDOW" "$F/record" 2>/dev/null &
started="$started $!"
waitFor 10 "$F/record" "ready"
printf '\033[1;31mred\033[0m text' | wl-copy --type text/plain
"$PORTAL_PRESS" control shift v >/dev/null
waitFor 10 "$F/record" "pasted"
check "keys in order" "key Control+V" "$(grep '^key ' "$F/record" | cut -d' ' -f1-2)"
check "pasted text" "text red text" "$(grep '^text ' "$F/record")"
check "pasted html" 'html <p>red text</p>\n' "$(grep '^html ' "$F/record")"

# An excluded application, recognised by KWin's word: the clipboard stays.
"$LUMENO" settings set excludedApplications paste_window >/dev/null
waitFor 5 "$F/daemon.log" "Registering hotkey mode=specialHotKey"
sleep 0.3
printf 'keep \033[1mthis\033[0m' | wl-copy --type text/plain
"$PORTAL_PRESS" control shift v >/dev/null
waitFor 10 "$F/daemon.log" "[Lumeno] paste_window is an excluded application; the key press was passed on unchanged"
check "excluded: clipboard unchanged" "$(printf 'keep \033[1mthis\033[0m')" "$(wl-paste --no-newline)"
"$LUMENO" settings delete excludedApplications >/dev/null

# Trigger to paste at 10 KB, five presses.
sleep 0.5
: >"$F/times"
for round in 1 2 3 4 5; do
    awk -v r="$round" 'BEGIN { for (i = 0; i < 160; i++) printf "line %d of round %d: some terminal output\n", i, r }' |
        head -c 10240 | wl-copy --type text/plain
    before=$(grep -c '^pasted ' "$F/record")
    pressed=$("$PORTAL_PRESS" control shift v)
    for _ in $(seq 100); do [ "$(grep -c '^pasted ' "$F/record")" -gt "$before" ] && break; sleep 0.05; done
    pasted=$(grep '^pasted ' "$F/record" | tail -1 | cut -d' ' -f2)
    [ "$(grep -c '^pasted ' "$F/record")" -gt "$before" ] && echo $(((pasted - pressed) / 1000)) >>"$F/times"
done
check "five timed pastes" 5 "$(wc -l <"$F/times")"
echo "KDE Plasma: key press to paste at 10 KB, median $(median <"$F/times") us (of: $(tr '\n' ' ' <"$F/times"))"

[ "$fails" -eq 0 ] && echo "all KDE Plasma checks passed"
exit "$fails"
