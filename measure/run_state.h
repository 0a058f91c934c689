// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one record of the current run.

#include <cstdint>

namespace runvela {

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
    double acceleration = 0.0;   // m/s², never negated for a decelerating point
    double force = 0.0;          // N
    double energy = 0.0;         // J
    double work = 0.0;           // J
};

} // namespace runvela
