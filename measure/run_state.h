// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one record of the current run.

#include <array>
#include <cstdint>
#include <optional>

namespace runvela {

// When a point happened, in seconds from the Start: the table's tick time, and the gate's own edge
// as the driver stamped it where there is one.
struct PointTime {
    double tick = 0.0;
    std::optional<double> edge;
    // Changes of the gate since the point before: more than 1 when the tick missed some.
    std::int32_t changes = 1;
};

struct RunState {
    std::int32_t seenHigh = 0; // 1 once the line was read high since the last point
    std::int32_t seenLow = 0;  // 2 once the line was read low since the last point
    std::int32_t total = 0;    // points requested (the row count while Start builds the table)
    std::int32_t remaining = 0;
    std::int32_t count = 0;
    double time = 0.0;           // s, from the first point
    double period = 0.0;         // s, since the previous point
    double previousPeriod = 0.0; // s
    double periodChange = 0.0;   // s
    double distance = 0.0;       // m
    double mass = 0.0;           // kg
    double speed = 0.0;          // m/s
    double impulse = 0.0;        // kg·m/s
    double acceleration = 0.0;   // m/s², negative while the body slows down
    double force = 0.0;          // N
    double energy = 0.0;         // J
    double work = 0.0;           // J
    // The last three points, newest last: the derived quantities need two intervals.
    std::array<PointTime, 3> recentPoints{};
};

} // namespace runvela
