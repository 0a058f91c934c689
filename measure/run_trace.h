// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a run keeps beside its table: the gate's changes with their exact times, and the table's
// own time of each point, so an analysis can compare the two.

#include "driver.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace runvela {

struct RunTrace {
    std::int64_t startNs = 0;        // monotonic time of the Start that began the run
    std::vector<LineChange> changes; // of the slot that drives the points, from Start on
    std::vector<double> pointTimes;  // the table's Time of each point, s (a count of ticks)
    std::vector<bool> pointHigh;     // the level each point began (true: the beam blocked)

    // Changes of the gate that made no point: a level too short for the tick to see, or seen by
    // the one tick that completed the point before it.
    std::int64_t missedChanges = 0;
    // The gate as of the last tick, and its changes since the last point, for counting those.
    std::optional<bool> gateHigh;
    std::int32_t changesSincePoint = 0;
};

} // namespace runvela
