#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runvela for Windows (64-bit), made on Debian 12: installs what is missing, builds Qt for
# Windows once (into ~/.cache/runvela, about 30 minutes on two cores), fetches QCustomPlot's
# and SQLite's sources and cross-builds libmicrohttpd, libqrencode and libpq from Debian's sources
# once, cross-builds Runvela, runs every test program under wine and makes
# the installer and the zip:
#   build/windows/package/runvela-<version>-win64-setup.exe and runvela-<version>-win64.zip
# Environment: RUNVELA_QT_NICE (default 19) is the niceness of the Qt build; RUNVELA_JOBS the
# number of compile jobs (default: the number of cores).
# --if-qt-built: only when Qt for Windows is built already (scripts/test.sh uses it), else nothing.
# --core-libs: only what the windows-core preset needs, made once: SQLite's source, and
# libmicrohttpd, libqrencode and libpq for Windows.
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

# --- libmicrohttpd, libqrencode, OpenSSL and libpq for Windows, from Debian's sources ----------
# Each cross-built once as a static library into one prefix, windows-libs (include/, lib/), which
# cmake/windows_libs.cmake reads; made again when Debian's version changes (that of the host's
# -dev package; for OpenSSL the newest source served). Built niced, on at most two cores.
libs_prefix=$cache/windows-libs
host=x86_64-w64-mingw32
lib_jobs=$((jobs < 2 ? jobs : 2))
lib_env=(nice -n 19 env CC=$host-gcc-posix AR=$host-ar RANLIB=$host-ranlib CFLAGS="-O2 -g0 -w")

# Whether the library $1 is made already from Debian's version $2.
lib_made() { [ "$(cat "$libs_prefix/$1.debian-version" 2>/dev/null)" = "$2" ]; }

