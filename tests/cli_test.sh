#!/bin/sh
# Drives the lumeno binary as a user does: exit codes, messages, byte handling.
set -u
fails=0
check() { # name, expected, actual
    if [ "$2" != "$3" ]; then
        echo "FAIL: $1: expected [$2], got [$3]"
        fails=$((fails + 1))
    fi
}

out=$(printf '\033[1;31mred\033[0m text\n' | "$LUMENO" text; echo "rc=$?")
check "text road" "red textrc=0" "$out"

# No newline is added: the output is exactly the converted text.
bytes=$(printf 'x' | "$LUMENO" text | wc -c)
check "no newline added" "1" "$(echo $bytes)"

# Any bytes give output and exit 0; no CR, NUL or ESC comes out.
printf 'a\000b\377\300\r\r\n\033[?25l\355\240\200z' | "$LUMENO" text > /tmp/lumeno-cli-$$.out
check "bad bytes exit" "0" "$?"
check "bad bytes clean" "0" "$(tr -d -c '\000\015\033' < /tmp/lumeno-cli-$$.out | wc -c | tr -d ' ')"
rm -f /tmp/lumeno-cli-$$.out

# Large inputs get their heap made ready before the
# conversion, from a file before it is read, from a pipe once 64 KB have
# come: both convert as a small input does.
big=/tmp/lumeno-cli-big-$$
for k in $(seq 100); do
    printf '\033[32m%03d\033[0m a line of text that runs on to be long enough to matter here\n' "$k"
done > "$big.part"
for k in $(seq 150); do cat "$big.part"; done > "$big"
for road in render text; do
    "$LUMENO" $road < "$big" > "$big.file"; file_rc=$?
    cat "$big" | "$LUMENO" $road > "$big.pipe"; pipe_rc=$?
    check "$road of a large input" "0 0" "$file_rc $pipe_rc"
    cmp -s "$big.file" "$big.pipe" || { echo "FAIL: $road differs between a file and a pipe"; fails=$((fails + 1)); }
done
check "large text converted" "001 a line of text" "$(head -c 18 "$big.file")"
# A reader that leaves early ends the filter quietly; a full disk is an error.
for road in render text; do
    err=$( ("$LUMENO" $road < "$big" | head -c 1 >/dev/null) 2>&1)
    check "$road into a reader that leaves" "" "$err"
    err=$("$LUMENO" $road < "$big" 2>&1 >/dev/full)
    check "$road onto a full disk" "lumeno: cannot write standard output: No space left on device" "$err"
done
rm -f "$big" "$big.part" "$big.file" "$big.pipe"

err=$("$LUMENO" frobnicate 2>&1 >/dev/null; echo "rc=$?")
check "unknown command" "lumeno: unknown command 'frobnicate' (see 'lumeno --help')
rc=2" "$err"
err=$("$LUMENO" --frob 2>&1 >/dev/null; echo "rc=$?")
check "unknown option" "lumeno: unknown option '--frob' (see 'lumeno --help')
rc=2" "$err"
err=$("$LUMENO" text extra 2>&1 >/dev/null; echo "rc=$?")
check "stray argument" "rc=2" "$(echo "$err" | tail -n 1)"

for command in text html render; do
    "$LUMENO" --help | grep -q "^  $command " || { echo "FAIL: help lists $command"; fails=$((fails + 1)); }
    err=$("$LUMENO" $command extra 2>&1 >/dev/null; echo "rc=$?")
    check "$command takes no argument" "rc=2" "$(echo "$err" | tail -n 1)"
done

# The rich-text roads, and HTML through both as a paste goes.
out=$(printf '<p>Hello <b>world</b></p>' | "$LUMENO" html; echo "rc=$?")
check "html road" "Hello **world**rc=0" "$out"
check "render road" "<p>a &lt; b</p>" "$(printf 'a < b' | "$LUMENO" render)"
check "html adds no newline" "1" "$(printf '<p>x</p>' | "$LUMENO" html | wc -c | tr -d ' ')"
check "render of nothing is nothing" "0" "$(printf '' | "$LUMENO" render | wc -c | tr -d ' ')"
# HTML as browsers put it on the clipboard: UTF-16 with its byte-order mark.
out=$(printf '\377\376<\000h\0002\000>\000c\000a\000f\000\351\000<\000/\000h\0002\000>\000' | "$LUMENO" html; echo "rc=$?")
check "html in UTF-16" "$(printf '## caf\303\251rc=0')" "$out"
out=$(printf '<ol><li>Install<ul><li>apt</li></ul></li><li>Run</li></ol>' | "$LUMENO" html | "$LUMENO" render)
check "nested list survives both roads" "<ol>
<li>Install
<ul>
<li>apt</li>
</ul>
</li>
<li>Run</li>
</ol>" "$out"

