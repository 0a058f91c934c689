// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated gate's beam against hand-computed edge times, with the clock in the test's hands.
#include "simulated_gate.h"

#include "zelpix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>
#include <variant>
#include <vector>

namespace {

using zelpix::GateSettings;
using zelpix::SimulatedGate;

// Bar k blocks the beam from 1 + 0.1k s to 1 + 0.1k + 0.04 s (x = 0.5 m/s * (t - 1 s)).
constexpr GateSettings constantSpeed{
    .spacing = 0.05, .width = 0.02, .speed = 0.5, .accel = 0, .delay = 1, .bars = 3, .repeat = 0};

struct Sample {
    double seconds;
    bool blocked;
};

struct MotionCase {
    const char* name;
    GateSettings settings;
    std::vector<Sample> samples; // a millisecond or so either side of each edge
};

void PrintTo(const MotionCase& c, std::ostream* out) {
    *out << c.name;
}

class GateMotion : public testing::TestWithParam<MotionCase> {};

TEST_P(GateMotion, BeamIsBlockedExactlyWhileABarIsInIt) {
    const SimulatedGate gate(GetParam().settings);
    for (const Sample& sample : GetParam().samples) {
        EXPECT_EQ(gate.blocked(sample.seconds), sample.blocked) << "at " << sample.seconds << " s";
    }
}

const MotionCase motionCases[] = {
    {"ConstantSpeed",
     constantSpeed,
     {{0.5, false},
      {0.999, false},
      {1.001, true},
      {1.039, true},
      {1.041, false},
      {1.099, false},
      {1.101, true},
      {1.139, true},
      {1.141, false},
      {1.201, true},
      {1.239, true},
      {1.241, false},
      {10, false}}},
    // x = 0.2t + 0.25t^2 reaches d at t = (-0.2 + sqrt(0.04 + d)) / 0.5:
    // 0.025 m at 0.10990 s, 0.05 m at 0.2 s, 0.075 m at 0.27823 s.
    {"Accelerating",
     {.spacing = 0.05,
      .width = 0.025,
      .speed = 0.2,
      .accel = 0.5,
      .delay = 0,
      .bars = 2,
      .repeat = 0},
     {{0.001, true},
      {0.109, true},
      {0.111, false},
      {0.199, false},
      {0.201, true},
      {0.277, true},
      {0.280, false},
      {5, false}}},
    // x = 0.2t - 0.25t^2 peaks at 0.04 m (t = 0.4 s), in the gap before the second bar; it is at
    // 0.025 m at (0.2 -+ sqrt(0.015)) / 0.5 = 0.15505 s and 0.64495 s, and back at 0 at 0.8 s.
    {"TurningBack",
     {.spacing = 0.05,
      .width = 0.025,
      .speed = 0.2,
      .accel = -0.5,
      .delay = 0,
      .bars = 3,
      .repeat = 0},
     {{0.1, true},
      {0.154, true},
      {0.156, false},
      {0.4, false},
      {0.644, false},
      {0.646, true},
      {0.799, true},
      {0.801, false},
      {100, false}}},
    {"Repeating",
     {.spacing = 0.05, .width = 0.02, .speed = 0.5, .accel = 0, .delay = 1, .bars = 3, .repeat = 2},
     {{1.001, true},
      {1.5, false},
      {2.5, false},
      {2.999, false},
      {3.001, true},
      {3.041, false},
      {5.101, true},
      {5.141, false}}},
};

INSTANTIATE_TEST_SUITE_P(SimulatedGate, GateMotion, testing::ValuesIn(motionCases),
                         [](const auto& c) { return std::string(c.param.name); });

// A poller at 64 Hz (every 0.0155 s) must see every level of a pass made with the defaults.
TEST(SimulatedGateDefaults, MakeOnePassOfSecondsWhoseLevelsAllOutlastTwoPolls) {
    const GateSettings defaults;
    ASSERT_EQ(zelpix::checkGateSettings(defaults), "");
    const SimulatedGate gate(defaults);

    constexpr double step = 1e-4;
    bool level = gate.blocked(0);
    std::vector<double> edges;
    for (double t = step; t < defaults.repeat; t += step) {
        if (gate.blocked(t) != level) {
            level = !level;
            edges.push_back(t);
        }
    }
    ASSERT_EQ(edges.size(), 2u * static_cast<unsigned>(defaults.bars));
    EXPECT_GT(edges.back() - edges.front(), 1.0);
    double shortest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 1; i < edges.size(); ++i) {
        shortest = std::min(shortest, edges[i] - edges[i - 1]);
    }
    EXPECT_GT(shortest, 2 * 0.0155);
    EXPECT_TRUE(gate.blocked(defaults.repeat + edges.front() + step)) << "no second pass";
}

