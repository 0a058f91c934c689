#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up, builds and runs every test: the default and the sanitizer build, the driver's tests under
# ThreadSanitizer, the Clang build, a Release build with Debian's flags, a short fuzz run of the
# import, the Debian package as installed, and measure/, adapter/, zelpix/, store/, share/
# and school/ cross-built for Windows with their tests under wine and the package's install rules
# checked; with Qt for Windows built already (scripts/windows.sh), the installer too.
set -euo pipefail
cd "$(dirname "$0")/.."
# No real hardware maker's vendor or product id anywhere in the tree.
bash scripts/check-ids.sh
bash scripts/setup.sh --all
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
for preset in default sanitize; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

# The threads of the driver's capture, the store's writer, the school's sender and the shared page's
# server under ThreadSanitizer (the preset builds their tests and the import corpus only).
echo "== tsan"
cmake --preset tsan >/dev/null
cmake --build --preset tsan
ctest --preset tsan

# Debian's Clang as well, with the same warnings as errors.
echo "== clang"
cmake --preset clang >/dev/null
cmake --build --preset clang
ctest --preset clang

# A Release build (-O3) with Debian's own flags (hardening, _FORTIFY_SOURCE=3), as a distribution
# builds the program: the optimiser's warnings and the fortified library's checks that the other
# builds do not meet. The flags are given on the command line, so a build folder made before
# takes them too.
echo "== release"
(
  eval "$(bash scripts/debian-flags.sh)"
  cmake --preset release -DCMAKE_C_FLAGS="$CFLAGS" -DCMAKE_CXX_FLAGS="$CXXFLAGS" \
    -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS" >/dev/null
)
cmake --build --preset release
ctest --preset release

# A short fuzz run of the import (Clang's libFuzzer, AddressSanitizer): a fixed seed and number
# of runs, about a minute, so that every run of this script tries the same inputs.
echo "== fuzz"
bash fuzz/run.sh 8000

# The Debian package from the default build, checked as installed.
bash scripts/check-package.sh

# measure/, adapter/, zelpix/, store/, share/ and school/ for Windows, their tests under wine, and
# the package's install rules that need no Qt, installed. SQLite, libmicrohttpd, libqrencode and
# libpq for Windows are made once from Debian's sources.
echo "== windows-core"
bash scripts/windows.sh --core-libs
cmake --preset windows-core >/dev/null
cmake --build --preset windows-core
ctest --preset windows-core

# The whole Windows build, its tests and the installer, when Qt for Windows is built already.
echo "== windows"
bash scripts/windows.sh --if-qt-built