# A document the HTML road refuses is written as it came, with the reason
# on standard error and exit status 1.
deep=$(printf '<ul><li>'; i=0; while [ $i -lt 600 ]; do printf '<div>'; i=$((i + 1)); done; printf 'x')
out=$(printf '%s' "$deep" | "$LUMENO" html 2>/dev/null)
check "refused html written unchanged" "$deep" "$out"
err=$(printf '%s' "$deep" | "$LUMENO" html 2>&1 >/dev/null; echo "rc=$?")
check "refused html says why" "lumeno: the HTML could not be converted (it nests elements more than 512 deep); it was written unchanged
rc=1" "$err"

# Bad bytes: output and exit 0, valid UTF-8, no NUL.
for command in html render; do
    printf '<p>a\000b\377\300<b>\355\240\200</p>\n<ul><li>x' | "$LUMENO" $command > /tmp/lumeno-cli-$$.out
    check "$command bad bytes exit" "0" "$?"
    check "$command bad bytes no NUL" "0" "$(tr -d -c '\000' < /tmp/lumeno-cli-$$.out | wc -c | tr -d ' ')"
    iconv -f UTF-8 -t UTF-8 < /tmp/lumeno-cli-$$.out > /dev/null 2>&1 || { echo "FAIL: $command output is not UTF-8"; fails=$((fails + 1)); }
done
rm -f /tmp/lumeno-cli-$$.out
"$LUMENO" --version | grep -q '^lumeno [0-9]' || { echo "FAIL: version line"; fails=$((fails + 1)); }

