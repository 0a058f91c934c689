#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the same scripted line through the Linux program and through runvela.exe under wine, each
# under Xvfb: connect, 10 points, Start; after "End" the table is copied (Ctrl+A, Ctrl+C) and taken
# from the clipboard. The two tables must be the same to the last character. Needs the default
# build (scripts/run.sh) and the Windows build (scripts/windows.sh), xdotool and xclip.
#   bash scripts/compare-windows.sh [LINE]     LINE: a ZELPIX_ADAPTERS entry, a scripted line by default
set -euo pipefail
cd "$(dirname "$0")/.."
line=${1:-script:0001100011100110000011111000110011110000001100011100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

table_of() { # program, out
  export PROGRAM="$1" OUT="$2"
  xvfb-run -a -s "-screen 0 800x520x24" bash -c '
    $PROGRAM 2>/dev/null &
    app=$!
    for _ in $(seq 600); do win=$(xdotool search --name "^Runvela$" 2>/dev/null | head -1) && [ -n "$win" ] && break; sleep 0.1; done
    click() { xdotool mousemove --window "$win" "$1" "$2" click 1; sleep 0.3; }
    sleep 1
    click 548 112                                      # "Connetc devise"
    click 70 91; xdotool key ctrl+a; xdotool type 10   # points
    click 436 112                                      # "Start"
    sleep 3
    click 200 250; xdotool key ctrl+a ctrl+c; sleep 0.5
    xclip -o -selection clipboard -t UTF8_STRING > "$OUT"
    kill $app'
}

export ZELPIX_ADAPTERS="$line" LC_ALL=de_DE.UTF-8
table_of ./build/default/app/runvela "$work/linux.tsv"
export WINEPREFIX="$PWD/build/windows/wine" WINEDEBUG=-all
table_of "wine ./build/windows/bin/runvela.exe" "$work/windows.tsv"
wineserver -k || true

# Windows puts CR LF between lines on the clipboard; the cells are what count.
tr -d '\r' < "$work/windows.tsv" > "$work/windows-lf.tsv"
echo "Linux:"; cat "$work/linux.tsv"; echo
if [ -s "$work/linux.tsv" ] && cmp -s "$work/linux.tsv" "$work/windows-lf.tsv"; then
  echo "runvela.exe under wine gave the same table ($(wc -l < "$work/linux.tsv") lines)."
else
  echo "The tables differ:"; diff "$work/linux.tsv" "$work/windows-lf.tsv" || true
  exit 1
fi
