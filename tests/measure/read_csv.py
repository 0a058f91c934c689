# SPDX-License-Identifier: GPL-3.0-or-later
# Reads a CSV file with Python's csv module and compares its cells with the expected ones.
#   python3 read_csv.py FILE.csv EXPECTED SEPARATOR
# EXPECTED holds one line per row, each cell as "x" followed by its UTF-8 bytes in hex, cells
# separated by spaces. Exits 0 when every cell matches, else prints the first difference.
import csv
import sys

path, expected_path, separator = sys.argv[1], sys.argv[2], sys.argv[3]
with open(expected_path, encoding="ascii") as f:
    expected = [[bytes.fromhex(cell[1:]).decode("utf-8") for cell in line.split()]
                for line in f.read().splitlines()]
with open(path, newline="", encoding="utf-8-sig") as f:
    rows = list(csv.reader(f, delimiter=separator, strict=True))
if rows != expected:
    for number, (got, want) in enumerate(zip(rows, expected)):
        if got != want:
            print(f"row {number}: read {got!r}, expected {want!r}")
            break
    else:
        print(f"read {len(rows)} rows, expected {len(expected)}")
    sys.exit(1)
