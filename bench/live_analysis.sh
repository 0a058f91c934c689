#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The CPU the real program uses during a run of a gate changing 50 times a second (a fence at
# 0.5 m/s with a bar every 0.02 m), first with the table alone, then with the window "Analysis"
# following the run. Needs the default build.
#   bash bench/live_analysis.sh [seconds per measurement, default 20]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
export seconds
ZELPIX_ADAPTERS="sim:speed=0.5,accel=0,spacing=0.02,width=0.01,bars=3000,delay=1,repeat=0" \
  xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
  ./build/default/app/runvela 2>/dev/null &
  app=$!
  for _ in $(seq 100); do win=$(xdotool search --name "^Runvela$" 2>/dev/null | head -1) && [ -n "$win" ] && break; sleep 0.1; done
  click() { xdotool mousemove --window "$win" "$1" "$2" click "${3:-1}"; sleep 0.3; }
  click 548 112                                            # "Connetc devise"
  click 70 91; xdotool key ctrl+a; xdotool type 100000     # points
  click 436 112; sleep 3                                   # "Start"; the fence arrives after 1 s
  hz=$(getconf CLK_TCK)
  cpu() {
    local before after
    before=$(awk "{print \$14+\$15}" /proc/$app/stat); sleep "$seconds"
    after=$(awk "{print \$14+\$15}" /proc/$app/stat)
    awk -v t=$((after - before)) -v hz=$hz -v s=$seconds -v what="$1" \
      "BEGIN { printf \"%s: %.1f %% of one core\\n\", what, 100 * t / hz / s }"
  }
  cpu "The table alone"
  click 330 290 3; sleep 0.5                               # the context menu
  xdotool key Down Down Down Down Return; sleep 1          # "Analyse run…"
  cpu "With the analysis window following the run"
  kill $app'
