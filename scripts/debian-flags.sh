#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints, for `eval`, the flags a Debian package of Runvela is built with: dpkg-buildflags with
# every hardening option it has (-fstack-protector-strong, relro and now; PIE is GCC's default
# here), and _FORTIFY_SOURCE=3, which GCC 12 with glibc 2.36 supports (dpkg 1.21 still gives 2). CMake reads CFLAGS, CXXFLAGS and LDFLAGS when a build folder is first configured and
# has no CPPFLAGS, so those join the first two.
#
#   eval "$(bash scripts/debian-flags.sh)" && cmake --preset debian
set -euo pipefail
export DEB_BUILD_MAINT_OPTIONS="${DEB_BUILD_MAINT_OPTIONS:-hardening=+all}"
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cppflags=${cppflags//-D_FORTIFY_SOURCE=2/-D_FORTIFY_SOURCE=3}
for var in CFLAGS CXXFLAGS; do
  printf 'export %s=%q\n' "$var" "$(dpkg-buildflags --get "$var") $cppflags"
done
printf 'export LDFLAGS=%q\n' "$(dpkg-buildflags --get LDFLAGS)"
