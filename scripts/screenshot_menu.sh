#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the README's screenshot of the grid's context menu over a finished 10-point run on the
# simulated gate, under Xvfb. Needs the default build (scripts/run.sh builds it).
#   bash scripts/screenshot_menu.sh [out.png]
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs/runvela-menu.png}"
mkdir -p "$(dirname "$out")"

export ZELPIX_ADAPTERS="sim:delay=1,repeat=0" LC_NUMERIC=de_DE.UTF-8 out
xvfb-run -a -s "-screen 0 800x520x24" bash -c '
  ./build/default/app/runvela 2>/dev/null &
  app=$!
  for _ in $(seq 50); do win=$(xdotool search --name "^Runvela$" 2>/dev/null | head -1) && [ -n "$win" ] && break; sleep 0.1; done
  click() { xdotool mousemove --window "$win" "$1" "$2" click "${3:-1}"; sleep 0.3; }
  click 548 112; click 70 91; xdotool key ctrl+a; xdotool type 10; click 436 112   # connect, 10 points, Start
  sleep 4
  click 330 290 3                    # right button over the table
  sleep 0.5
  import -window root -crop 737x473+0+0 "$out"
  kill $app'
echo "$out"
