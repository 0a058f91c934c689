#!/usr/bin/env bash
# Takes the README's screenshot: the real program under Xvfb with the simulated gate, connected,
# a 10-point run started and finished. Needs the default build (scripts/run.sh builds it).
#   bash scripts/screenshot.sh [out.png]
# RUNVELA_WINDOWS=1 takes it of runvela.exe under wine instead (scripts/windows.sh builds it);
# ZELPIX_ADAPTERS, when set, replaces the simulated gate.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs/runvela.png}"
for tool in xdotool:xdotool import:imagemagick xvfb-run:xvfb; do
  command -v "${tool%%:*}" >/dev/null || missing+=" ${tool##*:}"
done
if [ -n "${missing:-}" ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing >/dev/null
fi
mkdir -p "$(dirname "$out")"

program=./build/default/app/runvela
if [ -n "${RUNVELA_WINDOWS:-}" ]; then
  # The build's own wine prefix (its tests made it); wine has its own idea of the locale.
  program="wine ./build/windows/bin/runvela.exe"
  export WINEPREFIX="$PWD/build/windows/wine" WINEDEBUG=-all LC_ALL=de_DE.UTF-8
fi
export ZELPIX_ADAPTERS="${ZELPIX_ADAPTERS:-sim:delay=1,repeat=0}" LC_NUMERIC=de_DE.UTF-8 out program
xvfb-run -a -s "-screen 0 800x520x24" bash -c '
  $program 2>/dev/null &
  app=$!
  for _ in $(seq 300); do win=$(xdotool search --name "^Runvela$" 2>/dev/null | head -1) && [ -n "$win" ] && break; sleep 0.1; done
  click() { xdotool mousemove --window "$win" "$1" "$2" click 1; sleep 0.3; }
  click 548 112                      # "Connetc devise"
  click 70 91; xdotool key ctrl+a; xdotool type 10   # points
  click 436 112                      # "Start"
  sleep 4
  import -window root -crop 737x473+0+0 "$out"
  kill $app'
[ -z "${RUNVELA_WINDOWS:-}" ] || wineserver -k
echo "$out"
