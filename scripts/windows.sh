#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runvela for Windows (64-bit), made on Debian 12: installs what is missing, builds Qt for
# Windows once (into ~/.cache/runvela, about 30 minutes on two cores), fetches QCustomPlot's
# and SQLite's sources once, cross-builds Runvela, runs every test program under wine and makes
# the installer and the zip:
#   build/windows/package/runvela-<version>-win64-setup.exe and runvela-<version>-win64.zip
# Environment: RUNVELA_QT_NICE (default 19) is the niceness of the Qt build; RUNVELA_JOBS the
# number of compile jobs (default: the number of cores).
# --if-qt-built: only when Qt for Windows is built already (scripts/test.sh uses it), else nothing.
# --sqlite: only SQLite's source for Windows, made once (the windows-core preset needs it).
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

qt_version=6.4.2
cache=${XDG_CACHE_HOME:-$HOME/.cache}/runvela
qt_prefix=$cache/qt-$qt_version-mingw-x86_64
jobs=${RUNVELA_JOBS:-$(nproc)}
if [ "${1:-}" = --if-qt-built ] && [ ! -f "$qt_prefix/lib/cmake/Qt6/qt.toolchain.cmake" ]; then
  echo "(no Qt for Windows in $qt_prefix: the installer is left out; scripts/windows.sh makes it)"
  exit 0
fi
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

step() { echo "== $* ($(date -u +%H:%M:%S))"; }

# --- Debian's sources, and Qt for Windows built once --------------------------------------
deb_src_entry() {
  # A deb-src entry for each archive apt already uses, unless there is one.
  if grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return
  fi
  step "Adding deb-src entries for the configured archives"
  local list=/etc/apt/sources.list.d/runvela-deb-src.sources
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $sudo tee $list >/dev/null
  else
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      $sudo tee /etc/apt/sources.list.d/runvela-deb-src.list >/dev/null
  fi
  $sudo apt-get update -qq
}

# Debian's own sqlite3 source, the version of the host's libsqlite3-dev (with Debian's fixes),
# made into SQLite's one-file form, sqlite3.c and sqlite3.h, which the cross build compiles in;
# made again when Debian updates it. Making it takes tclsh and the host's compiler; apt-get source
# checks the files against the archive's checksums, as for Qt.
sqlite_prefix=$cache/sqlite
fetch_sqlite() {
  local src=$cache/src build=$cache/build-sqlite version tree
  version=$(dpkg-query -W -f='${Version}' libsqlite3-dev)
  if [ -f "$sqlite_prefix/sqlite3.c" ] && [ "$(cat "$sqlite_prefix/debian-version")" = "$version" ]; then
    return
  fi
  deb_src_entry
  mkdir -p "$src"
  step "Fetching Debian's sqlite3 source ($version)"
  (cd "$src" && apt-get source -qq "sqlite3=$version")
  tree=$src/sqlite3-${version%%-*}
  [ -x "$tree/configure" ] || { echo "no SQLite source in $tree" >&2; exit 1; }
  step "Making SQLite's sqlite3.c"
  rm -rf "$build" "$sqlite_prefix"
  mkdir -p "$build" "$sqlite_prefix"
  (cd "$build" && "$tree/configure" >configure.log 2>&1 && make sqlite3.c >make.log 2>&1) ||
    { echo "making sqlite3.c failed: see $build" >&2; exit 1; }
  cp "$build/sqlite3.c" "$build/sqlite3.h" "$sqlite_prefix/"
  echo "$version" >"$sqlite_prefix/debian-version"
  rm -rf "$build" "$tree"
}

