// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What an analysis of a run says in words, the same on screen and on paper: how many points from
// which clock, what was left out, and the two fits with their standard errors.

#include "motion_analysis.h"
#include "table_text.h"

#include <cstddef>
#include <string>
#include <vector>

namespace runvela {

// How a run is analysed: which clock times its points and which changes are points.
struct AnalysisView {
    TimeSource source = TimeSource::Edges;
    PointSelection points = PointSelection::EveryEdge;

    bool operator==(const AnalysisView&) const = default;
};

struct AnalysisText {
    // "12 points from the gate's edge times, 0,05 m apart; 1 interval of no length left out of
    // the speeds"
    std::string head;
    // Points without a time, each a line.
    std::vector<std::string> notes;
    std::string speedLine; // "Straight line through v(t):   a = … m/s²   v₀ = … m/s   R² = …"
    std::string parabolaLine; // "Parabola through x(t):   a = …"
};

// `untimed`: the points that have no time from this source.
AnalysisText DescribeAnalysis(const MotionAnalysis& analysis, TimeSource source,
                              std::size_t untimed, char decimalSeparator);

// "Copy t, x, v": each point's time and position, and the speed between it and the next at the
// middle of that interval, with every digit, so that a refit in a spreadsheet gives the window's
// result.
TextTable AnalysisColumns(const MotionAnalysis& analysis, char decimalSeparator);

// The points of a run's trace under a view that have no time: changes recovered without their
// instants, on the gate's clock.
std::size_t UntimedPoints(const std::vector<std::optional<double>>& times);

} // namespace runvela
