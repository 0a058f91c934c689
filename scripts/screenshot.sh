#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the README's screenshots of the real program under Xvfb. Needs the default build
# (scripts/run.sh builds it).
#   bash scripts/screenshot.sh [out.png [menu.png]]    the simulated gate, connected, a 10-point run
#                                                       (distance 0,025 m) finished; then the table's
#                                                       context menu over it
#   bash scripts/screenshot.sh --fence [out.png]       a falling fence (1 cm bars 2 cm apart, dropped
#                                                       from rest), 20 points 0,01 m apart: every
#                                                       change a point, "End" by itself
#   bash scripts/screenshot.sh --no-adapter [out.png]  the warning after a connect with no adapter
#   bash scripts/screenshot.sh --analysis [out.png [page.png [run.pdf]]]  a 19-point run on
#                                                       sim:delay=4, 0,025 m apart, its window
#                                                       "Analysis", and the first page of its
#                                                       "Save as PDF…" (the PDF kept as run.pdf)
#   bash scripts/screenshot.sh --earlier [out.png]     "Earlier runs" listing runs of two days: two
#                                                       runs measured with the clock set a day back
#                                                       (faketime), a third today, the program
#                                                       closed after each day and started again
#   bash scripts/screenshot.sh --timing [two-gates.png [pendulum.png]]  the window "Timing" (Ctrl+T)
#                                                       recording two simulated gates, in Two gates
#                                                       mode (a 5 cm flag), then a simulated
#                                                       pendulum's bob in Pendulum mode
#   bash scripts/screenshot.sh --timing-setup [out.png [fence.png]]  the window "Timing" over two
#                                                       adapters (a cart's fence through two gates,
#                                                       a pendulum) in Gate mode on DEV0 DSR, the
#                                                       second pass chosen; then Picket fence on
#                                                       DEV0 CTS, the same pass, analysed
# RUNVELA_WINDOWS=1 takes them of runvela.exe under wine instead (scripts/windows.sh builds it);
# ZELPIX_ADAPTERS, when set, replaces the simulated gate of a run.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=run
case "${1:-}" in
  --no-adapter) mode=no-adapter; shift ;;
  --fence) mode=fence; shift ;;
  --analysis) mode=analysis; shift ;;
  --earlier) mode=earlier; shift ;;
  --timing) mode=timing; shift ;;
  --timing-setup) mode=timing-setup; shift ;;
esac
case $mode in
  run) default_out=docs/runvela.png; default_second=docs/runvela-menu.png ;;
  no-adapter) default_out=docs/no-adapter.png; default_second=/dev/null ;;
  fence) default_out=docs/falling-fence.png; default_second=/dev/null ;;
  analysis) default_out=docs/analysis.png; default_second=docs/report-page.png ;;
  earlier) default_out=docs/earlier-runs.png; default_second=/dev/null ;;
  timing) default_out=docs/timing-two-gates.png; default_second=docs/timing-pendulum.png ;;
  timing-setup) default_out=docs/timing-two-adapters.png; default_second=docs/timing-fence-pass.png ;;
esac
out="${1:-$default_out}"
menu="${2:-$default_second}"
kept_pdf="${3:-}"
for tool in xdotool:xdotool import:imagemagick xvfb-run:xvfb pdftoppm:poppler-utils faketime:faketime; do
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
# The runs it makes go to a store of their own, not the user's.
export RUNVELA_DATA_DIR="${RUNVELA_DATA_DIR:-$(mktemp -d)}"
export ZELPIX_ADAPTERS="${ZELPIX_ADAPTERS:-sim:delay=4,repeat=0}" LC_NUMERIC=de_DE.UTF-8 out menu mode program
# No adapter at all, as on a machine with none plugged in (";" says so on Windows too).
[ "$mode" != no-adapter ] || ZELPIX_ADAPTERS=";"
[ "$mode" != analysis ] || ZELPIX_ADAPTERS="sim:delay=4,repeat=0"
[ "$mode" != fence ] || ZELPIX_ADAPTERS="sim:speed=0,accel=9.81,spacing=0.02,width=0.01,bars=10,delay=3,repeat=0"
# A cart with a 5 cm flag at 0,4 m/s and 0,3 m/s² through two gates 0,4 m apart (CTS, then DSR
# of DEV0), every 2,5 s; a 0,5 m pendulum swung 10° with a 2 cm bob.
two_gates="sim:delay=1,speed=0.4,accel=0.3,bars=1,width=0.05,gate2=0.4,repeat=2.5"
pendulum="${TIMING_PENDULUM:-pendulum:length=0.5,amplitude=10,flag=0.02,delay=0.3}"
[ "$mode" != timing ] || ZELPIX_ADAPTERS="${TIMING_TWO_GATES:-$two_gates}"
# For two adapters, the cart carries a fence of four 2,5 cm bars 5 cm apart.
fence_cart="sim:delay=1,speed=0.4,accel=0.3,bars=4,spacing=0.05,width=0.025,gate2=0.4,repeat=2.5"
[ "$mode" != timing-setup ] || ZELPIX_ADAPTERS="$fence_cart;$pendulum"
export pendulum
screen=800x520x24
if [ "$mode" = earlier ]; then
  [ -z "${RUNVELA_WINDOWS:-}" ] || { echo "--earlier is taken on Linux only" >&2; exit 2; }
  export ZELPIX_ADAPTERS="sim:delay=2,repeat=6"
  xvfb-run -a -s "-screen 0 1024x720x24" bash -c '
    # The ticks and the gate keep the real monotonic clock; only the calendar moves.
    export FAKETIME_DONT_FAKE_MONOTONIC=1
    # session DAY POINTS...: starts Runvela on that day, measures one run of each count of
    # points, 0,025 m apart, and closes it with its "Close" button.
    session() {
      local day=$1; shift
      faketime -f "$day" $program 2>/dev/null &
      for _ in $(seq 100); do win=$(xdotool search --name "^Runvela$" 2>/dev/null | head -1) && [ -n "$win" ] && break; sleep 0.1; done
      click() { xdotool mousemove --window "$win" "$1" "$2" click "${3:-1}"; sleep 0.3; }
      click 548 112                  # "Connetc devise"
      click 150 91; xdotool key ctrl+a; xdotool type 0,025
      for points in "$@"; do
        click 70 91; xdotool key ctrl+a; xdotool type "$points"
        click 436 112; sleep 6       # "Start", and the run to its end (the fence passes every 6 s)
      done
    }
    session -1d 10 14
    click 660 112; sleep 1           # "Close"
    session +0 8
    click 330 290 3; sleep 0.5       # the context menu: "Earlier runs…" is its seventh item
    xdotool key Down Down Down Down Down Down Down Return; sleep 1
    earlier=$(xdotool search --name "^Earlier runs$" | head -1)
    at() { xdotool mousemove --window "$earlier" "$1" "$2" click 1; sleep 0.5; }
    # Labels for two runs: choose the run in the list, "Rename…", type, Enter.
    label() { at 200 "$1"; at 50 171; xdotool key ctrl+a; xdotool type "$2"; xdotool key Return; sleep 0.5; }
    label 63 "Cart A, 50 g"
    label 46 "Cart B, 100 g"
    eval "$(xdotool getwindowgeometry --shell "$earlier")"
    import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" "$out"
    echo "$out"
    click 660 112'
  exit 0
