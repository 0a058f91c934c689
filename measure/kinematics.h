// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The derived quantities of a completed point, appended to columns 3..8.
//
// Point k's speed is the mean speed over its last interval, vₖ = distance / (tₖ − tₖ₋₁), and its
// acceleration the change of that speed between the middles of the last two intervals,
// aₖ = (vₖ − vₖ₋₁) / ((tₖ − tₖ₋₂) / 2). The times are the gate's own edges where the driver
// stamped all three, else the table's tick times, so each quantity is measured on one clock.

#include "adapter_slots.h"
#include "run_state.h"

#include <optional>

namespace runvela {

// The six values of a point's columns 3..8; a value a zero-length interval leaves undefined is
// empty and shows as "-".
struct PointQuantities {
    std::optional<double> acceleration, speed, force, impulse, energy, work;
};

// The quantities of `current` from the two points before it.
PointQuantities DerivePointQuantities(const PointTime& twoBefore, const PointTime& before,
                                      const PointTime& current, double distance, double mass);

// Appends the quantities of the point just completed (run.recentPoints.back(), numbered
// run.count) and keeps its speed, acceleration, force, impulse, energy and work in `run`.
void AppendPointQuantities(RunState& run, WindowOps& window, char decimalSeparator);

} // namespace runvela
