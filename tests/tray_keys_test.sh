#!/bin/sh
# lumeno-tray's settings window by keyboard and mouse under a window manager
# (openbox, whose own key bindings hold Ctrl+Alt+Left): recording a new
# shortcut (a combination openbox holds is refused and the old one kept,
# Escape cancels and then closes the window), and adding an application by
# clicking its window with the crosshair (Escape adds nothing).
set -u
for tool in Xvfb openbox trayer xdotool xwininfo xev; do
    command -v "$tool" >/dev/null || { echo "$tool missing: skipped"; exit 77; }
done
tmp=$(mktemp -d)
mkdir -m 700 "$tmp/run"
export XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/run"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM QT_QPA_PLATFORMTHEME
[ -n "${ASAN_OPTIONS:-}" ] && export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
pids=""
trap 'kill $pids 2>/dev/null; rm -rf "$tmp"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
check() { [ "$2" = "$3" ] || fail "$1: expected [$2], got [$3]"; }
waitUntil() { # seconds, description, command...
    limit=$(($1 * 10)); what=$2; shift 2
    for _ in $(seq "$limit"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
    fail "$what"; return 1
}
settingsShown() { xdotool search --onlyvisible --name '^Settings$' >/dev/null 2>&1; }
shortcut() { "$LUMENO" settings get shortcut; }

# Without any display: one sentence and exit 1, not the toolkit's abort.
check "lumeno-tray without a display" "lumeno-tray: No display: Lumeno needs an X11 or Wayland session
rc=1" "$(env -u DISPLAY "$TRAY" 2>&1 </dev/null; echo "rc=$?")"
check "lumeno without a display" "lumeno: No display: Lumeno needs an X11 or Wayland session
rc=1" "$(env -u DISPLAY "$LUMENO" 2>&1 </dev/null; echo "rc=$?")"
check "lumeno clipboard without a display" "lumeno: No display: Lumeno needs an X11 or Wayland session
rc=1" "$(env -u DISPLAY "$LUMENO" clipboard 2>&1 </dev/null; echo "rc=$?")"

exec 3>"$tmp/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 >/dev/null 2>&1 &
pids="$pids $!"
for _ in $(seq 50); do [ -s "$tmp/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$tmp/display")"
openbox >/dev/null 2>&1 &
pids="$pids $!"
trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
pids="$pids $!"
sleep 1
"$LUMENO" settings set hasCompletedOnboarding true
"$TRAY" 2>"$tmp/log" &
tray=$!
pids="$pids $tray"
waitUntil 10 "the application starts" grep -q "Global hotkey registered" "$tmp/log" || cat "$tmp/log"

# A second start shows the settings; the first row has the focus, Tab goes to "Change...".
"$TRAY"
waitUntil 5 "the settings window opens" settingsShown
settings=$(xdotool search --onlyvisible --name '^Settings$' | head -n 1)
xdotool windowactivate --sync "$settings"
sleep 0.3
xdotool key Tab space
sleep 0.3
# openbox holds Ctrl+Alt+Left for its desktops: refused, the old shortcut stays.
xdotool key ctrl+alt+Left
sleep 0.5
check "a held combination is refused" "Ctrl+Shift+V" "$(shortcut)"
xdotool key space
sleep 0.3
xdotool key ctrl+alt+b
waitUntil 5 "the new shortcut is saved" sh -c "[ \"\$('$LUMENO' settings get shortcut)\" = Ctrl+Alt+B ]"
waitUntil 5 "the new shortcut is registered" grep -q "Registering hotkey" "$tmp/log"
# Escape cancels a recording, and leaves the window open; then closes it.
xdotool key space
sleep 0.3
xdotool key Escape
sleep 0.3
check "Escape cancels the recording" "Ctrl+Alt+B" "$(shortcut)"
settingsShown || fail "Escape while recording closed the window"

# "Add Window...", six Tabs further: the crosshair, then a click on a window.
xev -name lumeno-picked -geometry 300x200+100+300 >/dev/null 2>&1 &
pids="$pids $!"
waitUntil 5 "the window to pick maps" xdotool search --onlyvisible --name '^lumeno-picked$'
# xev names no class of its own; this one is "Picked".
xdotool set_window --classname picked --class Picked "$(xdotool search --name '^lumeno-picked$' | head -n 1)"
xdotool windowactivate --sync "$settings"
sleep 0.3
xdotool key Tab Tab Tab Tab Tab Tab space
sleep 0.5
xdotool mousemove 250 400 click 1
waitUntil 5 "the picked window's class is excluded" sh -c "'$LUMENO' settings get excludedApplications | grep -q ',Picked\$'" ||
    "$LUMENO" settings get excludedApplications
before=$("$LUMENO" settings get excludedApplications)
xdotool windowactivate --sync "$settings"
sleep 0.3
xdotool key space
sleep 0.5
xdotool key Escape
sleep 0.5
check "Escape picks nothing" "$before" "$("$LUMENO" settings get excludedApplications)"
xdotool key Escape
waitUntil 5 "Escape closes the settings window" sh -c '! xdotool search --onlyvisible --name "^Settings\$"'

kill -TERM "$tray"; wait "$tray"
[ "$fails" -eq 0 ] && echo "all tray key checks passed"
exit "$fails"
