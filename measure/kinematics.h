// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The derived quantities of a point, columns 3..8 of its row.
//
// Point k's speed is the mean speed over its last interval, vₖ = distance / (tₖ − tₖ₋₁), and its
// acceleration the change of that speed between the middles of the last two intervals,
// aₖ = (vₖ − vₖ₋₁) / ((tₖ − tₖ₋₂) / 2). The times are the gate's own edges.

#include <optional>

namespace runvela {

// The six values of a point's columns 3..8; a value that a zero-length interval or an unknown
// time leaves undefined is empty and shows as "-".
struct PointQuantities {
    std::optional<double> acceleration, speed, force, impulse, energy, work;
};

// The quantities of the point at `current` from the two points before it; a time is empty where
// the gate's change is known only to lie between two instants.
PointQuantities DerivePointQuantities(std::optional<double> twoBefore, std::optional<double> before,
                                      std::optional<double> current, double distance, double mass);

} // namespace runvela
