// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated pendulum against the large-amplitude period and the bob's speed at the bottom,
// worked out by hand, and its periods as the pendulum mode measures them from the line.
#include "simulated_pendulum.h"

#include "timing_modes.h"
#include "zelpix.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <variant>
#include <vector>

namespace {

using zelpix::PendulumSettings;
using zelpix::SimulatedPendulum;

constexpr double pi = std::numbers::pi;

double radians(double degrees) {
    return degrees * pi / 180;
}

// The periods the pendulum mode finds on the gate's changes over `passes` passes.
std::vector<double> ModePeriods(const std::vector<zelpix::SimulatedGate::Edge>& edges) {
    const std::vector<runvela::Gate> gates = {runvela::Gate{}};
    std::vector<runvela::GateEvent> events;
    for (const auto& edge : edges)
        events.push_back({edge.seconds, 0, edge.blocks});
    const runvela::ModeTable table = runvela::PendulumMode(gates, events, 0);
    std::vector<double> periods;
    for (std::size_t r = 0; r < table.rowCount(); ++r)
        periods.push_back(table.number(r, 0).value_or(std::nan("")));
    return periods;
}

struct PeriodCase {
    double length, amplitude; // m, degrees
    double period;            // s, from T = 2π√(L/g) / AGM(1, cos(θ0/2)) worked by hand
};

// 90°: T / 2π√(L/g) = 2K(1/√2)/π = 1.1803405990, the textbook value. At 10° the series
// 1 + θ0²/16 + 11θ0⁴/3072 gives 1.4212086968 s, short by its next term (6.6e-9 relative); at 45°
// it is short by 5.6e-5.
const PeriodCase periodCases[] = {
    {1.0, 5, 2.0070219145},
    {0.5, 10, 1.4212087062},
    {0.5, 45, 1.4752056748},
    {0.5, 90, 1.1803405990 * 2 * pi* std::sqrt(0.5 / 9.81)},
};

TEST(SimulatedPendulum, SwingsWithTheLargeAmplitudePeriodAsThePendulumModeMeasuresIt) {
    for (const PeriodCase& c : periodCases) {
        SCOPED_TRACE(testing::Message() << c.amplitude << "° on " << c.length << " m");
        const double amplitude = radians(c.amplitude);
        EXPECT_NEAR(SimulatedPendulum::period(c.length, 9.81, amplitude), c.period, 1e-9);
        // A quarter period, bottom to turning point, from the incomplete integral instead.
        EXPECT_NEAR(4 * SimulatedPendulum::timeOut(c.length, 9.81, amplitude, amplitude),
                    SimulatedPendulum::period(c.length, 9.81, amplitude), 1e-12);

        SimulatedPendulum pendulum(
            {.length = c.length, .amplitude = c.amplitude, .flag = 0.02, .delay = 1});
        const auto edges = pendulum.edges(41);
        ASSERT_EQ(edges.size(), 82u);
        // Let go at 1 s from the turning point: the first pass a quarter period later.
        EXPECT_NEAR((edges[0].seconds + edges[1].seconds) / 2, 1 + c.period / 4, 1e-9);
        const std::vector<double> periods = ModePeriods(edges);
        ASSERT_EQ(periods.size(), 20u);
        for (double period : periods)
            EXPECT_NEAR(period, c.period, 1e-9);
    }
    const double tenDegrees = radians(10);
    EXPECT_NEAR(2 * pi * std::sqrt(0.5 / 9.81) *
                    (1 + std::pow(tenDegrees, 2) / 16 + 11 * std::pow(tenDegrees, 4) / 3072),
                periodCases[1].period, 1e-8);
}

// The blocked time is the flag's width at about the speed at the bottom, √(2gL(1 − cos θ0)):
// 0.38605 m/s for 10° on 0.5 m, so 0.051807 s for 2 cm; the bob slows a little either side, so
// the exact time is a little longer (by (θf/θ0)²/6 = 0.22 %, θf = 0.02 rad the flag's half).
TEST(SimulatedPendulum, BlocksTheBeamForTheFlagAtTheBobsSpeedAtTheBottom) {
    SimulatedPendulum pendulum({});
    const auto edges = pendulum.edges(2);
    ASSERT_EQ(edges.size(), 4u);
    for (std::size_t i = 0; i < 4; i += 2) {
        ASSERT_TRUE(edges[i].blocks && !edges[i + 1].blocks);
        const double blocked = edges[i + 1].seconds - edges[i].seconds;
        EXPECT_GT(blocked, 0.051807);
        EXPECT_NEAR(blocked, 0.051807 * (1 + 0.0022), 0.000005);
    }
}

// With damping the amplitude falls as e^(−damping·t): the periods shorten towards the small
// swing's, each as the amplitude over it says, and the blocks lengthen until the bob no longer
// leaves the beam, which then stays blocked.
TEST(SimulatedPendulum, DampedSwingsShortenUntilTheBobRestsInTheBeam) {
    const PendulumSettings settings{.amplitude = 30, .damping = 0.05};
    SimulatedPendulum pendulum(settings);
    const auto edges = pendulum.edges(100000);
    ASSERT_TRUE(!edges.empty() && edges.size() % 2 == 1) << "ends blocked for good";
    EXPECT_TRUE(edges.back().blocks);
    // Rest comes when the amplitude reaches the flag's half, 0.02 rad: ln(30° / 0.02 rad) / 0.05
    // = 65.0 s after letting go.
    const double rest = settings.delay + std::log(radians(30) / 0.02) / 0.05;
    EXPECT_NEAR(edges.back().seconds, rest, 1.0);

    const std::vector<double> periods = ModePeriods(edges);
    ASSERT_GT(periods.size(), 20u);
    double blockedBefore = 0;
    for (std::size_t i = 0; i + 2 < edges.size(); i += 2) {
        const double blocked = edges[i + 1].seconds - edges[i].seconds;
        EXPECT_GT(blocked, blockedBefore) << "pass " << i / 2;
        blockedBefore = blocked;
    }
    for (std::size_t p = 0; p < periods.size(); ++p) {
        const double start = (edges[4 * p].seconds + edges[4 * p + 1].seconds) / 2;
        const double end = start + periods[p];
        SCOPED_TRACE(testing::Message() << "period " << p << " from " << start << " s");
        EXPECT_LT(periods[p], SimulatedPendulum::period(0.5, 9.81, pendulum.amplitudeAt(start)));
        EXPECT_GT(periods[p], SimulatedPendulum::period(0.5, 9.81, pendulum.amplitudeAt(end)));
        if (p > 0) {
            EXPECT_LT(periods[p], periods[p - 1]);
        }
    }
}

// Through the line as the driver reads it: CTS on while blocked, DSR always on; the pendulum
// mode on those changes gives the period.
TEST(SimulatedPendulum, LineCarriesTheBobOnCtsAndKeepsDsrOn) {
    using namespace std::chrono;
    steady_clock::time_point now{hours(100)};
    const std::int64_t opened = duration_cast<nanoseconds>(now.time_since_epoch()).count();
    const auto parsed = zelpix::parsePendulumSettings("length=0.5,amplitude=10,flag=0.02,delay=0");
    ASSERT_TRUE(std::holds_alternative<PendulumSettings>(parsed)) << std::get<std::string>(parsed);
    zelpix::SimulatedGateLine line(zelpix::simulatedStatus(false, false, false),
                                   zelpix::pendulumChanges(std::get<PendulumSettings>(parsed)),
                                   [&] { return now; });
    now += seconds(30); // 42 passes
    std::vector<ZelpixChange> changes(200);
    std::size_t count = 0;
    ASSERT_EQ(line.changesSince(opened, changes.data(), changes.size(), count), zelpix::Lookup::ok);
    ASSERT_EQ(count, 84u);

    std::vector<runvela::LineChange> lineChanges;
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(changes[i].status, ZELPIX_DSR_ON | (i % 2 == 0 ? ZELPIX_CTS_ON : 0u)) << i;
        lineChanges.push_back({changes[i].monotonicNs, changes[i].status});
    }
    const std::vector<runvela::Gate> gates = {runvela::Gate{}};
    const auto events = runvela::GateEvents(gates, {ZELPIX_DSR_ON}, {lineChanges});
    const runvela::ModeTable table = runvela::PendulumMode(gates, events, 0);
    const runvela::Statistics periods = runvela::ColumnStatistics(table, 0);
    EXPECT_EQ(periods.count, 20u);
    EXPECT_NEAR(periods.mean, 1.4212087062, 2e-9); // stamped to the nanosecond
}

TEST(PendulumSettingsText, EveryKeyLandsInItsOwnField) {
    const auto parsed = zelpix::parsePendulumSettings(
        "length=1.2, amplitude=25,flag=0.03,damping=0.002,g=9.80665,delay=0.5");
    ASSERT_TRUE(std::holds_alternative<PendulumSettings>(parsed)) << std::get<std::string>(parsed);
    const auto& s = std::get<PendulumSettings>(parsed);
    EXPECT_EQ(s.length, 1.2);
    EXPECT_EQ(s.amplitude, 25);
    EXPECT_EQ(s.flag, 0.03);
    EXPECT_EQ(s.damping, 0.002);
    EXPECT_EQ(s.g, 9.80665);
    EXPECT_EQ(s.delay, 0.5);
}

} // namespace
