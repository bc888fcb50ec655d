#!/bin/sh
# What `cmake --install` puts in place, checked with the desktop's own
# validators where they are installed, and the Debian package that cpack
# makes of it: its dependencies come from the linked libraries.
set -u
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$BUILD/CMakeCache.txt")
DESTDIR="$tmp/root" cmake --install "$BUILD" >/dev/null || fail "cmake --install"
root="$tmp/root$prefix"
for file in bin/lumeno bin/lumeno-tray libexec/lumeno/lumeno-desktop share/applications/io.github.lumeno.Lumeno.desktop \
    share/icons/hicolor/scalable/apps/io.github.lumeno.Lumeno.svg share/metainfo/io.github.lumeno.Lumeno.metainfo.xml \
    share/man/man1/lumeno.1.gz share/man/man1/lumeno-tray.1.gz share/doc/lumeno/copyright \
    share/doc/lumeno/changelog.Debian.gz share/bash-completion/completions/lumeno \
    share/zsh/vendor-completions/_lumeno share/fish/vendor_completions.d/lumeno.fish; do
    [ -f "$root/$file" ] || fail "not installed: $file"
done
[ -f "$(dirname "$0")/../LICENSE" ] || fail "no LICENSE at the root"

# The manual page names every command and setting of the help, and man reads
# it without a warning.
lumeno="$root/bin/lumeno"
page=$(zcat "$root/share/man/man1/lumeno.1.gz")
for name in $("$lumeno" --help | sed -n 's/^  \([a-zA-Z]\{2,\}\)  .*/\1/p; s/^  \(shortcut\) install$/\1/p'); do
    printf "%s\n" "$page" | grep -qE -e "^\.B[RI]? ([^ ]+ \", \" )?$name( |\$)" -e "^\\\\fB$name( |\\\\fR)" ||
        fail "the manual page lacks $name"
done
if command -v man >/dev/null; then
    for page in lumeno lumeno-tray; do
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "man warns about $page.1: $warnings"
    done
fi
# The completions parse, and bash's offers what the help lists.
bash -n "$root/share/bash-completion/completions/lumeno" || fail "the bash completion does not parse"
completed=$(bash -c '. "$1"; COMP_WORDS=(lumeno ""); COMP_CWORD=1; _lumeno; echo "${COMPREPLY[*]}"' - \
    "$root/share/bash-completion/completions/lumeno")
for command in text html render transform clipboard daemon restore paste shortcut doctor settings; do
    case " $completed " in *" $command "*) ;; *) fail "bash completes no $command" ;; esac
done
! command -v zsh >/dev/null || zsh -n "$root/share/zsh/vendor-completions/_lumeno" || fail "the zsh completion does not parse"
! command -v fish >/dev/null || fish -n "$root/share/fish/vendor_completions.d/lumeno.fish" ||
    fail "the fish completion does not parse"
desktop="$root/share/applications/io.github.lumeno.Lumeno.desktop"
grep -qx "Exec=$prefix/bin/lumeno-tray" "$desktop" || fail "the menu entry starts $(grep '^Exec=' "$desktop")"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate"
fi
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$root/share/metainfo/io.github.lumeno.Lumeno.metainfo.xml" >"$tmp/appstream" ||
        { cat "$tmp/appstream"; fail "appstreamcli validate"; }
fi

if command -v cpack >/dev/null && command -v dpkg-shlibdeps >/dev/null; then
    (cd "$tmp" && cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$tmp/deb" >"$tmp/cpack" 2>&1) ||
        { cat "$tmp/cpack"; fail "cpack -G DEB"; }
    deb=$(ls "$tmp"/deb/lumeno_*.deb 2>/dev/null | head -n 1)
    if [ -n "$deb" ]; then
        depends=$(dpkg-deb -f "$deb" Depends)
        # cmark and gumbo are linked in; uriparser is opened at run time.
        for library in libqt6widgets6 libqt6svg6 libxcb1 liburiparser1 libc6; do
            echo "$depends" | grep -q "$library" || fail "$library missing from Depends: $depends"
        done
        dpkg-deb -c "$deb" 2>/dev/null | grep -q "\.$prefix/bin/lumeno-tray$" || fail "lumeno-tray missing from the package"
        dpkg-deb -c "$deb" 2>/dev/null | grep -q "\.$prefix/libexec/lumeno/lumeno-desktop$" ||
            fail "lumeno-desktop missing from the package"
        dpkg-deb -f "$deb" Recommends | grep -q qt6-wayland || fail "qt6-wayland is not recommended"
    else
        fail "no lumeno_*.deb made"
    fi
    # lintian judges the package as Debian would install it, under /usr: a
    # build for another prefix is packaged again there (its menu entry then
    # names the program where that build would have put it).
    if command -v lintian >/dev/null; then
        suppress=""
        if [ "$prefix" != /usr ]; then
            (cd "$tmp" && cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$tmp/deb-usr" \
                -D CPACK_PACKAGING_INSTALL_PREFIX=/usr >"$tmp/cpack" 2>&1) || { cat "$tmp/cpack"; fail "cpack for /usr"; }
            deb=$(ls "$tmp"/deb-usr/lumeno_*.deb 2>/dev/null | head -n 1)
            suppress="--suppress-tags desktop-command-not-in-package"
        fi
        lintian --fail-on error,warning $suppress "$deb" >"$tmp/lintian" 2>&1 ||
            { grep -v 'root privileges' "$tmp/lintian"; fail "lintian"; }
    fi
else
    echo "cpack or dpkg-shlibdeps missing: package not built"
fi

[ "$fails" -eq 0 ] && echo "all packaging checks passed"
exit "$fails"
