// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis_plots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using runvela::MotionAnalysis;
using runvela::PlotsOf;
using runvela::TimeSource;

// A fence passing the gate at 0.2 m/s and 0.2 m/s², a point every 0.025 m.
MotionAnalysis Fence(int points) {
    MotionAnalysis analysis(0.025);
    for (int n = 0; n < points; ++n) {
        const double x = 0.025 * n;
        // Solves x = 0.2·t + 0.2·t²/2 for t, with 0.04 = v² and 0.4 = 2a. This form of the root
        // subtracts no nearly equal numbers and gives 0 at x = 0. For n = 1, x = 0.025 gives 0.05
        // / (0.2 + √0.05) ≈ 0.118 s.
        analysis.addPoint(2 * x / (0.2 + std::sqrt(0.04 + 0.4 * x)));
    }
    return analysis;
}

TEST(AnalysisPlots, DrawStrideKeepsToTheBudgetInPowersOfTwo) {
    // The stride doubles until points / stride, in whole numbers, is at most 4000: 8001 / 2 is
    // 4000 and stays at 2, 8002 / 2 is 4001 and moves on to 4.
    const std::vector<std::pair<std::size_t, std::size_t>> cases = {
        {0, 1}, {4000, 1}, {4001, 2}, {8001, 2}, {8002, 4}, {100000, 32}};
    for (const auto& [points, stride] : cases)
        EXPECT_EQ(runvela::DrawStride(points), stride) << points;
}

TEST(AnalysisPlots, ASpeedsErrorComesFromItsTwoTimes) {
    // An error spread evenly over a width w has the standard deviation w/√12, and over ±h it has
    // h/√3: about 4.47 ms for ticks and 0.58 ms for edges.
    EXPECT_DOUBLE_EQ(runvela::PointTimeUncertainty(TimeSource::Ticks), 0.0155 / std::sqrt(12.0));
    EXPECT_DOUBLE_EQ(runvela::PointTimeUncertainty(TimeSource::Edges), 0.001 / std::sqrt(3.0));
    // v = d/Δt: a change δ in Δt changes v by v·δ/Δt; two independent times give δ = √2·σt.
    const double d = 0.1, dt = 0.2, sigma = 0.001;
    const double v = d / dt;
    // SpeedError is not given Δt, which follows from d / v = 0.1 / 0.5 = 0.2 s. The error is then
    // 0.5 · √2 · 0.001 / 0.2 ≈ 0.0035 m/s.
    EXPECT_NEAR(runvela::SpeedError(v, d, sigma), v * std::sqrt(2.0) * sigma / dt, 1e-15);
}

TEST(AnalysisPlots, TheDrawnPointsFitsAndResidualsAreTheAnalysis) {
    const MotionAnalysis a = Fence(20);
    const runvela::AnalysisPlots plots = PlotsOf(a, TimeSource::Edges);
    EXPECT_EQ(plots.stride, 1u);

    const runvela::PlotSeries& x = plots.position;
    EXPECT_EQ(x.t, a.times());
    ASSERT_EQ(x.value.size(), 20u);
    EXPECT_DOUBLE_EQ(x.value[7], a.position(7));
    EXPECT_TRUE(x.error.empty()) << "a position is a count of bars: no error bar";
    const runvela::MotionFit parabola = a.positionParabola();
    ASSERT_EQ(x.residual.size(), 20u);
    const double t7 = a.times()[7];
    // A residual is measured minus fitted, so a point above the curve has a positive one.
    EXPECT_NEAR(x.residual[7],
                x.value[7] - (parabola.initialPosition + parabola.initialSpeed * t7 +
                              parabola.acceleration * t7 * t7 / 2),
                1e-12);
    EXPECT_DOUBLE_EQ(x.fitT.front(), a.times().front());
    EXPECT_DOUBLE_EQ(x.fitT.back(), a.times().back());

    const runvela::PlotSeries& v = plots.speed;
    EXPECT_EQ(v.t, a.speedTimes());
    EXPECT_EQ(v.value, a.speeds());
    // Twenty points bound 19 intervals, each with one speed.
    ASSERT_EQ(v.error.size(), 19u);
    EXPECT_DOUBLE_EQ(v.error[4],
                     runvela::SpeedError(a.speeds()[4], 0.025,
                                         runvela::PointTimeUncertainty(TimeSource::Edges)));
    const runvela::MotionFit line = a.speedLine();
    EXPECT_NEAR(v.residual[4], a.speeds()[4] - (line.initialSpeed + line.acceleration * v.t[4]),
                1e-12);
    // A straight line needs only its two ends.
    ASSERT_EQ(v.fitValue.size(), 2u);
    // The spans hold zero and every error bar.
    EXPECT_EQ(v.low, 0);
    // The fence accelerates, so its last speed is the greatest and has the longest error bar.
    EXPECT_DOUBLE_EQ(v.high, a.speeds().back() + v.error.back());
    EXPECT_EQ(x.low, 0);
    EXPECT_DOUBLE_EQ(x.high, a.position(19));
}

TEST(AnalysisPlots, ALongRunDrawsEveryStrideThPointAndTwoPointsNoFit) {
    const MotionAnalysis a = Fence(10000);
    const runvela::AnalysisPlots plots = PlotsOf(a, TimeSource::Ticks);
    EXPECT_EQ(plots.stride, 4u);
    ASSERT_EQ(plots.position.t.size(), 2500u);
    // Drawn point 3 is measured point 3 · 4 = 12.
    EXPECT_EQ(plots.position.t[3], a.times()[12]);
    EXPECT_EQ(plots.speed.value[3], a.speeds()[12]);
    // The last drawn point is 2499 · 4 = 9996, so the axis end must come from all the times, up to
    // point 9999.
    EXPECT_EQ(plots.position.tHigh, a.times().back()) << "the time axis spans every point";

    // A parabola has three parameters and a line two; two points give two positions and one speed,
    // too few for either.
    const runvela::AnalysisPlots two = PlotsOf(Fence(2), TimeSource::Edges);
    EXPECT_TRUE(two.position.fitT.empty());
    EXPECT_TRUE(two.position.residual.empty());
    EXPECT_EQ(two.speed.value.size(), 1u);
    EXPECT_TRUE(two.speed.fitT.empty()) << "one speed draws no line";
}

} // namespace