# Every fixture through the binary gives the same as through the library.
for f in "$FIXTURES"/text/*.txt; do
    "$LUMENO" text < "$f" | cmp -s - "${f%.txt}.md" || { echo "FAIL: fixture $f"; fails=$((fails + 1)); }
done

# Settings, in a config folder of our own.
XDG_CONFIG_HOME=$(mktemp -d)
export XDG_CONFIG_HOME

# transform: the whole command over flavours given on the command line.
printf '<h2>T</h2><ul><li>a \342\200\224 b</li></ul>' > /tmp/lumeno-cli-$$.html
em=$(printf '\342\200\224')
check "transform json" "{\"road\":\"html\",\"markdown\":\"## T\\n\\n- a $em b\",\"html\":\"<h2>T</h2>\\n<ul>\\n<li>a $em b</li>\\n</ul>\\n\",\"lines\":2}" \
    "$("$LUMENO" transform --html /tmp/lumeno-cli-$$.html --output json)"
check "transform em dash" "## T

- a, b" "$("$LUMENO" transform --html /tmp/lumeno-cli-$$.html --replace-em-dash)"
check "transform text from stdin" "<p>x</p>" "$(printf '\033[1mx' | "$LUMENO" transform --output html)"
printf 'plain' > /tmp/lumeno-cli-$$.txt
check "transform html without structure falls to the text" "plain" \
    "$(printf '<b>b</b>' | "$LUMENO" transform --html - --text /tmp/lumeno-cli-$$.txt)"
rm -f /tmp/lumeno-cli-$$.txt
check "transform empty outcome" '{"road":"empty"}' "$(printf '<b>b</b>' | "$LUMENO" transform --html - --output json)"
err=$("$LUMENO" transform --html - --text - </dev/null 2>&1; echo "rc=$?")
check "transform one stdin" "lumeno: only one of --text and --html can read standard input
rc=2" "$err"
err=$("$LUMENO" transform --output yaml 2>&1 </dev/null; echo "rc=$?")
check "transform bad output" "rc=2" "$(echo "$err" | tail -n 1)"
rm -f /tmp/lumeno-cli-$$.html
out=$("$LUMENO" settings list)
check "settings defaults" 'shortcutMode = "specialHotKey" (default string)
shortcutKeyCode = 9 (default integer)
shortcutModifiers = 1179648 (default integer)
replaceEmDash = false (default boolean)
hasCompletedOnboarding = false (default boolean)
excludedApplications = "xterm,URxvt,gnome-terminal-server,konsole,Alacritty,kitty,foot,org.wezfurlong.wezterm,xfce4-terminal,Tilix,terminator,st-256color,org.gnome.Terminal,org.kde.konsole" (default string)
showNotifications = false (default boolean)
clipboardSizeLimit = 33554432 (default integer)' "$out"
"$LUMENO" settings set replaceEmDash true &&
"$LUMENO" settings set shortcutMode overridePasteCommand &&
"$LUMENO" settings set shortcutModifiers 1048576 || { echo "FAIL: settings set"; fails=$((fails + 1)); }

# A value a setting cannot hold is refused with the valid values.
refused() { # key, value, the valid values
    err=$("$LUMENO" settings set "$1" "$2" 2>&1; echo "rc=$?")
    check "settings refuse $1 $2" "lumeno: $1 cannot be '$2'; the valid values are $3
rc=2" "$err"
}
refused shortcutMode override "specialHotKey and overridePasteCommand"
refused shortcutKeyCode 10 "the key codes of named keys in Lumeno's own numbering (V is 9, not the X11 key code 55), 0-9, 11-51, 53, 64-65, 67, 69, 72-76, 78-92, 96-101, 103, 105-107, 109, 111, 113-126 (to set the key by name: lumeno settings set shortcut Ctrl+Shift+V)"
refused shortcutKeyCode 11x "the key codes of named keys in Lumeno's own numbering (V is 9, not the X11 key code 55), 0-9, 11-51, 53, 64-65, 67, 69, 72-76, 78-92, 96-101, 103, 105-107, 109, 111, 113-126 (to set the key by name: lumeno settings set shortcut Ctrl+Shift+V)"
refused shortcutKeyCode 55 "the key codes of named keys in Lumeno's own numbering (V is 9, not the X11 key code 55), 0-9, 11-51, 53, 64-65, 67, 69, 72-76, 78-92, 96-101, 103, 105-107, 109, 111, 113-126 (to set the key by name: lumeno settings set shortcut Ctrl+Shift+V)"
refused shortcutModifiers -5 "non-negative integers, sums of Shift 131072, Super 262144, Alt 524288 and Ctrl 1048576"
refused replaceEmDash yes "true and false"
refused hasCompletedOnboarding 1 "true and false"
out=$("$LUMENO" settings list)
check "settings stored" 'shortcutMode = "overridePasteCommand" (string)
shortcutKeyCode = 9 (default integer)
shortcutModifiers = 1048576 (integer)
replaceEmDash = true (boolean)
hasCompletedOnboarding = false (default boolean)
excludedApplications = "xterm,URxvt,gnome-terminal-server,konsole,Alacritty,kitty,foot,org.wezfurlong.wezterm,xfce4-terminal,Tilix,terminator,st-256color,org.gnome.Terminal,org.kde.konsole" (default string)
showNotifications = false (default boolean)
clipboardSizeLimit = 33554432 (default integer)' "$out"

# The shortcut by name: both keys at once, written back in the same words.
"$LUMENO" settings set shortcut 'alt + ctrl + f5' || { echo "FAIL: settings set shortcut"; fails=$((fails + 1)); }
check "settings get shortcut" "Ctrl+Alt+F5" "$("$LUMENO" settings get shortcut)"
check "settings shortcut stored" "96 1572864" "$("$LUMENO" settings get shortcutKeyCode) $("$LUMENO" settings get shortcutModifiers)"
err=$("$LUMENO" settings set shortcut Hyper+V 2>&1; echo "rc=$?")
check "settings refuse shortcut" "lumeno: shortcut cannot be 'Hyper+V'; the valid values are modifiers (Ctrl, Alt, Shift, Super) each followed by '+', then one key, as in Ctrl+Shift+V" \
    "$(echo "$err" | head -n 1 | cut -d';' -f1-2)"
check "settings refuse shortcut status" "rc=2" "$(echo "$err" | tail -n 1)"
"$LUMENO" settings delete shortcut
check "settings default shortcut" "Ctrl+Shift+V" "$("$LUMENO" settings get shortcut)"

# A key that is not ours is stored as typed, with a note.
err=$("$LUMENO" settings set colour blue 2>&1; echo "rc=$?")
check "settings unknown key stored" "rc=0" "$(echo "$err" | tail -n 1)"
check "settings unknown key note" "lumeno: note: 'colour' is not one of the settings" "$(echo "$err" | head -n 1 | cut -d' ' -f1-9)"
check "settings unknown key read back" "blue" "$("$LUMENO" settings get colour)"
"$LUMENO" settings delete colour

# A file edited by hand may still hold what the command refuses.
printf 'shortcutMode = "say \\"hi\\""\nshortcutKeyCode = "11x"\n' > "$XDG_CONFIG_HOME/lumeno/settings"
out=$("$LUMENO" settings list | head -n 2)
check "settings of the wrong type" 'shortcutMode = "say \"hi\"" (string)
shortcutKeyCode = "11x" (string; not an integer, so it reads as the default 9)' "$out"
check "settings get string" 'say "hi"' "$("$LUMENO" settings get shortcutMode)"
"$LUMENO" settings set replaceEmDash true
check "settings get boolean" "true" "$("$LUMENO" settings get replaceEmDash)"
check "settings get default" "false" "$("$LUMENO" settings get hasCompletedOnboarding)"
"$LUMENO" settings delete replaceEmDash
check "settings delete" "false" "$("$LUMENO" settings get replaceEmDash)"
err=$("$LUMENO" settings get colour 2>&1; echo "rc=$?")
check "settings unknown key" "lumeno: unknown setting 'colour'; the settings are shortcut, shortcutMode, shortcutKeyCode, shortcutModifiers, replaceEmDash, hasCompletedOnboarding, excludedApplications, showNotifications, clipboardSizeLimit
rc=2" "$err"
err=$("$LUMENO" settings set replaceEmDash 2>&1; echo "rc=$?")
check "settings missing value" "lumeno: usage: lumeno settings set KEY VALUE
rc=2" "$err"
rm -rf "$XDG_CONFIG_HOME"
# A file where the config folder should be: the change fails with one line.
: > "$XDG_CONFIG_HOME"
err=$("$LUMENO" settings set replaceEmDash true 2>&1; echo "rc=$?")
check "settings unwritable" "1 rc=1" "$(echo "$err" | grep -c '^\[Lumeno\] ERROR: Cannot save settings to ') $(echo "$err" | tail -n 1)"
check "settings unwritable lines" "2" "$(echo "$err" | wc -l | tr -d ' ')"
rm -f "$XDG_CONFIG_HOME"
"$LUMENO" --help | grep -q '^  settings ' || { echo "FAIL: help lists settings"; fails=$((fails + 1)); }

# No command starts the desktop application: the one beside lumeno, else the
# one on PATH, else a clear error.
apps=$(mktemp -d)
mkdir "$apps/bin" "$apps/path"
cp "$LUMENO" "$apps/bin/lumeno"
printf '#!/bin/sh\necho "beside $0 $#"\n' > "$apps/bin/lumeno-tray"
printf '#!/bin/sh\necho "on PATH $#"\n' > "$apps/path/lumeno-tray"
chmod +x "$apps/bin/lumeno-tray" "$apps/path/lumeno-tray"
check "bare lumeno, no display" "lumeno: No display: Lumeno needs an X11 or Wayland session
rc=1" "$(env -u DISPLAY -u WAYLAND_DISPLAY PATH="$apps/path:$PATH" "$apps/bin/lumeno" 2>&1; echo "rc=$?")"
# A compositor's socket is a session.
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$apps/wayland-0"
export WAYLAND_DISPLAY="$apps/wayland-0"
check "bare lumeno, beside" "beside $apps/bin/lumeno-tray 0" "$(PATH="$apps/path:$PATH" "$apps/bin/lumeno")"
rm "$apps/bin/lumeno-tray"
check "bare lumeno, on PATH" "on PATH 0" "$(PATH="$apps/path:$PATH" "$apps/bin/lumeno")"
unset WAYLAND_DISPLAY
err=$(PATH=/nonexistent "$apps/bin/lumeno" 2>&1; echo "rc=$?")
check "bare lumeno, none" "lumeno: the desktop application lumeno-tray is neither at $apps/bin/lumeno-tray nor on PATH; install Lumeno's package, or run 'lumeno --help' for the commands
rc=1" "$err"

# The commands that need the desktop run in lumeno-desktop, the one beside
# lumeno, with the arguments as they came; without it, a clear error.
printf '#!/bin/sh\necho "desktop $0 $*"\n' > "$apps/bin/lumeno-desktop"
chmod +x "$apps/bin/lumeno-desktop"
for command in "daemon" "clipboard" "restore" "paste" "shortcut install" "doctor" "serve-clipboard wayland"; do
    check "$command runs in lumeno-desktop" "desktop $apps/bin/lumeno-desktop $command" "$("$apps/bin/lumeno" $command)"
done
rm "$apps/bin/lumeno-desktop"
# (Where that program is installed, the command runs it instead.)
if [ ! -e "$LUMENO_DESKTOP_INSTALLED" ]; then
    err=$("$apps/bin/lumeno" doctor 2>&1; echo "rc=$?")
    check "no lumeno-desktop" "lumeno: 'doctor' needs Lumeno's desktop program, which is neither at $apps/bin/lumeno-desktop nor at $LUMENO_DESKTOP_INSTALLED; install Lumeno's package again
rc=1" "$err"
fi
rm -rf "$apps"

# The converting commands start with only the libraries they use: no display
# system, D-Bus or toolkit is loaded for them.
needed=$(LC_ALL=C readelf -d "$LUMENO" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
case "$needed" in
*xcb* | *wayland* | *systemd* | *Qt* | *X11*) echo "FAIL: lumeno loads $needed"; fails=$((fails + 1)) ;;
esac

[ "$fails" -eq 0 ] && echo "all CLI checks passed"
exit "$fails"
