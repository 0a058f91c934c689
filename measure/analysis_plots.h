// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the two plots of an analysis show, in numbers: the points drawn (every point up to a few
// thousand, then every 2nd, 4th, …), each speed's error bar, the fitted curve, and each drawn
// point's residual from its fit. The analysis window and the printed page draw the same.

#include "motion_analysis.h"

#include <cstddef>
#include <vector>

namespace runvela {

// The most points a plot draws before it thins them.
inline constexpr std::size_t plotPointBudget = 4000;

// Every how many points a plot draws one: a power of two (so the drawn points stay put as a live
// run grows) that keeps them within the budget.
std::size_t DrawStride(std::size_t points, std::size_t budget = plotPointBudget);

// The standard uncertainty of one point time, s. Tick times are rounded up to the next 0.0155 s
// tick: an error spread evenly over one tick, tick/√12. Edge times carry the converter's stamping
// spread of about ±1 ms (evenly spread: 1 ms/√3).
double PointTimeUncertainty(TimeSource source);

// The standard error of the mean speed d/Δt over one interval from the errors of its two end times
// (independent): v·√2·σt/Δt = v²·√2·σt/d.
double SpeedError(double speed, double distance, double timeUncertainty);

struct PlotSeries {
    std::vector<double> t, value;       // the drawn points
    std::vector<double> error;          // each drawn value's standard error; empty when it has none
    std::vector<double> residual;       // value − fit at each drawn point; empty without a fit
    std::vector<double> fitT, fitValue; // the fitted curve, empty without a fit
    double tLow = 0, tHigh = 1;         // the span of the times
    double low = 0, high = 1;           // the span of the values (with zero, and error bars)
    double residualSpan = 0;            // the residuals' axis reaches at least this each way
};

struct AnalysisPlots {
    PlotSeries position, speed;
    std::size_t stride = 1; // one point in `stride` drawn
};

// The plots of an analysis whose times come from `source`.
AnalysisPlots PlotsOf(const MotionAnalysis& analysis, TimeSource source,
                      std::size_t budget = plotPointBudget);

} // namespace runvela
