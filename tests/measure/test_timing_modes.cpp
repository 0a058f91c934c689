// SPDX-License-Identifier: GPL-3.0-or-later
#include "timing_modes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace runvela {
namespace {

constexpr std::uint32_t cts = ctsBit, dsr = dsrBit;

LineChange At(double seconds, std::uint32_t word) {
    return {std::llround(seconds * 1e9), word};
}

// A column's numbers, NaN where a cell has none.
std::vector<double> Numbers(const ModeTable& table, std::size_t column) {
    std::vector<double> values;
    for (std::size_t r = 0; r < table.rowCount(); ++r)
        values.push_back(table.number(r, column).value_or(std::nan("")));
    return values;
}

void ExpectNumbers(const std::vector<double>& actual, const std::vector<double>& expected,
                   const char* what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(actual[i])) << what << " row " << i;
        else
            EXPECT_NEAR(actual[i], expected[i], 1e-9) << what << " row " << i;
    }
}

const double none = std::nan("");
const Gate dev0Cts{0, false, true}, dev0Dsr{0, true, true}, dev1Cts{1, false, true};

// The gate mode over hand-made changes of one adapter's word: CTS blocks at 1.0 for 0.1 s and at
// 2.0 for 0.05 s; a 5 cm flag.
TEST(TimingModes, GateModeTimesEachBlockAndGivesTheFlagsSpeed) {
    const struct {
        const char* name;
        std::vector<LineChange> changes;
        std::vector<double> blocked, speeds;
        std::size_t notes;
    } cases[] = {
        {"two blocks",
         {At(1.0, cts), At(1.1, 0), At(2.0, cts), At(2.05, 0)},
         {0.1, 0.05},
         {0.5, 1.0},
         0},
        {"DSR alone changes nothing",
         {At(1.0, cts), At(1.05, cts | dsr), At(1.1, dsr)},
         {0.1},
         {0.5},
         0},
        {"never unblocks", {At(1.0, cts), At(1.1, 0), At(2.0, cts)}, {0.1, none}, {0.5, none}, 1},
        {"a block shorter than the stamping: no speed",
         {At(1.0, cts), At(1.0, 0)},
         {0.0},
         {none},
         0},
        {"no changes", {}, {}, {}, 0},
    };
    for (const auto& c : cases) {
        const std::vector<GateEvent> events = GateEvents({dev0Cts}, {0}, {c.changes});
        const ModeTable table = GateMode({dev0Cts}, events, 0, 0.05);
        ExpectNumbers(Numbers(table, 0), c.blocked, c.name);
        ExpectNumbers(Numbers(table, 1), c.speeds, c.name);
        EXPECT_EQ(table.notes.size(), c.notes) << c.name;
    }
}

// A beam blocked while its line reads low: the same experiment wired the other way round gives
// the same events, so every mode gives the same table.
TEST(TimingModes, BlockedWhenLowInvertsEveryMode) {
    const std::vector<LineChange> high = {At(1.0, cts), At(1.1, 0),   At(2.0, cts),
                                          At(2.05, 0),  At(3.0, cts), At(3.2, 0)};
    std::vector<LineChange> low;
    for (const LineChange& c : high)
        low.push_back({c.monotonicNs, c.status ^ cts});
    Gate inverted = dev0Cts;
    inverted.blockedHigh = false;
    const auto a = GateEvents({dev0Cts}, {0}, {high});
    const auto b = GateEvents({inverted}, {cts}, {low});
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].seconds, b[i].seconds);
        EXPECT_EQ(a[i].blocked, b[i].blocked);
    }
    EXPECT_EQ(Numbers(PendulumMode({dev0Cts}, a, 0), 0),
              Numbers(PendulumMode({inverted}, b, 0), 0));
    EXPECT_EQ(Numbers(GateMode({dev0Cts}, a, 0, 0.05), 1),
              Numbers(GateMode({inverted}, b, 0, 0.05), 1));
}

// Two adapters, each in order, together in time order: DEV1's change at 2.0 comes between DEV0's.
TEST(TimingModes, ChangesOfEveryGateInTimeOrderFromTheFirst) {
    const std::vector<Gate> gates = {dev0Cts, dev0Dsr, dev1Cts};
    const auto events = GateEvents(
        gates, {0, 0}, {{At(1.0, cts), At(1.5, cts | dsr), At(3.0, dsr)}, {At(2.0, cts)}});
    const ModeTable table = ChangesMode(gates, events);
    ExpectNumbers(Numbers(table, 0), {0.0, 0.5, 1.0, 2.0}, "times");
    std::vector<std::string> names, beams;
    for (std::size_t r = 0; r < table.rowCount(); ++r) {
        names.push_back(table.text(r, 1));
        beams.push_back(table.text(r, 2));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"DEV0 CTS", "DEV0 DSR", "DEV1 CTS", "DEV0 CTS"}));
    EXPECT_EQ(beams, (std::vector<std::string>{"blocked", "blocked", "blocked", "unblocked"}));
    EXPECT_EQ(ChangesMode(gates, {}).rowCount(), 0u);
}

