#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The store's tests of Runvelas meeting each other, repeated until one fails: two and eight
# Runvelas creating a new store at the same instant, two writing one store, one opening a store
# that another writes and checkpoints; then a write lock held for 30 s during a run. Not for CI's
# time: about 10 minutes on Linux, several times that under wine.
#
#   bash tests/store/soak.sh [BUILD_FOLDER] [ROUNDS]
#
# BUILD_FOLDER: build/default unless given; build/windows-core runs store_tests.exe under wine.
# ROUNDS: 200 unless given.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/default}
rounds=${2:-200}
program=$build/tests/store/store_tests
[ -x "$program" ] || program=$build/bin/store_tests.exe
if [ ! -e "$program" ]; then
    echo "no store_tests in $build: build the target store_tests first" >&2
    exit 1
fi
# Under wine in the build's own prefix, which its tests made (see cmake/wine_tests.cmake).
export WINEPREFIX=${WINEPREFIX:-$PWD/$build/wine} WINEDEBUG=${WINEDEBUG:--all}
run() {
    if [[ $program == *.exe ]]; then wine "$program" "$@"; else "$program" "$@"; fi
}
run --gtest_filter='StoreTurns.RunvelasCreatingANewStoreAtOnceAllOpenIt:StoreFaults.TwoRunvelasWriteOneStoreAtOnce' \
    --gtest_repeat="$rounds" --gtest_break_on_failure --gtest_brief=1
run --gtest_filter='StoreTurns.AStoreBeingWrittenAndCheckpointedIsNeverMovedAside' \
    --gtest_repeat=$((rounds / 10)) --gtest_break_on_failure --gtest_brief=1
RUNVELA_STORE_LOCK_HOLD_MS=30000 run --gtest_filter='StoreTurns.AWriteLockHeldDuringARunLosesNoPoint'
