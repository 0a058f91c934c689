#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that what "Copy table" and "Save as CSV…" give reaches LibreOffice Calc as numbers, in a
# comma locale and a dot locale. Runvela runs under Xvfb with the simulated gate; after a 10-point
# run the table is copied with Ctrl+A, Ctrl+C and taken from the clipboard as HTML and as text (the
# two forms a paste can use), and saved with Ctrl+S. Calc reads each the way it reads a paste of
# that form (its HTML import, its text import) in the same locale, and the cells it reads as
# numbers are counted. Needs the default build, libreoffice-calc, xclip, xdotool and Xvfb.
#   bash scripts/calc_check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints "<numbers> <texts> <wrong>" for the measured cells (rows 2.., columns B..I) as Calc read
# them: wrong counts numbers whose value differs from the text shown in Runvela.
count_cells() {
  python3 - "$1" <<'PY'
import re, sys, xml.etree.ElementTree as ET
ns = {"table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
      "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
      "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0"}
root = ET.parse(sys.argv[1]).getroot()
sheet = root.find(".//table:table", ns)
numbers = texts = wrong = 0
for r, row in enumerate(sheet.findall("table:table-row", ns)):
    cells = []
    for cell in row.findall("table:table-cell", ns):
        repeat = int(cell.get("{%s}number-columns-repeated" % ns["table"], "1"))
        cells += [cell] * min(repeat, 20)
    for c, cell in enumerate(cells[1:9], start=1):
        text = "".join(cell.itertext()).strip()
        if r == 0 or not text or text == "-":
            continue
        if cell.get("{%s}value-type" % ns["office"]) == "float":
            numbers += 1
            value = float(cell.get("{%s}value" % ns["office"]))
            wrong += abs(value - float(text.replace(",", "."))) > 1e-9 * max(1, abs(value))
        else:
            texts += 1
print(numbers, texts, wrong)
PY
}

calc() { # locale, filter, input → fods
  LC_ALL="$1" LANG="$1" soffice -env:UserInstallation="file://$work/profile-$1" --headless \
    --infilter="$2" --convert-to fods --outdir "$work/out-$1" "$3" >/dev/null 2>&1
  echo "$work/out-$1/$(basename "${3%.*}").fods"
}

for locale in de_DE.UTF-8 en_US.UTF-8; do
  dir="$work/$locale"; mkdir -p "$dir"
  export ZELPIX_ADAPTERS="sim:delay=1,repeat=0" LC_ALL="$locale" dir
  xvfb-run -a -s "-screen 0 800x520x24" bash -c '
    ./build/default/app/runvela 2>/dev/null &
    app=$!
    for _ in $(seq 50); do win=$(xdotool search --name "^Runvela$" 2>/dev/null | head -1) && [ -n "$win" ] && break; sleep 0.1; done
    click() { xdotool mousemove --window "$win" "$1" "$2" click 1; sleep 0.3; }
    click 548 112                                      # "Connetc devise"
    click 70 91; xdotool key ctrl+a; xdotool type 10   # points
    click 436 112                                      # "Start"
    sleep 4
    click 200 250; xdotool key ctrl+a ctrl+c; sleep 0.3
    xclip -o -selection clipboard -t text/html > "$dir/paste.html"
    xclip -o -selection clipboard -t UTF8_STRING > "$dir/paste.txt"
    # Ctrl+S opens the save dialog; type the file name over the suggested one.
    xdotool key ctrl+s; sleep 1.5; xdotool key ctrl+a; xdotool type "$dir/saved.csv"; xdotool key Return; sleep 1
    kill $app'
  [ "$locale" = de_DE.UTF-8 ] && separator=59 || separator=44   # ';' or ','
  printf '%-12s %-8s %8s %6s %6s\n' locale form numbers texts wrong
  for form in "paste.html calc_HTML_WebQuery" "paste.txt Text - txt - csv (StarCalc):9,34,76,1" \
              "saved.csv Text - txt - csv (StarCalc):$separator,34,76,1"; do
    file=${form%% *}; filter=${form#* }
    [ -s "$dir/$file" ] || { printf '%-12s %-10s missing\n' "$locale" "$file"; continue; }
    printf '%-12s %-10s %6s %6s %6s\n' "$locale" "$file" $(count_cells "$(calc "$locale" "$filter" "$dir/$file")")
  done
done
