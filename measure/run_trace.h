// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a run keeps beside its table: the gate's changes with their exact times, and the table's
// own time of each point, so an analysis can compare the two.

#include "driver.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace runvela {

struct RunTrace {
    std::int64_t startNs = 0; // monotonic time of the Start that began the run
    // Of the slot that drives the points: first the line's level at Start (stamped startNs), then
    // each change of its CTS from Start on; a change of DSR alone makes no point and is left out.
    std::vector<LineChange> changes;
    std::vector<double> pointTimes; // the table's Time of each point, s (a count of ticks)
    std::vector<bool> pointHigh;    // the level each point began (true: the beam blocked)

    // At most this many changes are kept (Start sets it from the points asked for); past it the
    // trace ends and changesCut says so.
    std::size_t changeLimit = 0;
    bool changesCut = false;
    std::int64_t readUpToNs = 0; // the driver's changes up to here have been looked at
    // Ticks that read a line as it was when they ran, not when they fell due: the driver no
    // longer held the due instant, so those ticks' times are worse than the rest.
    int ticksReadNow = 0;

    // Changes of the gate that made no point: a level too short for the tick to see, or seen by
    // the one tick that completed the point before it.
    std::int64_t missedChanges = 0;
    // The gate as of the last tick, and its changes since the last point, for counting those.
    std::optional<bool> gateHigh;
    std::int32_t changesSincePoint = 0;
};

} // namespace runvela
