// SPDX-License-Identifier: GPL-3.0-or-later
#include "gate_trace.h"
#include "motion_analysis.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace runvela {
namespace {

using Status = MotionFit::Status;

// Times at which a body with x(t) = speed·t + accel·t²/2 reaches x = n·distance, n = 0..points−1.
std::vector<double> ExactTimes(double speed, double accel, double distance, int points) {
    std::vector<double> times;
    for (int n = 0; n < points; ++n) {
        const double x = n * distance;
        if (n == 0) {
            times.push_back(0);
            continue;
        }
        // The first root, written so it holds for accel = 0 too and in either direction.
        const double direction = speed > 0 || (speed == 0 && accel > 0) ? 1 : -1;
        times.push_back(2 * x / (speed + direction * std::sqrt(speed * speed + 2 * accel * x)));
    }
    return times;
}

struct MotionCase {
    const char* name;
    double speed, accel, distance;
    int points;
};

class ExactMotion : public ::testing::TestWithParam<MotionCase> {};

// On exact edges both fits give the motion's own acceleration and initial speed, with errors of
// nothing but rounding, and a mean speed over each interval equal to the speed at its middle.
TEST_P(ExactMotion, BothFitsGiveTheTrueAccelerationAndInitialSpeed) {
    const MotionCase& c = GetParam();
    MotionAnalysis analysis(c.distance);
    analysis.addPoints(ExactTimes(c.speed, c.accel, c.distance, c.points));

    ASSERT_EQ(analysis.speeds().size(), static_cast<std::size_t>(c.points - 1));
    for (std::size_t i = 0; i < analysis.speeds().size(); ++i)
        EXPECT_NEAR(analysis.speeds()[i], c.speed + c.accel * analysis.speedTimes()[i], 1e-9) << i;

    const double scale = std::abs(c.speed) + std::abs(c.accel);
    for (const MotionFit& fit : {analysis.speedLine(), analysis.positionParabola()}) {
        ASSERT_EQ(fit.status, Status::Fitted);
        EXPECT_NEAR(fit.acceleration, c.accel, 1e-7 * scale);
        EXPECT_NEAR(fit.initialSpeed, c.speed, 1e-7 * scale);
        ASSERT_TRUE(fit.accelerationError && fit.initialSpeedError);
        // The residuals are the rounding of the times and speeds alone.
        EXPECT_LT(*fit.accelerationError, 1e-10 * scale);
        EXPECT_LT(*fit.initialSpeedError, 1e-10 * scale);
    }
    // A constant speed leaves nothing for the line to explain.
    if (c.accel == 0)
        EXPECT_FALSE(analysis.speedLine().rSquared);
    else
        EXPECT_NEAR(analysis.speedLine().rSquared.value_or(0), 1.0, 1e-9);
    EXPECT_NEAR(analysis.positionParabola().rSquared.value_or(0), 1.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Motions, ExactMotion,
                         ::testing::Values(MotionCase{"constant_speed", 0.25, 0, 0.025, 20},
                                           MotionCase{"the_simulated_gate", 0.2, 0.2, 0.025, 20},
                                           MotionCase{"falling_fence", 0, 9.81, 0.025, 20},
                                           MotionCase{"deceleration", 0.5, -0.3, 0.025, 12},
                                           MotionCase{"negative_distance", -0.2, -0.2, -0.025, 20},
                                           // Long runs: the sums must stay well conditioned.
                                           MotionCase{"hundred_thousand_points", 0.1, 0.0005, 0.005,
                                                      100000}),
                         [](const auto& motion) { return std::string(motion.param.name); });

// The gate sees no direction: a fence that slows, stops between two edges and comes back is
// seen as speeds that fall and rise again. Every interval but the one of the turn still gives the
// true speed's size at its middle; the straight line then describes the run badly, and says so.
TEST(MotionAnalysis, DecelerationThroughZeroSpeedShowsTheSpeedsSize) {
    const double speed = 0.3, accel = -0.5, distance = 0.025;
    const double turn = speed / -accel; // 0.6 s, at x = 0.09 m: between edges 3 and 4
    std::vector<double> times = ExactTimes(speed, accel, distance, 4);
    for (int n = 3; n >= 0; --n) // the same edges on the way back, the later root
        times.push_back(2 * turn - times[static_cast<std::size_t>(n)]);

    MotionAnalysis analysis(distance);
    analysis.addPoints(times);
    ASSERT_EQ(analysis.speeds().size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
        if (i == 3)
            continue; // the turn: the fence went 2·(0.09 − 0.075) m, not 0.025 m
        EXPECT_NEAR(analysis.speeds()[i], std::abs(speed + accel * analysis.speedTimes()[i]), 1e-12)
            << i;
    }
    const MotionFit line = analysis.speedLine();
    ASSERT_EQ(line.status, Status::Fitted);
    EXPECT_TRUE(std::isfinite(line.acceleration) && std::isfinite(line.initialSpeed));
    EXPECT_LT(line.rSquared.value_or(1), 0.5);
}

TEST(MotionAnalysis, TwoEdgesGiveOneSpeedAndNoFit) {
    MotionAnalysis analysis(0.025);
    analysis.addPoints({0.0, 0.125});
    ASSERT_EQ(analysis.speeds().size(), 1u);
    EXPECT_DOUBLE_EQ(analysis.speeds()[0], 0.2);
    EXPECT_DOUBLE_EQ(analysis.speedTimes()[0], 0.0625);
    EXPECT_EQ(analysis.speedLine().status, Status::TooFewPoints);
    EXPECT_EQ(analysis.positionParabola().status, Status::TooFewPoints);
}

TEST(MotionAnalysis, AsManyPointsAsParametersFitExactlyWithoutErrors) {
    MotionAnalysis analysis(0.025);
    analysis.addPoints(ExactTimes(0.2, 0.2, 0.025, 3));
    for (const MotionFit& fit : {analysis.speedLine(), analysis.positionParabola()}) {
        EXPECT_EQ(fit.status, Status::Exact);
        EXPECT_NEAR(fit.acceleration, 0.2, 1e-9);
        EXPECT_NEAR(fit.initialSpeed, 0.2, 1e-9);
        EXPECT_FALSE(fit.accelerationError);
        EXPECT_FALSE(fit.initialSpeedError);
    }
}

TEST(MotionAnalysis, AnIntervalOfNoLengthIsLeftOutOfTheSpeeds) {
    MotionAnalysis analysis(0.1);
    analysis.addPoints({0.0, 0.5, 0.5, 1.0, 1.5});
    EXPECT_EQ(analysis.zeroIntervals(), 1u);
    EXPECT_EQ(analysis.speeds(), (std::vector<double>{0.2, 0.2, 0.2}));
    EXPECT_EQ(analysis.speedTimes(), (std::vector<double>{0.25, 0.75, 1.25}));
    EXPECT_EQ(analysis.speedLine().status, Status::Fitted);
    EXPECT_NEAR(analysis.speedLine().acceleration, 0.0, 1e-12);
}

TEST(MotionAnalysis, EqualTimesGiveNoFitAndNothingInfinite) {
    MotionAnalysis analysis(0.1);
    analysis.addPoints({2.0, 2.0, 2.0, 2.0});
    EXPECT_TRUE(analysis.speeds().empty());
    EXPECT_EQ(analysis.zeroIntervals(), 3u);
    EXPECT_EQ(analysis.speedLine().status, Status::TooFewPoints);
    const MotionFit parabola = analysis.positionParabola();
    EXPECT_EQ(parabola.status, Status::NoSpread);
    EXPECT_EQ(parabola.acceleration, 0.0);
    EXPECT_FALSE(parabola.accelerationError);

    // Two distinct times cannot fix a parabola either.
    MotionAnalysis twoTimes(0.1);
    twoTimes.addPoints({0.0, 0.0, 1.0, 1.0});
    EXPECT_EQ(twoTimes.positionParabola().status, Status::NoSpread);
    EXPECT_EQ(twoTimes.speedLine().status, Status::TooFewPoints);
}

TEST(MotionAnalysis, ClearForgetsThePointsAndKeepsTheDistance) {
    MotionAnalysis analysis(0.1);
    analysis.addPoints({0.0, 0.5, 1.0, 1.5});
    analysis.clear();
    EXPECT_TRUE(analysis.times().empty());
    EXPECT_EQ(analysis.speedLine().status, Status::TooFewPoints);
    analysis.addPoints({0.0, 1.0, 2.0});
    EXPECT_DOUBLE_EQ(analysis.distance(), 0.1);
    EXPECT_DOUBLE_EQ(analysis.speeds()[1], 0.1);
}

// Standard errors and R² on scattered points, against the textbook formulas worked by hand.
TEST(PolynomialFit, StandardErrorsOfALine) {
    PolynomialFit fit(1);
    const double t[] = {1, 2, 3, 4}, y[] = {1, 3, 2, 5};
    for (int i = 0; i < 4; ++i)
        fit.add(t[i], y[i]);
    fit.solve();
    ASSERT_EQ(fit.status(), PolynomialFit::Status::Fitted);
    EXPECT_NEAR(fit.derivative(1, 0), 1.1, 1e-12);
    EXPECT_NEAR(fit.derivative(0, 0), 0.0, 1e-12);
    EXPECT_NEAR(fit.derivativeError(1, 0).value_or(0), std::sqrt(1.35 / 5), 1e-12);
    EXPECT_NEAR(fit.derivativeError(0, 0).value_or(0), std::sqrt(2.025), 1e-12);
    EXPECT_NEAR(fit.rSquared().value_or(0), 1 - 2.7 / 8.75, 1e-12);
}

TEST(PolynomialFit, StandardErrorsOfAParabola) {
    PolynomialFit fit(2);
    const double t[] = {0, 1, 2, 3, 4}, y[] = {0, 1, 5, 8, 17};
    for (int i = 0; i < 5; ++i)
        fit.add(t[i], y[i]);
    fit.solve();
    ASSERT_EQ(fit.status(), PolynomialFit::Status::Fitted);
    // y = 1/7 − 13/70·t + 15/14·t², solved exactly with fractions.
    EXPECT_NEAR(fit.derivative(0, 0), 1.0 / 7, 1e-12);
    EXPECT_NEAR(fit.derivative(1, 0), -13.0 / 70, 1e-12);
    EXPECT_NEAR(fit.derivative(2, 0), 15.0 / 7, 1e-12);
    EXPECT_NEAR(fit.derivativeError(0, 0).value_or(0), 1.0789261479142402, 1e-12);
    EXPECT_NEAR(fit.derivativeError(1, 0).value_or(0), 1.2780725283625738, 1e-12);
    EXPECT_NEAR(fit.derivativeError(2, 0).value_or(0), 2 * 0.306394436993246, 1e-12);
    EXPECT_NEAR(fit.rSquared().value_or(0), 0.9859284184765984, 1e-12);
    // The speed at t = 2 and its error come from the same covariance.
    EXPECT_NEAR(fit.derivative(1, 2), -13.0 / 70 + 2 * 2 * 15.0 / 14, 1e-12);
}

// A long, clean run: a line or a parabola with a scatter of ±noise in the Thue-Morse pattern,
// whose blocks of eight are orthogonal to every polynomial up to degree 2 at equal steps. The fit
// recovers the polynomial exactly, so each residual is ±noise and the standard errors follow from
// the textbook formulas. Σy² − b·Xᵀy would lose them: Σy² is over 10¹⁸ times the residuals' sum.
TEST(PolynomialFit, StandardErrorsOfALongCleanRunAreTheScattersNotRounding) {
    constexpr unsigned n = 100000; // a multiple of eight
    const double nd = n;
    constexpr double step = 0.001, noise = 1e-8;
    const struct {
        int degree;
        double c0, c1, c2; // y = c0 + c1·t + c2·t²
    } cases[] = {{1, 0.5, 0.2, 0}, {2, 0.0, 0.5, 0.1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degree);
        PolynomialFit fit(c.degree);
        for (unsigned i = 0; i < n; ++i) {
            const double t = i * step;
            const double sign = std::popcount(i % 8) % 2 == 0 ? 1 : -1;
            fit.add(t, c.c0 + c.c1 * t + c.c2 * t * t + sign * noise);
        }
        fit.solve();
        ASSERT_EQ(fit.status(), PolynomialFit::Status::Fitted);
        const double terms = c.degree + 1;
        const double sigma = noise * std::sqrt(nd / (nd - terms));
        const double spreadT = step * step * nd * (nd * nd - 1) / 12; // Σ(t − t̄)²
        EXPECT_NEAR(fit.derivative(1, 0), c.c1, 1e-9);
        if (c.degree == 1) {
            // The slope's standard error: σ / √Σ(t − t̄)².
            EXPECT_NEAR(fit.derivativeError(1, 0).value_or(0), sigma / std::sqrt(spreadT),
                        1e-3 * sigma / std::sqrt(spreadT));
        } else {
            // The second derivative's: twice that of the t² coefficient, which for equal steps is
            // σ·√(180 / (n·(n²−1)·(n²−4))) / step².
            const double expected =
                2 * sigma * std::sqrt(180 / (nd * (nd * nd - 1) * (nd * nd - 4))) / (step * step);
            EXPECT_NEAR(fit.derivativeError(2, 0).value_or(0), expected, 1e-3 * expected);
        }
    }
}

LineChange Change(std::int64_t ns, std::uint32_t status) {
    return {ns, status};
}

using Times = std::vector<std::optional<double>>;

TEST(PointTimes, EachChangeOfCtsIsAPointTimedFromTheFirst) {
    RunTrace trace;
    trace.startNs = 1'000'000'000;
    trace.changes = {
        Change(1'000'000'000, 0x20), // the level at Start: low
        Change(1'200'000'000, 0x30), // point 1
        Change(1'250'000'000, 0x10), // DSR alone: no point
        Change(1'300'000'000, 0x00), // point 2
        Change(1'300'000'001, 0x00), // the same word again: no point
        Change(1'412'500'000, 0x10), // point 3
    };
    EXPECT_EQ(PointTimes(trace, TimeSource::Edges), (Times{0.0, 0.1, 0.2125}));
    // A run kept with the table's tick times of its points has those.
    trace.pointTimes = {0.0, 0.093, 0.217};
    EXPECT_EQ(PointTimes(trace, TimeSource::Ticks), (Times{0.0, 0.093, 0.217}));
    // A run that knows when its ticks fell due: each point at the first tick due at or after it.
    trace.tickOriginNs = 1'000'000'000 - 5'000'000;
    // Ticks due 5 ms before Start and every 15,5 ms: at 217, 310 and 418,5 ms from the origin.
    const Times ticks = PointTimes(trace, TimeSource::Ticks);
    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_NEAR(*ticks[1], 0.093, 1e-12);
    EXPECT_NEAR(*ticks[2], 0.2015, 1e-12);
    EXPECT_EQ(PointTimes(trace, TimeSource::Ticks, PointSelection::LeadingEdges),
              (Times{0.0, ticks[2]}));
}

// A live run hands over its changes as they come; reading them in pieces gives the same points.
TEST(PointTimes, ReadingInPiecesGivesTheSamePoints) {
    RunTrace trace;
    trace.startNs = 0;
    trace.changes.push_back(Change(0, 0));
    for (int i = 0; i < 40; ++i)
        trace.changes.push_back(Change(1'000'000 * (i + 1) + i * i * 1000,
                                       (i % 2 ? 0u : 0x10u) | (i % 3 ? 0x20u : 0u)));
    PointTimeReader reader(TimeSource::Edges, PointSelection::EveryEdge);
    Times live;
    RunTrace growing;
    for (const LineChange& change : trace.changes) {
        growing.changes.push_back(change);
        if (growing.changes.size() % 3 == 0)
            reader.read(growing, live);
    }
    reader.read(growing, live);
    EXPECT_EQ(live, PointTimes(trace, TimeSource::Edges));
    EXPECT_EQ(live.size(), 40u);
}

// A fence of 1 cm bars 5 cm apart, accelerating at 0.2 m/s² from 0.2 m/s: its edges are not
// evenly spaced, but the leading edges are, 5 cm apart, and give the true acceleration.
TEST(PointTimes, LeadingEdgesOfAFenceWithUnequalBarsAndGapsGiveTheTrueAcceleration) {
    const double v0 = 0.2, a = 0.2, spacing = 0.05, width = 0.01;
    const auto timeAt = [&](double x) { return (std::sqrt(v0 * v0 + 2 * a * x) - v0) / a; };
    std::vector<double> edges;
    for (int bar = 0; bar < 10; ++bar) {
        edges.push_back(timeAt(bar * spacing));
        edges.push_back(timeAt(bar * spacing + width));
    }
    const RunTrace trace = testing::GateTrace(edges, {});
    MotionAnalysis leading(spacing);
    leading.addPoints(PointTimes(trace, TimeSource::Edges, PointSelection::LeadingEdges));
    ASSERT_EQ(leading.times().size(), 10u);
    EXPECT_NEAR(leading.speedLine().acceleration, a, 1e-9);
    EXPECT_NEAR(leading.positionParabola().acceleration, a, 1e-9);
}

// A point without a time keeps its place: the positions after it stay n·distance, and no speed is
// made over an interval that needs it.
TEST(MotionAnalysis, APointWithoutATimeCountsItsDistanceAndJoinsNoInterval) {
    MotionAnalysis analysis(0.1);
    analysis.addPoints(Times{0.0, 0.1, std::nullopt, 0.3, 0.4});
    EXPECT_EQ(analysis.times(), (std::vector<double>{0.0, 0.1, 0.3, 0.4}));
    EXPECT_DOUBLE_EQ(analysis.position(2), 0.3);
    EXPECT_EQ(analysis.speeds().size(), 2u) << "0 to 0.1 and 0.3 to 0.4 only";
}

struct ErrorTextCase {
    double value;
    std::optional<double> error;
    char separator;
    const char* text;
};

TEST(FormatWithError, RoundsTheValueWhereTheErrorEnds) {
    const ErrorTextCase cases[] = {
        {0.20031, 0.00041, ',', "0,2003 ± 0,0004"},
        {9.81234, 0.0123, '.', "9.812 ± 0.012"},    // an error beginning with 1: two digits
        {9.81234, 0.0289, ',', "9,812 ± 0,029"},    // with 2: two digits
        {9.81234, 0.96, ',', "9,8 ± 1,0"},          // rounds up to 1,0: two digits
        {1234.5, 56, ',', "1230 ± 60"},             // tens
        {-0.00004, 0.0003, ',', "0,0000 ± 0,0003"}, // no sign on a zero
        {-0.25, 0.05, ',', "-0,25 ± 0,05"},
        {0.2, std::nullopt, ',', "0,200000"}, // no error known: six digits
        {0.2, 0.0, '.', "0.200000 ± 0"},      // an exact fit
        {123456.0, std::nullopt, '.', "123456"},
    };
    for (const ErrorTextCase& c : cases)
        EXPECT_EQ(FormatWithError(c.value, c.error, c.separator), c.text) << c.text;
}

} // namespace
} // namespace runvela
