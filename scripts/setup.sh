#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages Runvela needs, skipping those already there: to build and run the
# program (scripts/run.sh); with --package also to make its Debian package; with --all also to test
# it, build it with Clang, check the package and build and test it for Windows (scripts/test.sh).
set -euo pipefail

# Building and running the program.
packages=(
  cmake ninja-build g++ pkg-config ccache libpq-dev
  qt6-base-dev libqcustomplot-dev qt6-svg-dev libgl-dev libserialport-dev libsqlite3-dev
  qt6-qpa-plugins fonts-dejavu-core fonts-dejavu-extra libmicrohttpd-dev libqrencode-dev
)
packaging=(dpkg-dev file)
case "${1:-}" in
  --all)
    packages+=(
      "${packaging[@]}"
      libgtest-dev libgmock-dev libbenchmark-dev
      xvfb xauth python3 poppler-utils chromium postgresql
      clang libclang-rt-14-dev man-db desktop-file-utils appstream shared-mime-info
      g++-mingw-w64-x86-64-posix googletest wine wine64 tcl
    )
    ;;
  --package) packages+=("${packaging[@]}") ;;
  "") ;;
  *)
    echo "usage: $0 [--package | --all]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