TEST(TimingModes, PulseFromOneGateToTheNextBlockOfAnother) {
    const std::vector<Gate> gates = {dev0Cts, dev0Dsr};
    // CTS blocks at 1.0 and 3.0, DSR at 1.5 and 2.0 (and 3.6).
    const auto events =
        GateEvents(gates, {0},
                   {{At(1.0, cts), At(1.1, 0), At(1.5, dsr), At(1.6, 0), At(2.0, dsr), At(2.1, 0),
                     At(3.0, cts), At(3.1, 0), At(3.6, dsr), At(3.7, 0)}});
    const ModeTable ab = PulseMode(gates, events, 0, 1, 0.3, 0.5);
    ExpectNumbers(Numbers(ab, 0), {0.5, 0.6}, "A to B");
    ExpectNumbers(Numbers(ab, 1), {0.6, 0.5}, "speed over 0.3 m");
    ExpectNumbers(Numbers(PulseMode(gates, events, 0, 0, std::nullopt), 0), {2.0}, "A to A");
    ExpectNumbers(Numbers(PulseMode(gates, events, 0, 0, std::nullopt), 1), {none}, "no distance");
}

// Each block of A with its own block of B: two bars through A then B pair bar with bar, and a
// block of A whose pass never reached B has a row that says so.
TEST(TimingModes, PulsePairsEachBlockOfAWithItsOwnBlockOfB) {
    const std::vector<Gate> gates = {dev0Cts, dev0Dsr};
    // Blocks of 0.05 s: A at `as`, B at `bs`.
    const auto events = [&](std::vector<double> as, std::vector<double> bs) {
        std::vector<LineChange> changes;
        for (double a : as)
            changes.insert(changes.end(), {At(a, cts), At(a + 0.05, 0)});
        for (double b : bs)
            changes.insert(changes.end(), {At(b, dsr), At(b + 0.05, 0)});
        std::sort(changes.begin(), changes.end(), [](const LineChange& x, const LineChange& y) {
            return x.monotonicNs < y.monotonicNs;
        });
        return GateEvents(gates, {0}, {changes});
    };
    const struct {
        const char* name;
        std::vector<double> as, bs;
        std::vector<double> times;
        std::vector<bool> unpaired;
        std::size_t notes;
    } cases[] = {
        {"two bars, 0.5 m apart at 0.3 m/s",
         {1.0, 1.2},
         {2.66667, 2.86667},
         {1.66667, 1.66667},
         {false, false},
         0},
        {"a pass that never reached B", {1.0, 5.0}, {6.0}, {none, 1.0}, {true, false}, 0},
        {"the last block of A still waits", {1.0, 3.0}, {1.5}, {0.5}, {false}, 1},
        {"a block of B before any of A", {2.0}, {1.0, 2.5}, {0.5}, {false}, 0},
    };
    for (const auto& c : cases) {
        const ModeTable table = PulseMode(gates, events(c.as, c.bs), 0, 1, 0.5, 2.0);
        ExpectNumbers(Numbers(table, 0), c.times, c.name);
        for (std::size_t r = 0; r < table.rowCount() && r < c.unpaired.size(); ++r)
            EXPECT_EQ(table.text(r, 2).empty(), !c.unpaired[r]) << c.name << " row " << r;
        EXPECT_EQ(table.notes.size(), c.notes) << c.name;
        const ModeTable two = TwoGatesMode(gates, events(c.as, c.bs), 0, 1, 0.02, 2.0);
        ExpectNumbers(Numbers(two, 4), c.times, c.name);
    }
    // B begins while A is still blocked: the pass goes on through the overlap, however short the
    // gap.
    const std::vector<GateEvent> overlap = {
        {1.0, 0, true}, {1.03, 1, true}, {1.05, 0, false}, {1.08, 1, false}};
    ExpectNumbers(Numbers(PulseMode(gates, overlap, 0, 1, 0.5, 0.02), 0), {0.03},
                  "overlapping blocks");
    const ModeTable lone = PulseMode(gates, events({1.0, 5.0}, {6.0}), 0, 1, std::nullopt, 2.0);
    EXPECT_EQ(lone.text(0, 2), "no block of DEV0 DSR after it in its pass");
}