// A second beam `gate2` along the track: each edge of each bar crosses it where x = gate2 + the
// edge's place on the fence, solved by hand below.
struct TwoBeamCase {
    const char* name;
    GateSettings settings;
    std::vector<SimulatedGate::Edge> edges; // {seconds, blocks, second beam}
};

void PrintTo(const TwoBeamCase& c, std::ostream* out) {
    *out << c.name;
}

class TwoBeams : public testing::TestWithParam<TwoBeamCase> {};

TEST_P(TwoBeams, EachBarEdgeCrossesEachBeamWhenTheMotionSays) {
    const SimulatedGate gate(GetParam().settings);
    const auto edges = gate.passEdges();
    const auto& expected = GetParam().edges;
    ASSERT_EQ(edges.size(), expected.size());
    for (std::size_t i = 0; i < edges.size(); ++i) {
        EXPECT_NEAR(edges[i].seconds, expected[i].seconds, 1e-7) << "edge " << i;
        EXPECT_EQ(edges[i].blocks, expected[i].blocks) << "edge " << i;
        EXPECT_EQ(edges[i].second, expected[i].second) << "edge " << i;
    }
    // Between one edge of a beam and the next, the beam is as the first left it.
    for (const bool second : {false, true}) {
        const auto beam = second ? SimulatedGate::Beam::second : SimulatedGate::Beam::first;
        double from = 0;
        bool level = false;
        for (const auto& edge : expected) {
            if (edge.second != second) {
                continue;
            }
            EXPECT_TRUE(edge.seconds == 0 || gate.blocked((from + edge.seconds) / 2, beam) == level)
                << (second ? "second" : "first") << " beam before " << edge.seconds;
            from = edge.seconds;
            level = edge.blocks;
        }
        EXPECT_FALSE(gate.blocked(from + 1, beam)) << "the fence has passed";
    }
}

const TwoBeamCase twoBeamCases[] = {
    // x = 0.2t + 0.2t² reaches x at t = (√(1 + 20x) − 1) / 2: 0.05 m at (√2 − 1)/2, 0.5 m at
    // (√11 − 1)/2, 0.55 m at (√12 − 1)/2.
    {"CartWithAFlag",
     {.width = 0.05, .speed = 0.2, .accel = 0.4, .delay = 0, .bars = 1, .repeat = 0, .gate2 = 0.5},
     {{0, true}, {0.2071068, false}, {1.1583124, true, true}, {1.2320508, false, true}}},
    // Let go at the first beam: x = 9.81t²/2 reaches x at √(2x / 9.81): 0.02 m at 0.0638551 s,
    // 0.40 m at 0.2855686 s, 0.42 m at 0.2926208 s; one second of delay first.
    {"DropOfA2cmFlag",
     {.width = 0.02, .speed = 0, .accel = 9.81, .delay = 1, .bars = 1, .repeat = 0, .gate2 = 0.4},
     {{1, true}, {1.0638551, false}, {1.2855686, true, true}, {1.2926208, false, true}}},
    // At 1 m/s the second bar leaves the first beam as the first bar enters the second.
    {"FenceInBothBeamsAtOnce",
     {.spacing = 0.5,
      .width = 0.25,
      .speed = 1,
      .accel = 0,
      .delay = 0,
      .bars = 2,
      .repeat = 0,
      .gate2 = 0.75},
     {{0, true},
      {0.25, false},
      {0.5, true},
      {0.75, false},
      {0.75, true, true},
      {1, false, true},
      {1.25, true, true},
      {1.5, false, true}}},
    // x = 0.5t − 0.25t² peaks at 0.25 m (t = 1 s), inside the flag's 4 cm past the second beam
    // at 0.2 m: x = d at t = 1 ∓ 2√(0.25 − d), so 0.04 m at 0.0834849 s and 1.9165151 s, 0.2 m at
    // 0.5527864 s and 1.4472136 s, 0.24 m at 0.8 s and 1.2 s; back at 0 at 2 s.
    {"TurningBackInTheSecondBeam",
     {.width = 0.04, .speed = 0.5, .accel = -0.5, .delay = 0, .bars = 1, .repeat = 0, .gate2 = 0.2},
     {{0, true},
      {0.0834849, false},
      {0.5527864, true, true},
      {0.8, false, true},
      {1.2, true, true},
      {1.4472136, false, true},
      {1.9165151, true},
      {2, false}}},
};

