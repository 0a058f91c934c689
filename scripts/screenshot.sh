#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the README's screenshots of the real program under Xvfb. Needs the default build
# (scripts/run.sh builds it).
#   bash scripts/screenshot.sh [out.png [menu.png]]    the simulated gate, connected, a 10-point run
#                                                       (distance 0,025 m) finished; then the table's
#                                                       context menu over it
#   bash scripts/screenshot.sh --no-adapter [out.png]  the warning after a connect with no adapter
# RUNVELA_WINDOWS=1 takes them of runvela.exe under wine instead (scripts/windows.sh builds it);
# ZELPIX_ADAPTERS, when set, replaces the simulated gate of a run.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=run
if [ "${1:-}" = "--no-adapter" ]; then
  mode=no-adapter
  shift
fi
default_out=docs/runvela.png
[ "$mode" = run ] || default_out=docs/no-adapter.png
out="${1:-$default_out}"
menu="${2:-docs/runvela-menu.png}"
for tool in xdotool:xdotool import:imagemagick xvfb-run:xvfb; do
  command -v "${tool%%:*}" >/dev/null || missing+=" ${tool##*:}"
done
if [ -n "${missing:-}" ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing >/dev/null
fi
mkdir -p "$(dirname "$out")" "$(dirname "$menu")"

program=./build/default/app/runvela
if [ -n "${RUNVELA_WINDOWS:-}" ]; then
  # The build's own wine prefix (its tests made it); wine has its own idea of the locale.
  program="wine ./build/windows/bin/runvela.exe"
  export WINEPREFIX="$PWD/build/windows/wine" WINEDEBUG=-all LC_ALL=de_DE.UTF-8
fi
export ZELPIX_ADAPTERS="${ZELPIX_ADAPTERS:-sim:delay=4,repeat=0}" LC_NUMERIC=de_DE.UTF-8 out menu mode program
# No adapter at all, as on a machine with none plugged in (";" says so on Windows too).
[ "$mode" = run ] || ZELPIX_ADAPTERS=";"
xvfb-run -a -s "-screen 0 800x520x24" bash -c '
  $program 2>/dev/null &
  app=$!
  for _ in $(seq 600); do win=$(xdotool search --name "^Runvela$" 2>/dev/null | head -1) && [ -n "$win" ] && break; sleep 0.1; done
  click() { xdotool mousemove --window "$win" "$1" "$2" click "${3:-1}"; sleep 0.3; }
  # The window where it was put: wine places it below where a title bar would be.
  eval "$(xdotool getwindowgeometry --shell "$win")"
  click 548 112                      # "Connetc devise"
  if [ "$mode" = run ]; then
    click 70 91; xdotool key ctrl+a; xdotool type 10   # points
    # Every edge of the simulated fence is a point: half its 5 cm bar spacing apart.
    click 150 91; xdotool key ctrl+a; xdotool type 0,025
    click 436 112                    # "Start"
    sleep 7
    import -window root -crop "737x473+$X+$Y" "$out"
    click 330 290 3; sleep 0.5        # right button over the table
    import -window root -crop "737x473+$X+$Y" "$menu"
    echo "$out" "$menu"
  else
    sleep 1                          # the warning box
    import -window root -crop "737x473+$X+$Y" "$out"
    echo "$out"
  fi
  kill $app'
[ -z "${RUNVELA_WINDOWS:-}" ] || wineserver -k
