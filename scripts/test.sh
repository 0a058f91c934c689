#!/usr/bin/env bash
# Sets up, builds and runs every test, in the default and the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
for preset in default sanitize; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

# Debian's Clang as well, with the same warnings as errors.
echo "== clang"
cmake --preset clang >/dev/null
cmake --build --preset clang
ctest --preset clang

# The Debian package from the default build, checked as installed.
bash scripts/check-package.sh