// A new pass where no gate changed for longer than the gap.
TEST(TimingModes, PassesSplitAtAGapLongerThanTheSetting) {
    std::vector<GateEvent> events;
    for (double t : {1.0, 1.2, 1.4, 5.0, 5.5, 9.0})
        events.push_back({t, 0, true});
    const struct {
        double gap;
        std::vector<double> starts, ends;
    } cases[] = {
        {1.0, {1.0, 5.0, 9.0}, {1.4, 5.5, 9.0}},
        {3.5, {1.0, 5.0}, {1.4, 9.0}},
        {10.0, {1.0}, {9.0}},
    };
    for (const auto& c : cases) {
        std::vector<double> starts, ends;
        for (const Pass& p : PassesOf(events, c.gap)) {
            starts.push_back(p.start);
            ends.push_back(p.end);
        }
        EXPECT_EQ(starts, c.starts) << c.gap;
        EXPECT_EQ(ends, c.ends) << c.gap;
    }
    EXPECT_TRUE(PassesOf({}, 1.0).empty());
}

// A 2 cm flag falls through two gates: 10 ms at the first (2 m/s at 1.005 s), 5 ms at the second
// (4 m/s at 1.2025 s): g = 2 / 0.1975.
TEST(TimingModes, TwoGatesGiveTheSpeedAtEachAndTheAccelerationBetween) {
    const std::vector<Gate> gates = {dev0Cts, dev0Dsr};
    const auto events = GateEvents(
        gates, {0}, {{At(1.0, cts), At(1.01, 0), At(1.2, dsr), At(1.205, 0), At(5.0, cts)}});
    const ModeTable table = TwoGatesMode(gates, events, 0, 1, 0.02);
    ASSERT_EQ(table.rowCount(), 1u);
    ExpectNumbers({table.number(0, 0).value(), table.number(0, 1).value(),
                   table.number(0, 2).value(), table.number(0, 3).value(),
                   table.number(0, 4).value(), table.number(0, 5).value()},
                  {0.01, 2.0, 0.005, 4.0, 0.2, 2.0 / 0.1975}, "one drop");
    EXPECT_EQ(table.notes,
              (std::vector<std::string>{
                  "1 block of DEV0 CTS at the end had no block of DEV0 DSR after it yet",
                  "DEV0 CTS was still blocked at the end"}));
}

// Blocks at the bottom of each swing, their middles at 0, 0.9, 2.0, 2.9 and 4.1 s: periods of
// 2.0 and 2.1 s, end to end.
TEST(TimingModes, PendulumPeriodsFromEachBlockToTheBlockAfterNext) {
    std::vector<LineChange> changes;
    for (double middle : {10.0, 10.9, 12.0, 12.9, 14.1}) {
        changes.push_back(At(middle - 0.01, cts));
        changes.push_back(At(middle + 0.01, 0));
    }
    const auto events = GateEvents({dev0Cts}, {0}, {changes});
    const ModeTable table = PendulumMode({dev0Cts}, events, 0);
    ExpectNumbers(Numbers(table, 0), {2.0, 2.1}, "periods");
    const Statistics s = ColumnStatistics(table, 0);
    EXPECT_EQ(s.count, 2u);
    EXPECT_NEAR(s.mean, 2.05, 1e-9);
    EXPECT_NEAR(s.deviation.value(), std::sqrt(0.005), 1e-9);
    EXPECT_NEAR(s.standardError.value(), 0.05, 1e-9);
    EXPECT_FALSE(ColumnStatistics(PendulumMode({dev0Cts}, {}, 0), 0).deviation);
}

// The running statistics, a value at a time, against two passes over all the values: periods of
// 1,418 s that differ in the 7th digit, and times that grow over hours.
TEST(TimingModes, RunningStatisticsAgreeWithTwoPassesOverTheValues) {
    const std::vector<double (*)(std::size_t)> columns = {
        [](std::size_t i) { return 1.418 + 1e-7 * std::sin(static_cast<double>(i)); },
        [](std::size_t i) { return 0.01 * static_cast<double>(i); },
    };
    for (const auto value : columns) {
        RunningStatistics running;
        std::vector<double> values;
        for (std::size_t i = 0; i < 100'000; ++i) {
            values.push_back(value(i));
            running.add(values.back());
        }
        double sum = 0, squares = 0;
        for (double v : values)
            sum += v;
        const double mean = sum / static_cast<double>(values.size());
        for (double v : values)
            squares += (v - mean) * (v - mean);
        const double deviation = std::sqrt(squares / static_cast<double>(values.size() - 1));
        const Statistics s = running.statistics();
        EXPECT_EQ(s.count, values.size());
        EXPECT_NEAR(s.mean, mean, 1e-12 * std::abs(mean));
        EXPECT_NEAR(s.deviation.value(), deviation, 1e-12 * deviation);
        EXPECT_EQ(running.low(), *std::min_element(values.begin(), values.end()));
        EXPECT_EQ(running.high(), *std::max_element(values.begin(), values.end()));
    }
}

} // namespace
} // namespace runvela
