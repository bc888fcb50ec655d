#!/bin/sh
# Each end-to-end shell test that needs programs of the desktop (Xvfb, xclip,
# trayer, wl-clipboard, ...) ends with status 77 when they are missing, which
# CTest reports as a skipped test rather than a passed one.
set -u
fails=0
empty=$(mktemp -d)
trap 'rmdir "$empty"' EXIT
for test in clipboard daemon tray wayland; do
    env -u WAYLAND_DISPLAY PATH="$empty" /bin/sh "$TESTS/${test}_test.sh" >/dev/null 2>&1
    status=$?
    if [ "$status" != 77 ]; then
        echo "FAIL: ${test}_test.sh without its programs ends with status $status, not 77"
        fails=$((fails + 1))
    fi
done
[ "$fails" -eq 0 ] && echo "every shell test says it was skipped"
exit "$fails"
