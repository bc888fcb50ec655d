#!/bin/sh
# lumeno-tray on a private Xvfb with trayer as the tray host (XEmbed): the icon
# docks, a click opens the menu, "Transform Clipboard" rewrites the clipboard
# and the window the user was in receives exactly one Ctrl+V, and the status
# line reads the outcome. A second start hands over to the running instance;
# a stop leaves the clipboard served; without a tray host the menu's window
# opens and the icon docks once a host appears, and again after the host
# restarts; the X server going away ends the application with a log line.
set -u
for tool in Xvfb trayer xdotool xwininfo xclip xev dbus-run-session; do
    command -v "$tool" >/dev/null || { echo "$tool missing: skipped"; exit 77; }
done
# A session bus of the test's own, as every desktop session has one. Without
# any, the D-Bus library that Qt loads tries to start one, fails, and leaks
# its read buffer on the way (which LeakSanitizer reports at exit).
if [ -z "${LUMENO_TEST_BUS:-}" ]; then
    LUMENO_TEST_BUS=1 exec dbus-run-session -- sh "$0" "$@"
fi
tmp=$(mktemp -d)
mkdir -m 700 "$tmp/run"
export XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/run" QT_LOGGING_RULES="lumeno.menu.info=true"
# The XEmbed tray of X11: the private bus has no tray host on it.
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
# Under AddressSanitizer: libxkbcommon-x11, which Qt's X11 platform uses,
# strndup()s names that are not terminated within the length it gives, which
# strndup allows and strict string checks report.
[ -n "${ASAN_OPTIONS:-}" ] && export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
pids=""
trap 'kill $pids 2>/dev/null; rm -rf "$tmp"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
check() { # name, expected, actual
    [ "$2" = "$3" ] || fail "$1: expected [$2], got [$3]"
}
# Runs the command until it succeeds, for up to SECONDS.
waitUntil() { # seconds, description, command...
    limit=$(($1 * 10)); what=$2; shift 2
    for _ in $(seq "$limit"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
    fail "$what"; return 1
}
tree() { xwininfo -root -tree; }
# Our icon among the children of trayer's panel.
docked() {
    panel=$(tree | sed -n 's/^ *\(0x[0-9a-f]*\) "panel": ("panel" "trayer").*/\1/p' | head -n 1)
    [ -n "$panel" ] && xwininfo -tree -id "$panel" | grep -q '("lumeno-tray" "Lumeno")'
}
# A top-level window of ours with that title, at least 100 pixels wide.
shown() { tree | grep -qE "^     0x[0-9a-f]+ \"$1\": \(\"lumeno-tray\" \"Lumeno\"\)  [0-9]{3,}x"; }
panelShown() { tree | grep -q '"panel": ("panel" "trayer")'; }
# trayer now and then fails to open a display that has only just come up:
# start it again then.
startTrayer() {
    for _ in 1 2 3; do
        trayer --edge top --align right --widthtype request --height 24 >>"$tmp/trayer.log" 2>&1 &
        trayer=$!
        pids="$pids $trayer"
        for _ in $(seq 50); do
            panelShown && return 0
            kill -0 "$trayer" 2>/dev/null || break
            sleep 0.1
        done
    done
    fail "trayer does not start:"; cat "$tmp/trayer.log"
}
startTray() { # log file
    "$TRAY" 2>"$1" &
    tray=$!
    pids="$pids $tray"
}

exec 3>"$tmp/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 >/dev/null 2>&1 &
xvfb=$!
pids="$pids $xvfb"
for _ in $(seq 50); do [ -s "$tmp/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$tmp/display")"
"$LUMENO" settings set hasCompletedOnboarding true

startTrayer
startTray "$tmp/log"
waitUntil 10 "the icon docks in the tray" docked || { tree; cat "$tmp/log" "$tmp/trayer.log"; }

# The window the user works in, with the focus; then the menu from the icon.
printf '\033[1;31mred\033[0m text' | xclip -selection clipboard -i
xev -name lumeno-paste-target -geometry 200x100+20+100 -event keyboard >"$tmp/keys" 2>&1 &
pids="$pids $!"
waitUntil 5 "the test window maps" xdotool search --name '^lumeno-paste-target$'
xdotool windowfocus --sync "$(xdotool search --name '^lumeno-paste-target$' | head -n 1)"
icon=$(tree | grep -E '\("lumeno-tray" "Lumeno"\)  2[0-9]x2[0-9]+' | sed 's/.* +\([0-9]*\)+\([0-9]*\)$/\1 \2/')
xdotool mousemove $((${icon% *} + 11)) $((${icon#* } + 11)) click 1
waitUntil 5 "a click on the icon opens the menu" sh -c "xwininfo -root -tree | grep -q '\"Lumeno\": (\"lumeno-tray\" \"Lumeno\")  [0-9]\{3\}x'"
menu=$(tree | grep -E '"Lumeno": \("lumeno-tray" "Lumeno"\)  [0-9]{3}x' | sed 's/.* +\([0-9]*\)+\([0-9]*\)$/\1 \2/')
# The first entry is "Transform Clipboard".
xdotool mousemove $((${menu% *} + 40)) $((${menu#* } + 12)) click 1
waitUntil 5 "the clipboard is transformed" sh -c '[ "$(xclip -selection clipboard -o)" = "red text" ]'
waitUntil 5 "the status line reads the outcome" grep -q "status: Transformed (1 lines, text)" "$tmp/log" || cat "$tmp/log"
waitUntil 5 "the test window receives Ctrl+V" grep -q 'keysym 0x76, v' "$tmp/keys"
sleep 0.3
# Each press of xev's log: its header line, then the line with its state and key.
presses=$(grep -A2 '^KeyPress event' "$tmp/keys" | grep 'keysym 0x76, v')
check "one paste, with Ctrl" "1 1" "$(echo "$presses" | grep -c .) $(echo "$presses" | grep -c 'state 0x4,')"

# A change of the settings by another process registers the shortcut again.
"$LUMENO" settings set shortcutMode overridePasteCommand
waitUntil 5 "a settings change registers again" grep -q "registered (mode=overridePasteCommand)" "$tmp/log"

# A second start (also a bare lumeno) shows the running one's settings, once.
"$TRAY"
check "second start" "0" "$?"
waitUntil 5 "the second start shows the settings" shown Settings
"$LUMENO"
check "bare lumeno hands over" "0" "$?"
sleep 0.3
check "one settings window" "1" "$(tree | grep -c '"Settings": ("lumeno-tray"')"

kill -TERM "$tray"; wait "$tray"
check "stop on SIGTERM" "0" "$?"
check "stop line" "[Lumeno] Stopping" "$(grep '^\[Lumeno\]' "$tmp/log" | tail -n 1)"
check "the clipboard outlives the application" "red text" "$(xclip -selection clipboard -o)"

# A lumeno daemon running instead: it has no windows to show, and says so.
"$LUMENO" daemon 2>"$tmp/daemon" &
daemon=$!
pids="$pids $daemon"
waitUntil 5 "the daemon runs" grep -q "Global hotkey registered" "$tmp/daemon"
check "start beside a daemon" "lumeno-tray: Lumeno already runs here without windows (lumeno daemon); stop it first to start the application.
rc=1" "$("$TRAY" 2>&1; echo "rc=$?")"
kill -TERM "$daemon"; wait "$daemon"

# No tray host: the menu's entries in a window, raised by a second start.
kill "$trayer"; wait "$trayer" 2>/dev/null
startTray "$tmp/log2"
waitUntil 5 "without a tray the menu's window opens" shown Lumeno
"$TRAY"
check "second start without a tray" "0" "$?"
check "one menu window" "1" "$(tree | grep -cE '"Lumeno": \("lumeno-tray" "Lumeno"\)  [0-9]{3}x')"
startTrayer
waitUntil 10 "the icon docks when a tray host appears" docked
kill "$trayer"; wait "$trayer" 2>/dev/null
startTrayer
waitUntil 10 "the icon docks again after the tray host restarts" docked

kill "$xvfb"; wait "$tray"
check "X server gone" "1" "$?"
check "X server gone line" "1" \
    "$(grep -c '^\[Lumeno\] ERROR: The connection to the X server was lost; Lumeno stops.$' "$tmp/log2")"

[ "$fails" -eq 0 ] && echo "all tray checks passed"
exit "$fails"