fi
[ "$mode" != analysis ] || screen=1280x900x24
[ "$mode" != timing ] || screen=1280x900x24
[ "$mode" != timing-setup ] || screen=1280x900x24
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
  elif [ "$mode" = fence ]; then
    click 70 91; xdotool key ctrl+a; xdotool type 20     # points
    click 150 91; xdotool key ctrl+a; xdotool type 0,01  # every edge: half the 2 cm spacing
    click 436 112                    # "Start"
    sleep 6
    click 130 420; xdotool key ctrl+End; sleep 0.5   # down to point 20
    import -window root -crop "737x473+$X+$Y" "$out"
    echo "$out"
  elif [ "$mode" = analysis ]; then
    click 70 91; xdotool key ctrl+a; xdotool type 19      # points
    click 150 91; xdotool key ctrl+a; xdotool type 0,025  # distance, m
    click 436 112                    # "Start"
    sleep 8
    click 330 290 3; sleep 0.5       # the context menu: "Analyse run…" is its eighth item
    xdotool key Down Down Down Down Down Down Down Down Return; sleep 1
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
  elif [ "$mode" = timing ]; then
    # Both shots from one window: the keys only (Tab order: Start, Stop, gates, Mode, Flag
    # length, Gate A, Gate B, Distance).
    shoot() {
      timing=$(xdotool search --name "^Timing$" | head -1)
      eval "$(xdotool getwindowgeometry --shell "$timing")"
      import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" "$1"
    }
    xdotool key ctrl+t; sleep 1
    xdotool key Return; sleep 12     # Start; five passes
    xdotool key Tab Tab t Tab ctrl+a; xdotool type 0,05     # Two gates, a 5 cm flag
    sleep 0.5                        # gate A DEV0 CTS, gate B DEV0 DSR: the first two
    shoot "$out"
    xdotool key Escape; sleep 0.3    # Stop
    kill $app; wait $app 2>/dev/null || true
    ZELPIX_ADAPTERS="$pendulum" $program 2>/dev/null &
    app=$!
    for _ in $(seq 600); do win=$(xdotool search --name "^Runvela$" 2>/dev/null | head -1) && [ -n "$win" ] && break; sleep 0.1; done
    eval "$(xdotool getwindowgeometry --shell "$win")"
    click 548 112                    # "Connetc devise"
    xdotool key ctrl+t; sleep 1
    xdotool key Return; sleep 16     # Start; ten periods
    xdotool key Tab Tab Down Down Down Down; sleep 0.5   # Pendulum, the fifth mode
    shoot "$menu"
    echo "$out" "$menu"
  elif [ "$mode" = timing-setup ]; then
    xdotool key ctrl+t; sleep 1
    xdotool key Return; sleep 12     # Start; five passes of the cart, the pendulum swinging
    xdotool key Tab Tab g Tab ctrl+a; xdotool type 0,025  # Gate mode, a bar 2,5 cm wide
    xdotool key Tab Down             # Gate A: DEV0 DSR, the second gate of the cart
    xdotool key Tab; xdotool type 1  # Pass gap: 1 s
    xdotool key Tab Down Down; sleep 0.5   # Pass 2
    timing=$(xdotool search --name "^Timing$" | head -1)
    eval "$(xdotool getwindowgeometry --shell "$timing")"
    import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" "$out"
    echo "$out"
    # Picket fence on DEV0 CTS, the first gate, each edge 2,5 cm from the last; the same pass.
    xdotool key shift+Tab shift+Tab Up   # Gate A: DEV0 CTS
    xdotool key shift+Tab shift+Tab; xdotool type pi; sleep 0.5   # Mode: Picket fence
    xdotool key Tab Tab ctrl+a; xdotool type 0,025; sleep 0.5     # Distance (m)
    xdotool key Tab Tab Home Down Down; sleep 0.5                 # Pass 2
    xdotool mousemove --window "$timing" 246 638 click 1; sleep 1.5   # "Analyse fence…"
    analysis=$(xdotool search --name "^Analysis" | head -1)
    eval "$(xdotool getwindowgeometry --shell "$analysis")"
    import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" "$menu"
    echo "$menu"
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