# Debian's source of package $1 at version $2, unpacked; prints its folder. apt-get source checks
# each file against the archive's checksums.
debian_source() {
  local package=$1 version=$2 upstream=${2%%-*}
  local tree=$cache/src/$package-$upstream
  deb_src_entry
  mkdir -p "$cache/src"
  rm -rf "$tree"
  step "Fetching Debian's $package source ($version)" >&2
  if ! (cd "$cache/src" && apt-get source -qq "$package=$version" >"$tree.log" 2>&1); then
    if [ "${3:-}" != --upstream-if-no-debian-part ] ||
      ! grep -q "${package}_$version.debian.tar.xz  404" "$tree.log"; then
      cat "$tree.log" >&2
      exit 1
    fi
    # The archive served the .dsc and the upstream tarball: each checked here against the
    # checksums of the archive's signed index, the tarball then unpacked alone.
    step "Debian's part of $package $version is not served (404): its upstream tarball alone" >&2
    local index
    index=$(apt-cache showsrc "$package" | awk -v v="$version" '
      /^Version: / { on = $2 == v } /^Checksums-Sha256:/ { sums = on; next } /^[^ ]/ { sums = 0 }
      sums && $3 !~ /debian\.tar/ { print $1 "  " $3 }')
    [ -n "$index" ] && (cd "$cache/src" && sha256sum -c --quiet <<<"$index") >&2 ||
      { echo "$package's files do not match the archive's index" >&2; exit 1; }
    tar -xf "$cache/src/${package}_$upstream.orig.tar."* -C "$cache/src"
  fi
  [ -d "$tree" ] || { echo "no $package source in $tree" >&2; exit 1; }
  rm -f "$tree.log"
  echo "$tree"
}

# cross_build [--upstream-if-no-debian-part] <name> <source package> <version> <options>: Debian's
# source at that version, configured for Windows with the options (by configure_<name> where there
# is one, else by its configure script), then built and installed into the prefix by make_<name>
# (both run in the build folder, given the source's folder). Nothing when made already from that
# version.
cross_build() {
  local upstream_ok=""
  [ "$1" != --upstream-if-no-debian-part ] || { upstream_ok=$1; shift; }
  local name=$1 version=$3 tree build=$cache/build-$1
  lib_made "$name" "$version" && return
  tree=$(debian_source "$2" "$version" $upstream_ok)
  shift 3
  step "Cross-building $name $version"
  local started=$SECONDS
  local configure=("${lib_env[@]}" "$tree/configure" --host=$host --prefix="$libs_prefix")
  ! declare -F "configure_$name" >/dev/null || configure=("configure_$name" "$tree")
  rm -rf "$build" && mkdir -p "$build" "$libs_prefix"
  (cd "$build" && "${configure[@]}" "$@" >configure.log 2>&1 &&
    "make_$name" "$tree" >make.log 2>&1) ||
    { echo "building $name failed: see $build" >&2; exit 1; }
  echo "$version" >"$libs_prefix/$name.debian-version"
  echo "   $name built in $((SECONDS - started)) s"
  rm -rf "$build" "$tree"
}
dev_version() { dpkg-query -W -f='${Version}' "$1"; }

# The page server: no HTTPS (the page is read-only, on the lab's network), so no GnuTLS.
make_microhttpd() {
  "${lib_env[@]}" make -j"$lib_jobs" -C src/microhttpd && make -C src/microhttpd install &&
    make -C src/include install
}

# The page's QR code: the library alone, without the qrencode tool (and so without libpng).
make_qrencode() {
  "${lib_env[@]}" make -j"$lib_jobs" && make install
}

# TLS for libpq (sslmode=prefer, its default): the libraries alone, no programs or tests.
configure_openssl() {
  local tree=$1
  shift
  nice -n 19 perl "$tree/Configure" mingw64 --cross-compile-prefix=$host- --prefix="$libs_prefix" \
    --libdir=lib "$@"
}
make_openssl() {
  nice -n 19 make -j"$lib_jobs" build_libs && make install_dev &&
    rm -f "$libs_prefix/libpq.debian-version" # libpq is made again with this OpenSSL
}

# The newest of Debian's openssl sources the archive serves (here not the security update's, nor
# the host's libssl-dev's, whose source is no longer listed).
openssl_version() {
  local version
  for version in $(apt-cache showsrc openssl | awk '/^Version:/ { print $2 }' | sort -Vr); do
    if lib_made openssl "$version" || (mkdir -p "$cache/src" && cd "$cache/src" &&
      apt-get source --download-only -qq "openssl=$version" >/dev/null 2>&1); then
      echo "$version"
      return
    fi
  done
  echo "no openssl source is served" >&2
  exit 1
}

# A school's server: only what libpq needs, src/port, src/common and src/interfaces/libpq. Its
# objects go into a static libpq.a, with libpgcommon and libpgport beside it (PostgreSQL's own
# Windows build makes only a DLL).
make_libpq() {
  local dir
  for dir in src/port src/common src/interfaces/libpq; do
    "${lib_env[@]}" make -j"$lib_jobs" -C $dir || return 1
  done
  mkdir -p "$libs_prefix/include" "$libs_prefix/lib"
  rm -f "$libs_prefix/lib/libpq.a"
  $host-ar crs "$libs_prefix/lib/libpq.a" \
    $(ls src/interfaces/libpq/*.o | grep -v -e win32ver.o -e libpqrc.o)
  # libpq's own stand-in for pthreads (pthread-win32.c) would take the place of winpthread's
  # pthread_mutex_lock & co. in the program, std::mutex's included: renamed inside libpq.a.
  local symbol
  for symbol in pthread_self pthread_getspecific pthread_setspecific pthread_mutex_init \
    pthread_mutex_lock pthread_mutex_unlock; do
    echo "$symbol pq_$symbol"
  done >pthread-renames
  $host-objcopy --redefine-syms=pthread-renames "$libs_prefix/lib/libpq.a"
  cp src/common/libpgcommon_shlib.a src/port/libpgport_shlib.a "$libs_prefix/lib/"
  cp "$1/src/interfaces/libpq/libpq-fe.h" "$1/src/interfaces/libpq/libpq-events.h" \
    "$1/src/include/postgres_ext.h" src/include/pg_config_ext.h "$libs_prefix/include/"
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
core_libs() {
  fetch_sqlite
  cross_build microhttpd libmicrohttpd "$(dev_version libmicrohttpd-dev)" --enable-static \
    --disable-shared --enable-https=no --without-gnutls --disable-doc --disable-examples \
    --disable-curl
  # This machine's archive answers 404 for qrencode_4.1.1-1.debian.tar.xz alone, with fresh
  # lists too (apt-get update changes nothing): then the checked upstream tarball. Debian's two
  # patches, by its changelog a verbose configure and a string bound in the qrencode tool, leave
  # the library alone.
  cross_build --upstream-if-no-debian-part qrencode qrencode "$(dev_version libqrencode-dev)" \
    --enable-static --disable-shared --without-tools --without-png
  local openssl
  openssl=$(openssl_version)
  cross_build openssl openssl "$openssl" no-shared no-tests no-engine no-module
  # The version of the host's libpq-dev: the archive here serves its source, not the security
  # update's.
  cross_build libpq postgresql-15 "$(dev_version libpq-dev)" --without-readline --without-zlib \
    --without-icu --without-ldap --without-gssapi --without-lz4 --without-zstd --disable-nls \
    --with-ssl=openssl CPPFLAGS="-I$libs_prefix/include" LDFLAGS="-L$libs_prefix/lib" \
    LIBS="-lcrypt32 -lws2_32 -lgdi32"
}
if [ "${1:-}" = --core-libs ]; then
  core_libs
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

core_libs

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
  -DRUNVELA_SQLITE_SOURCE="$sqlite_prefix" -DRUNVELA_WINDOWS_LIBS="$libs_prefix" >/dev/null
cmake --build $build --parallel "$jobs"

step "Running the tests under wine (widgets on the windows platform, under Xvfb)"
xvfb-run -a -s "-screen 0 1024x768x24" ctest --test-dir $build --output-on-failure

step "Making the installer and the zip"
(cd $build && cpack >/dev/null)
ls -l $build/package/*.exe $build/package/*.zip
