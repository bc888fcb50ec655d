#!/bin/sh
# Lumeno on a Wayland compositor, run inside a private headless sway (see
# in_sway), with wl-copy and wl-paste as the other applications and a Qt
# window that records what a paste gives it: lumeno clipboard with no window
# of ours, the shortcut bound in sway's configuration to lumeno paste and
# pressed on a keyboard of the compositor, and the clipboard served after
# lumeno has exited.
set -u
command -v wl-copy >/dev/null && command -v wl-paste >/dev/null || { echo "wl-clipboard missing: skipped"; exit 77; }
[ -n "${WAYLAND_DISPLAY:-}" ] || { echo "not run inside in_sway: skipped"; exit 77; }
# Run as root, sway (and the lumeno its binding starts) runs as nobody.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null &&
    ! setpriv --reuid=nobody --regid=nogroup --clear-groups test -x "$LUMENO"; then
    echo "the user nobody, who runs sway, cannot run $LUMENO (is the checkout in a private folder?): skipped"
    exit 77
fi
folder=$LUMENO_TEST_FOLDER
export XDG_CONFIG_HOME="$folder/config"
pids=""
trap 'kill $pids 2>/dev/null' EXIT
fails=0
check() { # name, expected, actual
    if [ "$2" != "$3" ]; then
        echo "FAIL: $1: expected [$2], got [$3]"
        fails=$((fails + 1))
    fi
}
waitFor() { # seconds, file, pattern
    for _ in $(seq $(($1 * 20))); do grep -qF "$3" "$2" 2>/dev/null && return 0; sleep 0.05; done
    echo "FAIL: no [$3] in $2:"; cat "$2" 2>/dev/null; fails=$((fails + 1)); return 1
}

# The clipboard through data-control, with no window of ours.
printf '<h2>Notes</h2><ul><li>one</li></ul>' | wl-copy --type text/html
"$LUMENO" clipboard 2>"$folder/log"
check "HTML road log" "[Lumeno] Transform triggered
[Lumeno] HTML path — converting HTML to markdown
[Lumeno] Transformed 2 lines (HTML path)" "$(cat "$folder/log")"
# lumeno has exited; its background server answers.
check "plain flavour" "## Notes

- one" "$(wl-paste --no-newline --type 'text/plain;charset=utf-8')"
check "html flavour" "<h2>Notes</h2>
<ul>
<li>one</li>
</ul>" "$(wl-paste --no-newline --type text/html)"
check "marked as ours" "application/x-lumeno-output" "$(wl-paste --list-types | grep lumeno)"

# What this desktop offers, and what the user is told.
doctor=$("$LUMENO" doctor 2>/dev/null)
check "doctor: clipboard" "clipboard: Wayland data-control (zwlr_data_control_manager_v1)" "$(echo "$doctor" | grep '^clipboard:')"
check "doctor: paste" "paste:     virtual keyboard (zwp_virtual_keyboard_v1) typing Control+V" "$(echo "$doctor" | grep '^paste:')"
# The binding in sway's configuration (the one in_sway was given) is seen.
check "doctor: trigger bound in sway" "1" "$(echo "$doctor" | grep -c 'sway binds Control+Shift+V to lumeno paste')"
check "shortcut line for sway" "    bindsym Ctrl+Shift+v exec $LUMENO paste" "$("$LUMENO" shortcut install 2>/dev/null | grep bindsym)"
"$LUMENO" settings set shortcutMode overridePasteCommand 2>/dev/null
check "override mode refused" "2 specialHotKey" "$? $("$LUMENO" settings get shortcutMode)"

if [ -z "${PASTE_WINDOW:-}" ]; then
    echo "Qt with its Wayland plugin missing: the paste checks are skipped"
    exit "$fails"
fi

# A keyboard on the seat (a headless compositor has none), then the window.
"$WAYLAND_PRESS" --hold >/dev/null &
pids="$pids $!"
sleep 0.2
"$PASTE_WINDOW" "$folder/record" 2>/dev/null &
pids="$pids $!"
waitFor 10 "$folder/record" "ready"

# The shortcut, pressed on the compositor's keyboard, runs the bound lumeno paste.
printf '\033[1;31mred\033[0m text' | wl-copy --type text/plain
"$WAYLAND_PRESS" control shift v >/dev/null
waitFor 10 "$folder/record" "pasted"
check "the paste is Control+V alone" "key Control+V" "$(grep '^key ' "$folder/record" | cut -d' ' -f1-2)"
check "pasted text" "text red text" "$(grep '^text ' "$folder/record")"
check "pasted html" 'html <p>red text</p>\n' "$(grep '^html ' "$folder/record")"
waitFor 5 "$folder/paste.log" "[Lumeno] Simulated Ctrl+V paste"
check "lumeno paste log" "[Lumeno] Transform triggered
[Lumeno] Transformed 1 lines (text path)
[Lumeno] Simulated Ctrl+V paste" "$(cat "$folder/paste.log")"
check "served after lumeno paste exited" "red text" "$(wl-paste --no-newline)"

[ "$fails" -eq 0 ] && echo "all Wayland checks passed"
exit "$fails"
