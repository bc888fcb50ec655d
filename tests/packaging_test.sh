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
for file in bin/lumeno bin/lumeno-tray share/applications/io.github.lumeno.Lumeno.desktop \
    share/icons/hicolor/scalable/apps/io.github.lumeno.Lumeno.svg share/metainfo/io.github.lumeno.Lumeno.metainfo.xml; do
    [ -f "$root/$file" ] || fail "not installed: $file"
done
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
        for library in libqt6widgets6 libqt6svg6 libxcb1 libicu72 libc6; do
            echo "$depends" | grep -q "$library" || fail "$library missing from Depends: $depends"
        done
        dpkg-deb -c "$deb" | grep -q "\.$prefix/bin/lumeno-tray$" || fail "lumeno-tray missing from the package"
    else
        fail "no lumeno_*.deb made"
    fi
else
    echo "cpack or dpkg-shlibdeps missing: package not built"
fi

[ "$fails" -eq 0 ] && echo "all packaging checks passed"
exit "$fails"
