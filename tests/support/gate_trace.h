// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A run's trace made up for tests and benchmarks: a Start at 1 s on the monotonic clock with the
// gate low, then the gate changing at given times.

#include "run_record.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace runvela::testing {

// edges: seconds after the Start, each a change of CTS (DSR stays on); tickTimes: the table's.
inline RunTrace GateTrace(const std::vector<double>& edges, std::vector<double> tickTimes) {
    RunTrace trace;
    trace.startNs = 1'000'000'000;
    trace.changes.push_back({trace.startNs, 0x20});
    std::uint32_t status = 0x20;
    for (double t : edges) {
        status ^= 0x10;
        trace.changes.push_back({trace.startNs + std::llround(t * 1e9), status});
    }
    trace.pointTimes = std::move(tickTimes);
    return trace;
}

} // namespace runvela::testing
