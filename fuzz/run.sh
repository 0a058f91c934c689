#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A short fuzz run of the import: builds the fuzz target with Clang's libFuzzer and
# AddressSanitizer in build/fuzz (the program's core only, no Qt), then runs it from a copy of the
# seed corpus with a fixed seed and a fixed number of runs, so that two runs of it do the same.
# Fails on a crash, a leak, or a store changed by a file it refused; libFuzzer's last lines give
# the executions per second. A crash leaves its input in build/fuzz/crash-*: add it to
# fuzz/corpus/ once mended, and the corpus test keeps it found.
#
#   bash fuzz/run.sh [RUNS]          RUNS: 5000 unless given (about a minute)
#
# The seed corpus is written by build/default/fuzz/make_corpus fuzz/corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5000}
# Clang names the library's whole path only when it has it.
if [[ $(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a) != /* ]]; then
    echo "libFuzzer is missing: install libclang-rt-14-dev" >&2
    exit 1
fi
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DRUNVELA_FUZZ=ON -DRUNVELA_GUI=OFF -DRUNVELA_BENCH=OFF >/dev/null
cmake --build build/fuzz --target import_fuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp fuzz/corpus/* "$work/"
build/fuzz/fuzz/import_fuzz -seed=29 -runs="$runs" -max_len=65536 -timeout=30 \
    -artifact_prefix=build/fuzz/ -print_final_stats=1 "$work"
