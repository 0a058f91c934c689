#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from the default build and checks what a user would get: the .deb
# unpacked into a scratch root (under /usr), and `cmake --install` into another (under
# /usr/local). Each root must hold exactly the expected files, pass the desktop and AppStream
# validators, and its program must find its own libzelpix.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/default
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
app_id=org.runvela.Runvela
source_readme=$PWD/README.md
icon_sizes=(16 22 24 32 48 64 128 256)

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

expected_files() {
  printf '%s\n' \
    bin/runvela \
    "$libdir/libzelpix.so" "$libdir/libzelpix.so.2" "$libdir/libzelpix.so.2.0.0" \
    "$libdir/pkgconfig/zelpix.pc" include/zelpix.h \
    "share/applications/$app_id.desktop" "share/metainfo/$app_id.metainfo.xml" \
    "share/mime/packages/$app_id.xml" share/runvela/school-schema.sql \
    share/icons/hicolor/scalable/apps/runvela.svg share/man/man1/runvela.1.gz \
    share/doc/runvela/README.md share/doc/runvela/LICENSE share/doc/runvela/copyright \
    share/doc/runvela/changelog.Debian.gz
  readme_pictures "$source_readme" | sed 's|^|share/doc/runvela/|'
  for size in "${icon_sizes[@]}"; do
    echo "share/icons/hicolor/${size}x${size}/apps/runvela.png"
  done
}

# readme_pictures FILE: the pictures the README shows, as paths relative to it, one per line.
readme_pictures() {
  grep -o '](docs/[^)]*)' "$1" | sed 's/^](//; s/)$//' | sort -u
}

# check_tree ROOT PREFIX: the files installed under ROOT/PREFIX.
check_tree() {
  local root=$1 prefix=$2
  local top=$root$prefix
  echo "== checking $prefix in $root"

  local extra
  extra=$(cd "$root" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort |
    diff - <(expected_files | sed "s|^|${prefix#/}/|" | sort) || true)
  [ -z "$extra" ] || fail "files differ from the expected ones (< installed, > expected):"$'\n'"$extra"

  # Every picture the installed README shows is installed beside it.
  local doc=$top/share/doc/runvela picture
  [ -n "$(readme_pictures "$doc/README.md")" ] || fail "the installed README shows no picture"
  while read -r picture; do
    [ -f "$doc/$picture" ] || fail "the installed README shows $picture, which is not installed"
  done < <(readme_pictures "$doc/README.md")

  desktop-file-validate "$top/share/applications/$app_id.desktop" || fail "desktop-file-validate"
  appstreamcli validate --no-net --pedantic "$top/share/metainfo/$app_id.metainfo.xml" ||
    fail "appstreamcli validate"

  # The type of .runvela files compiles, with its name pattern and its content mark.
  local data mime
  data=$(mktemp -d)
  mime=$data/mime
  mkdir -p "$mime/packages"
  cp "$top/share/mime/packages/$app_id.xml" "$mime/packages/"
  XDG_DATA_HOME=$data update-mime-database "$mime" 2>&1 | { ! grep . ; } ||
    fail "update-mime-database warns"
  grep -q '^50:application/x-runvela:\*\.runvela$' "$mime/globs2" || fail "MIME type's pattern"
  grep -q 'application/x-runvela' "$mime/magic" || fail "MIME type's content mark"
  rm -rf "$data"

  for size in "${icon_sizes[@]}"; do
    [[ "$(file -b "$top/share/icons/hicolor/${size}x${size}/apps/runvela.png")" == \
      "PNG image data, $size x $size, 8-bit/color RGBA"* ]] || fail "icon of $size px"
  done
  grep -q '<svg' "$top/share/icons/hicolor/scalable/apps/runvela.svg" || fail "scalable icon"

  local warnings
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 \
    "$top/share/man/man1/runvela.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "manual page: $warnings"

  # The program finds the library installed beside it, not the one in the build tree.
  local found
  found=$(env -u LD_LIBRARY_PATH ldd "$top/bin/runvela" | awk '$1 == "libzelpix.so.2" { print $3 }')
  [ -n "$found" ] && [ "$(realpath -m "$found")" = "$(realpath -m "$top/$libdir/libzelpix.so.2")" ] ||
    fail "ldd finds libzelpix at '$found'"
  ! env -u LD_LIBRARY_PATH ldd "$top/bin/runvela" | grep "not found" || fail "missing libraries"

  # Another program builds against the library through pkg-config and reads a scripted line.
  local probe
  probe=$(mktemp -d)
  cat >"$probe/probe.c" <<'C'
#include <stdio.h>
#include <zelpix.h>
int main(void) {
    uint32_t handle = 0, status = 0;
    if (OpenByIndex(0, &handle) != ZELPIX_OK || ReadLineStatus(handle, &status) != ZELPIX_OK)
        return 1;
    printf("%s\n", (status & ZELPIX_CTS_ON) ? "CTS on" : "CTS off");
    return CloseAdapter(handle) == ZELPIX_OK ? 0 : 1;
}
C
  # shellcheck disable=SC2046
  cc -std=c11 -Wall -Werror -o "$probe/probe" "$probe/probe.c" \
    $(PKG_CONFIG_PATH="$top/$libdir/pkgconfig" pkg-config --cflags --libs zelpix) ||
    fail "building against zelpix.pc"
  [ "$(ZELPIX_ADAPTERS=script:1 LD_LIBRARY_PATH="$top/$libdir" "$probe/probe" || true)" = "CTS on" ] ||
    fail "reading a scripted line through the installed library"
  rm -rf "$probe"
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

echo "== package"
rm -f "$build"/package/runvela_*.deb
cpack --preset deb
deb=$(ls "$build"/package/runvela_*.deb)
dpkg-deb -x "$deb" "$scratch/deb"
check_tree "$scratch/deb" /usr
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for package in libc6 libqt6widgets6 libqt6printsupport6 libqcustomplot2.1-qt6 libserialport0 \
  libmicrohttpd12 libqrencode4 \
  qt6-qpa-plugins fonts-dejavu-core fonts-dejavu-extra; do
  [[ "$depends" == *"$package"* ]] || fail "the package does not depend on $package"
done
# The plots are QCustomPlot's: Qt Charts and Qt Svg are no longer the program's.
for package in libqt6charts6 libqt6svg6; do
  [[ "$depends" != *"$package"* ]] || fail "the package still depends on $package"
done
# Listed first: with pipefail, grep -q closing the pipe early would fail tar.
control_files=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t)
grep -qx './shlibs' <<<"$control_files" || fail "no shlibs file"

echo "== cmake --install"
DESTDIR="$scratch/source" cmake --install "$build" --prefix /usr/local >/dev/null
check_tree "$scratch/source" /usr/local

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "package and install trees: all checks passed ($(basename "$deb"))"
