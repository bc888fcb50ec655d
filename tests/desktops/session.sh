# Shared by the desktop tests (sourced): a private session of a real desktop
# as an unprivileged user. Run as root, a test runs itself again as the user
# nobody in a folder that user owns (compositors refuse root, or should not
# run as it).
#
# Sets: F (the test's folder, writable), and the session's variables under
# it: HOME, XDG_RUNTIME_DIR, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME.
# Provides: need, as_user, start_bus, started (pids to end), check, waitFor,
# find_xwayland, median.

need() { # program or path: exit 77 (skipped) when missing
    [ -n "$1" ] && { command -v "$1" >/dev/null 2>&1 || [ -x "$1" ]; } || { echo "$1 is missing: skipped"; exit 77; }
}

need_service() { # a D-Bus service the session bus starts: its program must be there
    program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "/usr/share/dbus-1/services/$1.service" 2>/dev/null)
    [ -n "$program" ] && [ -x "$program" ] || { echo "$1 is missing: skipped"; exit 77; }
}

# Exits 77 (skipped) when the user nobody cannot reach one of the files
# given: a checkout in a private folder (mktemp -d makes one) keeps it out.
reachable_by_nobody() { # file...
    for file in "$@"; do
        [ -z "$file" ] && continue
        setpriv --reuid=nobody --regid=nogroup --clear-groups test -r "$file" || {
            echo "the user nobody, who runs the desktop, cannot read $file (is the checkout in a private folder?): skipped"
            exit 77
        }
    done
}

# Runs the calling script again as nobody when it runs as root.
as_user() { # script
    if [ "$(id -u)" = 0 ] && [ -z "${LUMENO_AS_USER:-}" ]; then
        need setpriv
        reachable_by_nobody "$1" "${LUMENO:-}" "${PORTAL_PRESS:-}" "${PASTE_WINDOW:-}"
        folder=$(mktemp -d /tmp/lumeno-desktop-XXXXXX)
        chown nobody:nogroup "$folder"
        chmod 755 "$folder"
        setpriv --reuid=nobody --regid=nogroup --clear-groups env LUMENO_AS_USER=1 LUMENO_TEST_FOLDER="$folder" sh "$1"
        status=$?
        rm -rf "$folder"
        exit $status
    fi
    F=${LUMENO_TEST_FOLDER:-$(mktemp -d /tmp/lumeno-desktop-XXXXXX)}
    export HOME="$F/home" XDG_RUNTIME_DIR="$F/runtime" XDG_CONFIG_HOME="$F/home/.config"
    export XDG_DATA_HOME="$F/home/.local/share" XDG_CACHE_HOME="$F/home/.cache"
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
    chmod 700 "$XDG_RUNTIME_DIR"
    started=""
    trap 'for pid in $started; do kill $pid 2>/dev/null; done; sleep 0.3; [ -z "${LUMENO_AS_USER:-}" ] && rm -rf "$F"' EXIT
    trap 'exit 1' INT TERM
}

# A private session bus that starts services from the system's service
# folders (the portal and its backends); DBUS_SESSION_BUS_ADDRESS points at it.
start_bus() { # name
    cat > "$F/$1.conf" <<EOF
<busconfig><type>session</type><listen>unix:path=$F/$1</listen><auth>EXTERNAL</auth>
<standard_session_servicedirs/><policy context="default"><allow send_destination="*" eavesdrop="true"/>
<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>
EOF
    dbus-daemon --config-file="$F/$1.conf" --nofork --nopidfile >"$F/$1.log" 2>&1 &
    started="$started $!"
    for _ in $(seq 100); do [ -S "$F/$1" ] && break; sleep 0.05; done
}

fails=0
check() { # name, expected, actual
    if [ "$2" != "$3" ]; then
        echo "FAIL: $1: expected [$2], got [$3]"
        fails=$((fails + 1))
    fi
}
contains() { # name, text, needle
    case "$2" in
    *"$3"*) ;;
    *) echo "FAIL: $1: [$3] not in [$2]"; fails=$((fails + 1)) ;;
    esac
}
lacks() { # name, text, needle
    case "$2" in
    *"$3"*) echo "FAIL: $1: [$3] in [$2]"; fails=$((fails + 1)) ;;
    esac
}
waitFor() { # seconds, file, pattern
    for _ in $(seq $(($1 * 20))); do grep -qF -- "$3" "$2" 2>/dev/null && return 0; sleep 0.05; done
    echo "FAIL: no [$3] in $2:"; cat "$2" 2>/dev/null; fails=$((fails + 1)); return 1
}

# The XWayland server a compositor started: sets DISPLAY and XAUTHORITY from
# its command line.
find_xwayland() { # compositor's pid, seconds
    for _ in $(seq $(($2 * 20))); do
        for process in /proc/[0-9]*; do
            [ "$(sed -n 's/^PPid:[[:space:]]*//p' "$process/status" 2>/dev/null)" = "$1" ] || continue
            line=$(tr '\0' ' ' <"$process/cmdline" 2>/dev/null)
            case "$line" in
            *Xwayland\ :*)
                DISPLAY=$(echo "$line" | sed 's/.*Xwayland \(:[0-9]*\).*/\1/')
                XAUTHORITY=$(echo "$line" | sed -n 's/.* -auth \([^ ]*\).*/\1/p')
                export DISPLAY XAUTHORITY
                return 0
                ;;
            esac
        done
        sleep 0.05
    done
    return 1
}

median() { # numbers, one a line
    sort -n | awk '{ a[NR] = $1 } END { if (NR) print a[int((NR + 1) / 2)] }'
}
