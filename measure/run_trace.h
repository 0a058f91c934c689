// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a run keeps beside its table: the gate's changes with their exact times, and the table's
// own time of each point, so an analysis can compare the two.

#include "driver.h"

#include <cstdint>
#include <vector>

namespace runvela {

struct RunTrace {
    std::int64_t startNs = 0;        // monotonic time of the Start that began the run
    std::vector<LineChange> changes; // of the slot that drives the points, from Start on
    std::vector<double> pointTimes;  // the table's Time of each point, s (a count of ticks)
};

} // namespace runvela
