#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a file in the repository names a USB or PCI vendor or product id other than the
# made-up ones the faked device records use (VID_1234&PID_5678, VEN_1234&DEV_5678): Runvela names
# no real hardware. Looks for Windows device IDs (VID_xxxx, PID_xxxx, VEN_xxxx, DEV_xxxx),
# idVendor/idProduct and vendor/product id settings, modaliases (usb:vXXXXpXXXX), lsusb's
# "ID xxxx:xxxx" and C pairs "0xXXXX, 0xXXXX".
# Usage: scripts/check-ids.sh [file...]   (default: every file git tracks)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -eq 0 ]; then
  mapfile -d '' files < <(git ls-files -z)
else
  files=("$@")
fi

perl -e '
  my $hex = qr/[0-9A-F]{4}(?![0-9A-F])/i;
  my @patterns = (
    qr/(?<![A-Z0-9])(?:VID|PID|VEN|DEV)_($hex)/i,
    qr/(?:id_?vendor|id_?product|vendor_?id|product_?id)\W{0,6}(?:0x)?($hex)/i,
    qr/usb:v([0-9A-F]{4})p([0-9A-F]{4})/i,
    qr/\bID ($hex):($hex)/,
    qr/\b0x($hex)\s*,\s*0x($hex)/i,
  );
  my $found = 0;
  for my $file (@ARGV) {
    next if !-f $file || -B $file;
    open(my $in, "<", $file) or die "$file: $!\n";
    while (my $line = <$in>) {
      for my $pattern (@patterns) {
        while ($line =~ /$pattern/g) {
          for my $id (grep { defined } ($1, $2)) {
            next if $id =~ /^(1234|5678)$/;
            print "$file:$.: a real-looking vendor or product id ($id): use VID_1234&PID_5678\n";
            $found = 1;
          }
        }
      }
    }
  }
  exit $found;
' "${files[@]}"