# Debian's own qt6-base source, the version of the host's Qt tools (moc, rcc, uic), which the
# cross build uses.
build_qt() {
  local src=$cache/src build=$cache/build-qt
  deb_src_entry
  mkdir -p "$src"
  if [ ! -d "$src/qt6-base-$qt_version+dfsg" ]; then
    step "Fetching Debian's qt6-base source"
    (cd "$src" && apt-get source -qq "qt6-base=$(dpkg-query -W -f='${Version}' qt6-base-dev)" 2>/dev/null ||
      (cd "$src" && apt-get source -qq qt6-base))
  fi
  local qt_src=$src/qt6-base-$qt_version+dfsg
  # Qt 6.4.2 without OpenGL and Direct2D: two conditions that forget those features.
  local windows=$qt_src/src/plugins/platforms/windows
  sed -i 's/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' "$windows/qwindowswindow.cpp"
  sed -i 's/^#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/' "$windows/qwindowsintegration.cpp"
  # Qt Gui has the DirectWrite font engine only with Direct2D; Windows printing asks for it without.
  sed -i 's/^#if QT_CONFIG(directwrite)$/#if QT_CONFIG(directwrite) \&\& QT_CONFIG(direct2d)/' \
    "$qt_src/src/printsupport/platform/windows/qprintengine_win.cpp"
  # Debian's source leaves out wintab.h (a pen tablet interface): the plugin without it. Pens
  # still work through Windows' own pointer messages.
  sed -i 's|^#if QT_CONFIG(tabletevent)$|#if 0 // QT_CONFIG(tabletevent) without wintab.h|' "$windows/qwindowscontext.cpp"
  perl -0pi -e 's|#if QT_CONFIG\(tabletevent\)\n(#  include "qwindowstabletsupport.h")|#if 0\n$1|' \
    "$windows/qwindowspointerhandler.cpp"
  sed -i 's|CONDITION QT_FEATURE_tabletevent$|CONDITION QT_FEATURE_tabletevent AND EXISTS ${QtBase_SOURCE_DIR}/src/3rdparty/wintab/wintab.h|' \
    "$windows/CMakeLists.txt"
  # Qt remembers its toolchain file: a copy in the cache outlives this tree.
  cp cmake/mingw-w64-x86_64.cmake "$cache/mingw-w64-x86_64.cmake"
  step "Configuring Qt $qt_version for Windows"
  mkdir -p "$build"
  nice -n "${RUNVELA_QT_NICE:-19}" cmake -S "$qt_src" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$cache/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$qt_prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_direct2d=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_concurrent=OFF \
    -DFEATURE_xml=OFF -DFEATURE_printsupport=ON -DFEATURE_jpeg=OFF -DFEATURE_system_zlib=OFF \
    -DFEATURE_zstd=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF \
    -DQT_QPA_DEFAULT_PLATFORM=windows >"$build/configure.log"
  step "Building Qt (Core, Gui, Widgets, PrintSupport, Test; windows, offscreen, minimal platforms)"
  nice -n "${RUNVELA_QT_NICE:-19}" cmake --build "$build" --parallel "$jobs" >"$build/build.log"
  cmake --install "$build" >/dev/null
  rm -rf "$build" "$qt_src"
}

# --- What the build needs -----------------------------------------------------------------
bash scripts/setup.sh --all
if [ "${1:-}" = --sqlite ]; then
  fetch_sqlite
  exit 0
fi
packages=(g++-mingw-w64-x86-64-posix wine wine64 nsis xvfb xauth dpkg-dev qt6-base-dev-tools)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  step "Installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A Qt cached before the plots needed Print Support lacks it: built again, once.
if [ ! -f "$qt_prefix/lib/cmake/Qt6/qt.toolchain.cmake" ] ||
  [ ! -f "$qt_prefix/lib/cmake/Qt6PrintSupport/Qt6PrintSupportConfig.cmake" ]; then
  rm -rf "$qt_prefix"
  build_qt
fi

fetch_sqlite

# --- QCustomPlot's source, once -------------------------------------------------------------
# Debian's qcustomplot source; the cross build compiles its one .cpp into the program.
qcp_src=$(find "$cache/src" -maxdepth 3 -name qcustomplot.cpp -printf '%h\n' 2>/dev/null | head -1)
if [ -z "$qcp_src" ]; then
  deb_src_entry
  mkdir -p "$cache/src"
  step "Fetching Debian's qcustomplot source"
  (cd "$cache/src" && apt-get source -qq qcustomplot)
  qcp_src=$(find "$cache/src" -maxdepth 3 -name qcustomplot.cpp -printf '%h\n' | head -1)
  [ -n "$qcp_src" ] || { echo "qcustomplot.cpp is not in Debian's qcustomplot source" >&2; exit 1; }
fi

# --- The icon, drawn on this machine ---------------------------------------------------------
tools=build/windows-tools
ico=$PWD/$tools/runvela.ico
step "Drawing the icon"
cmake -S . -B $tools -G Ninja -DCMAKE_BUILD_TYPE=Release -DRUNVELA_BENCH=OFF >/dev/null
cmake --build $tools --target make_ico
QT_QPA_PLATFORM=offscreen $tools/packaging/windows/make_ico "$ico"

# --- Runvela for Windows ---------------------------------------------------------------------
build=build/windows
step "Cross-building Runvela"
cmake -S . -B $build -G Ninja -DCMAKE_BUILD_TYPE=Release -DRUNVELA_BENCH=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$qt_prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-x86_64.cmake" \
  -DQT_HOST_PATH=/usr -DRUNVELA_ICO="$ico" -DRUNVELA_QCUSTOMPLOT_SOURCE="$qcp_src" \
  -DRUNVELA_SQLITE_SOURCE="$sqlite_prefix" >/dev/null
cmake --build $build --parallel "$jobs"

step "Running the tests under wine (widgets on the windows platform, under Xvfb)"
xvfb-run -a -s "-screen 0 1024x768x24" ctest --test-dir $build --output-on-failure

step "Making the installer and the zip"
(cd $build && cpack >/dev/null)
ls -l $build/package/*.exe $build/package/*.zip
