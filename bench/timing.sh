#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# How true are the times: builds, runs the timing benchmark (the real pacer, tick and simulated
# gate; idle and with both cores busy), times the driver's capture path against a stand-in line,
# then measures the CPU the real program uses during a run.
#   bash bench/timing.sh [--seconds N] [--all] [--capture-only]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --all
cmake --preset default >/dev/null
cmake --build --preset default --target timing runvela >/dev/null
./build/default/bench/timing "$@"

command -v xdotool >/dev/null || {
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq xdotool >/dev/null
}
# The real program: connect, Start with 100000 points, then 20 s of ticks on a line that never
# changes, so the run goes on.
ZELPIX_ADAPTERS="script:0" xvfb-run -a -s "-screen 0 800x520x24" bash -c '
  ./build/default/app/runvela 2>/dev/null &
  app=$!
  for _ in $(seq 50); do win=$(xdotool search --name "^Runvela$" 2>/dev/null | head -1) && [ -n "$win" ] && break; sleep 0.1; done
  xdotool mousemove --window "$win" 548 112 click 1; sleep 0.5   # "Connetc devise"
  xdotool mousemove --window "$win" 70 91 click 1; xdotool key ctrl+a; xdotool type 100000
  xdotool mousemove --window "$win" 436 112 click 1; sleep 2     # "Start"
  echo; echo "The program after a 100000-point Start: $(grep VmRSS /proc/$app/status | tr -s " ")."
  hz=$(getconf CLK_TCK)
  before=$(awk "{print \$14+\$15}" /proc/$app/stat); sleep 20
  after=$(awk "{print \$14+\$15}" /proc/$app/stat)
  awk -v t=$((after - before)) -v hz=$hz "BEGIN { printf \"The program during a run: %.2f %% of one core.\\n\", 100 * t / hz / 20 }"
  kill $app'
