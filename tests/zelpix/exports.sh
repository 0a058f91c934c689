#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The driver library exports its C entries and nothing else.
#   exports.sh LIBRARY ENTRY...
set -euo pipefail
library=$1
shift
expected=$(printf '%s\n' "$@" | sort)
exported=$(nm -D --defined-only --format=just-symbols "$library" | sort)
if [ "$exported" != "$expected" ]; then
  echo "$library exports:"; echo "$exported"
  echo "expected:"; echo "$expected"
  exit 1
fi
