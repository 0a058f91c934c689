#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up, builds and opens Runvela.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Only the program: the tests and benchmarks are built by scripts/test.sh.
cmake --preset default -DRUNVELA_TESTS=OFF -DRUNVELA_BENCH=OFF >/dev/null
cmake --build --preset default --target runvela

# Without an adapter the driver would find nothing; a simulated gate lets a newcomer see a full run.
if [ -z "${ZELPIX_ADAPTERS+set}" ] && ! compgen -G "/dev/serial/by-id/*" >/dev/null; then
  export ZELPIX_ADAPTERS=sim
  echo "No USB serial adapter found: using the simulated light gate (ZELPIX_ADAPTERS=sim)."
fi
exec ./build/default/app/runvela
