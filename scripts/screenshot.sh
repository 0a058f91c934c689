#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the README's screenshots of the real program under Xvfb. Needs the default build
# (scripts/run.sh builds it).
#   bash scripts/screenshot.sh [out.png [menu.png]]    the simulated gate, connected, a 10-point run
#                                                       (distance 0,025 m) finished; then the table's
#                                                       context menu over it
#   bash scripts/screenshot.sh --no-adapter [out.png]  the warning after a connect with no adapter
#   bash scripts/screenshot.sh --analysis [out.png [page.png [run.pdf]]]  a 19-point run on
#                                                       sim:delay=4, 0,025 m apart, its window
#                                                       "Analysis", and the first page of its
#                                                       "Save as PDF…" (the PDF kept as run.pdf)
# RUNVELA_WINDOWS=1 takes them of runvela.exe under wine instead (scripts/windows.sh builds it);
# ZELPIX_ADAPTERS, when set, replaces the simulated gate of a run.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=run
case "${1:-}" in
  --no-adapter) mode=no-adapter; shift ;;
  --analysis) mode=analysis; shift ;;
esac
case $mode in
  run) default_out=docs/runvela.png; default_second=docs/runvela-menu.png ;;
  no-adapter) default_out=docs/no-adapter.png; default_second=/dev/null ;;
  analysis) default_out=docs/analysis.png; default_second=docs/report-page.png ;;
esac
out="${1:-$default_out}"
menu="${2:-$default_second}"
kept_pdf="${3:-}"
for tool in xdotool:xdotool import:imagemagick xvfb-run:xvfb pdftoppm:poppler-utils; do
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
[ "$mode" != no-adapter ] || ZELPIX_ADAPTERS=";"
[ "$mode" != analysis ] || ZELPIX_ADAPTERS="sim:delay=4,repeat=0"
screen=800x520x24
[ "$mode" != analysis ] || screen=1280x900x24
pdf=$(mktemp -u --suffix=.pdf)
# The name typed into the save dialog: wine's takes Windows paths, Z: being the root folder.
typed_pdf=$pdf
[ -z "${RUNVELA_WINDOWS:-}" ] || typed_pdf="Z:${pdf//\//\\}"
export pdf typed_pdf
xvfb-run -a -s "-screen 0 $screen" bash -c '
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
  elif [ "$mode" = analysis ]; then
    click 70 91; xdotool key ctrl+a; xdotool type 19      # points
    click 150 91; xdotool key ctrl+a; xdotool type 0,025  # distance, m
    click 436 112                    # "Start"
    sleep 8
    click 330 290 3; sleep 0.5       # the context menu: "Analyse run…" is its sixth item
    xdotool key Down Down Down Down Down Down Return; sleep 1
    analysis=$(xdotool search --name "^Analysis$" | head -1)
    eval "$(xdotool getwindowgeometry --shell "$analysis")"
    import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" "$out"
    # "Save as PDF…", the last button under the plots but "Close"; its dialog takes a whole path.
    xdotool mousemove --window "$analysis" $((WIDTH - 150)) $((HEIGHT - 62)) click 1; sleep 3
    # (End, Shift+Home: the classic Windows edit box has no Ctrl+A.)
    xdotool key End shift+Home; xdotool type "$typed_pdf"; sleep 0.5; xdotool key Return
    # Until the PDF is whole (under wine on a busy machine that takes seconds).
    for _ in $(seq 300); do pdfinfo "$pdf" >/dev/null 2>&1 && break; sleep 0.1; done
    echo "$out"
  else
    sleep 1                          # the warning box
    import -window root -crop "737x473+$X+$Y" "$out"
    echo "$out"
  fi
  kill $app'
[ -z "${RUNVELA_WINDOWS:-}" ] || wineserver -k
if [ "$mode" = analysis ]; then
  pdftoppm -png -r 80 -f 1 -l 1 -singlefile "$pdf" "${menu%.png}" && echo "$menu"
  if [ -n "$kept_pdf" ]; then mv "$pdf" "$kept_pdf" && echo "$kept_pdf"; else rm -f "$pdf"; fi
fi