INSTANTIATE_TEST_SUITE_P(SimulatedGate, TwoBeams, testing::ValuesIn(twoBeamCases),
                         [](const auto& c) { return std::string(c.param.name); });

// The second beam is on DSR, high while blocked as CTS is; two beams changing at one instant
// change the word once. Without a second beam DSR stays on (SimulatedGateHistory).
TEST(SimulatedGateLine, CarriesTheSecondBeamOnDsr) {
    using namespace std::chrono;
    steady_clock::time_point now{hours(100)};
    const std::int64_t opened = duration_cast<nanoseconds>(now.time_since_epoch()).count();
    GateSettings settings = twoBeamCases[2].settings;
    settings.delay = 1;
    zelpix::SimulatedGateLine line(settings, [&] { return now; });
    std::uint32_t status = ZELPIX_CTS_ON;
    ASSERT_TRUE(line.readStatus(status));
    EXPECT_EQ(status, 0u) << "both beams clear before the fence comes";

    now += seconds(5);
    std::vector<ZelpixChange> changes(20);
    std::size_t count = 0;
    ASSERT_EQ(line.changesSince(opened, changes.data(), changes.size(), count), zelpix::Lookup::ok);
    constexpr std::uint32_t cts = ZELPIX_CTS_ON, dsr = ZELPIX_DSR_ON;
    const std::pair<double, std::uint32_t> expected[] = {
        {1.0, cts}, {1.25, 0}, {1.5, cts}, {1.75, dsr}, {2.0, 0}, {2.25, dsr}, {2.5, 0}};
    ASSERT_EQ(count, std::size(expected));
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_NEAR(double(changes[i].monotonicNs - opened) / 1e9, expected[i].first, 1e-9) << i;
        EXPECT_EQ(changes[i].status, expected[i].second) << i;
    }
}

TEST(GateSettingsText, EveryKeyLandsInItsOwnField) {
    const auto parsed = zelpix::parseGateSettings(
        "spacing=0.04, width=0.01,speed=0.3,accel=-0.1,delay=1.5,bars=4,repeat=0,gate2=0.3");
    ASSERT_TRUE(std::holds_alternative<GateSettings>(parsed)) << std::get<std::string>(parsed);
    const auto& settings = std::get<GateSettings>(parsed);
    EXPECT_EQ(settings.spacing, 0.04);
    EXPECT_EQ(settings.width, 0.01);
    EXPECT_EQ(settings.speed, 0.3);
    EXPECT_EQ(settings.accel, -0.1);
    EXPECT_EQ(settings.delay, 1.5);
    EXPECT_EQ(settings.bars, 4);
    EXPECT_EQ(settings.repeat, 0);
    EXPECT_EQ(settings.gate2, 0.3);
}

TEST(SimulatedGateLine, TimesTheGateFromItsOwnOpeningAndReadsDsrOn) {
    using namespace std::chrono;
    steady_clock::time_point now{hours(100)};
    const steady_clock::time_point opened = now;
    zelpix::SimulatedGateLine line(constantSpeed, [&] { return now; });

    std::uint32_t status = 0;
    now = opened + milliseconds(999);
    ASSERT_TRUE(line.readStatus(status));
    EXPECT_EQ(status, ZELPIX_DSR_ON);
    now = opened + milliseconds(1001);
    ASSERT_TRUE(line.readStatus(status));
    EXPECT_EQ(status, ZELPIX_DSR_ON | ZELPIX_CTS_ON);
}

} // namespace
