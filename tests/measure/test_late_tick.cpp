// SPDX-License-Identifier: GPL-3.0-or-later
// Every change of the gate in the driver's history is a point, read by the tick as it was when the
// tick fell due; the run's record keeps the driving slot's changes.
#include "motion_analysis.h"
#include "quantity_text.h"
#include "run_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace runvela {
namespace {

constexpr std::int64_t t0 = 1'000'000'000'000; // the first tick falls due one tick after this
constexpr std::uint32_t low = dsrBit;
constexpr std::uint32_t high = dsrBit | ctsBit;

std::int64_t due(int tick) {
    return t0 + std::int64_t{tick} * tickNs;
}

// Changes of CTS at these fractions of ticks after t0, alternating from low.
std::vector<LineChange> Changes(const std::vector<double>& ticks) {
    std::vector<LineChange> changes;
    std::uint32_t level = low;
    for (const double tick : ticks) {
        level = level == low ? high : low;
        changes.push_back({t0 + static_cast<std::int64_t>(tick * double(tickNs)), level});
    }
    return changes;
}

// A gate whose levels last from under one tick to several: two changes inside tick 6 and three
// inside ticks 14 to 16.
const std::vector<double> gateTicks = {2.5, 4.2, 5.9, 8.1, 9.7, 13.3, 14.6, 15.2, 20.4};

// The Time text of a change `ticks` after the first one, as the table shows a stamp difference.
std::string TimeText(double fromTicks, double toTicks) {
    const auto ns = [](double t) { return static_cast<std::int64_t>(t * double(tickNs)); };
    return FormatQuantity(static_cast<double>(ns(toTicks) - ns(fromTicks)) / 1e9, ',');
}

struct Outcome {
    std::vector<std::vector<std::string>> rows;
    RunRecord record;
    testing::FakeWindow window;
    int endedAtTick = 0;
};

// Runs up to 24 ticks on `line`; `runAt(k)` is the tick by which tick k has run (k itself when
// on time).
template <typename RunAt>
Outcome RunGate(const std::vector<LineChange>& line, const std::string& points, RunAt runAt) {
    testing::Station s;
    s.driver.attachHistory(0, low, line, t0 - 5 * tickNs);
    s.driver.nowNs = t0;
    ConnectCommand(s.slots, s.driver, s.window);
    Outcome outcome;
    s.window.texts[Control::CSpinEdit1] = points;
    RunContext context = s.context();
    StartCommand(context, t0);
    for (int tick = 1; tick <= 24 && s.run.remaining > 0; ++tick) {
        s.driver.nowNs = due(runAt(tick));
        MeasurementTick(context, due(tick));
        outcome.endedAtTick = tick;
    }
    StopCommand(context);
    for (int row = 1; row < s.window.grid.rowCount(); ++row)
        outcome.rows.push_back(s.window.row(row));
    outcome.record = s.record;
    outcome.window = s.window;
    return outcome;
}

TEST(EveryChangeIsAPoint, ALevelShorterThanATickMakesTwoPointsTimedByTheirEdges) {
    const Outcome run = RunGate(Changes(gateTicks), "8", [](int tick) { return tick; });
    // The eighth change (15.2 ticks) is read by tick 16, which ends the run by itself.
    EXPECT_EQ(run.window.panel(), "End");
    EXPECT_EQ(run.endedAtTick, 16);
    ASSERT_EQ(run.rows.size(), 8u);
    for (std::size_t k = 0; k < 8; ++k) {
        EXPECT_EQ(run.rows[k][1], TimeText(gateTicks[0], gateTicks[k])) << "Time of " << k + 1;
        EXPECT_EQ(run.rows[k][2], TimeText(k == 0 ? gateTicks[0] : gateTicks[k - 1], gateTicks[k]))
            << "Period of " << k + 1;
    }
    // One clock: Speed is Distance ÷ Period. Point 8 came 0.6 ticks after point 7.
    EXPECT_EQ(run.rows[7][4], FormatQuantity(0.1 / (0.6 * tickSeconds), ','));
    EXPECT_TRUE(run.window.warnings.empty()) << "no change was left out";
}

TEST(LateTick, AStallGivesTheTableAnOnTimeTimerWouldHaveMade) {
    const Outcome onTime = RunGate(Changes(gateTicks), "8", [](int tick) { return tick; });
    // Ticks 4 to 11 all run at once when tick 11 falls due, and 13 to 17 when 17 does.
    const Outcome late = RunGate(Changes(gateTicks), "8", [](int tick) {
        return tick >= 4 && tick <= 11 ? 11 : tick >= 13 && tick <= 17 ? 17 : tick;
    });
    EXPECT_EQ(late.rows, onTime.rows);
    EXPECT_EQ(late.record.trace, onTime.record.trace);
}

// The capture thread stamps a change as it wakes and records it after reading the line: a tick
// that runs in between reads a history that does not hold it yet. The next tick must find it.
TEST(LateRecordedChange, IsReadByTheNextTickWithItsOwnStamp) {
    testing::Station s;
    s.driver.attachHistory(0, low, Changes({1.5}), t0 - 5 * tickNs);
    s.driver.nowNs = t0;
    ConnectCommand(s.slots, s.driver, s.window);
    s.window.texts[Control::CSpinEdit1] = "3";
    RunContext context = s.context();
    StartCommand(context, t0);
    for (int tick = 1; tick <= 3; ++tick) {
        s.driver.nowNs = due(tick);
        MeasurementTick(context, due(tick));
    }
    // Stamped inside tick 3, recorded once tick 3 has read.
    s.driver.record(0, {due(3) - 1000, low});
    for (int tick = 4; tick <= 6; ++tick) {
        s.driver.nowNs = due(tick);
        MeasurementTick(context, due(tick));
    }
    EXPECT_EQ(s.run.count, 2);
    const std::int64_t first = t0 + static_cast<std::int64_t>(1.5 * double(tickNs));
    EXPECT_EQ(s.window.grid.cell(2, 2),
              FormatQuantity(static_cast<double>(due(3) - 1000 - first) / 1e9, ','));
}

// The driver says how far its history is complete: a change stamped after that is not read yet,
// even when the tick fell due after it.
TEST(LateRecordedChange, NothingPastTheDriversCompleteMarkIsTaken) {
    testing::Station s;
    s.driver.attachHistory(0, low, Changes({1.5, 2.5}), t0 - 5 * tickNs);
    ConnectCommand(s.slots, s.driver, s.window);
    s.window.texts[Control::CSpinEdit1] = "3";
    RunContext context = s.context();
    StartCommand(context, t0);
    s.driver.holdObservedAt(0, due(2));
    MeasurementTick(context, due(3));
    EXPECT_EQ(s.run.count, 1);
    s.driver.holdObservedAt(0, due(3));
    MeasurementTick(context, due(4));
    EXPECT_EQ(s.run.count, 2);
}

TEST(LateTick, EachSlotIsReadAtTheDueTime) {
    testing::Station s;
    s.driver.attachHistory(0, low, Changes(gateTicks), t0);
    ConnectCommand(s.slots, s.driver, s.window);
    s.driver.instantsRead.clear();
    s.window.texts[Control::CSpinEdit1] = "3";
    RunContext context = s.context();
    StartCommand(context, t0);
    MeasurementTick(context, due(7));
    EXPECT_EQ(
        std::vector<std::int64_t>(s.driver.instantsRead.begin(), s.driver.instantsRead.begin() + 4),
        std::vector<std::int64_t>(4, due(7)));
}

TEST(LateTick, AnInstantTheDriverNoLongerHoldsReadsTheLineNow) {
    testing::Station s;
    s.driver.attachHistory(0, low, {{t0 + 100, high}}, t0);
    s.driver.nowNs = t0 + 200;
    ConnectCommand(s.slots, s.driver, s.window);
    s.window.texts[Control::CSpinEdit1] = "3";
    RunContext context = s.context();
    StartCommand(context, t0);
    MeasurementTick(context, t0 - 1); // before the history: too old
    EXPECT_EQ(s.slots[0].ctsState, 1);
    EXPECT_EQ(s.window.colour, PanelColour::Yellow);
}

TEST(RunRecord, StartBeginsItAndTheTicksKeepTheDrivingSlotsChanges) {
    testing::Station s;
    s.driver.attachHistory(0, low, {{due(1) + 5, high}, {due(3) + 5, low}}, t0 - tickNs);
    s.driver.attachHistory(1, low, Changes(gateTicks), t0 - tickNs);
    s.driver.nowNs = t0;
    ConnectCommand(s.slots, s.driver, s.window);
    s.record.trace.changes = {{2, 3}};
    s.record.label = "old";
    s.window.texts[Control::CSpinEdit1] = "5";
    RunContext context = s.context();
    StartCommand(context, t0);
    EXPECT_TRUE(s.record.trace.changes.empty());
    EXPECT_TRUE(s.record.label.empty());
    EXPECT_EQ(s.record.trace.startNs, t0);
    EXPECT_EQ(s.record.parameters.pointsTyped, "5");
    EXPECT_EQ(s.record.parameters.points, 5);
    EXPECT_EQ(s.record.adapters.size(), 2u);

    // Slot 1 drives while it reads: its level at Start, then its changes up to each due time,
    // once each.
    for (int tick = 1; tick <= 6; ++tick) {
        s.driver.nowNs = due(tick) + tickNs / 2;
        MeasurementTick(context, due(tick));
    }
    const std::vector<LineChange> gate = Changes(gateTicks);
    std::vector<LineChange> expected{{t0, low}};
    expected.insert(expected.end(), gate.begin(), gate.begin() + 3);
    EXPECT_EQ(s.record.trace.changes, expected);
    EXPECT_EQ(s.record.trace.tickOriginNs, t0);
}

// A run with its record kept, started at t0 on the adapters the test attaches first.
struct RecordedRun {
    void start(const std::string& points = "3") {
        ConnectCommand(s.slots, s.driver, s.window);
        s.window.texts[Control::CSpinEdit1] = points;
        StartCommand(context, t0);
    }
    void ticks(int last) {
        for (int tick = 1; tick <= last && s.run.remaining > 0; ++tick)
            MeasurementTick(context, due(tick));
    }

    testing::Station s;
    RunContext context = s.context();
};

// The highest slot that reads drives the run; when it is lost, the run ends with the changes it
// gave, and none of another slot's.
TEST(RunRecord, ALostDrivingSlotEndsTheRunWithItsOwnChanges) {
    RecordedRun r;
    r.s.driver.attachHistory(0, low, {{due(2) + 5, high}, {due(4) + 5, low}}, t0 - tickNs);
    r.s.driver.attachHistory(1, low, {{due(1) + 7, high}}, t0 - tickNs);
    r.start();
    r.ticks(2);
    r.s.driver.failReads(1);
    r.ticks(5);
    EXPECT_EQ(r.s.window.panel(), "DEV1 lost");
    const std::vector<LineChange> expected = {{t0, low}, {due(1) + 7, high}};
    EXPECT_EQ(r.s.record.trace.changes, expected);
    EXPECT_EQ(r.s.record.ending, "DEV1 lost");
}

// The record begins with the line's level at Start, so its first change counts as a point only
// when CTS changed; changes of DSR alone are not kept.
TEST(RunRecord, BeginsWithTheLevelAtStartAndKeepsOnlyChangesOfCts) {
    const std::uint32_t dsrOff = 0, ctsOnly = ctsBit;
    const struct {
        const char* name;
        std::vector<LineChange> line;
        std::vector<LineChange> kept; // after the level at Start
    } cases[] = {
        {"DSR first",
         {{due(1) + 5, dsrOff}, {due(2) + 5, ctsOnly}, {due(3) + 5, high}},
         {{due(2) + 5, ctsOnly}}},
        {"CTS first",
         {{due(1) + 5, high}, {due(1) + 9, ctsOnly}, {due(3) + 5, dsrOff}},
         {{due(1) + 5, high}, {due(3) + 5, dsrOff}}},
        {"changed before Start", {{t0 - 9, high}, {due(2) + 5, ctsOnly}}, {}},
    };
    for (const auto& c : cases) {
        RecordedRun r;
        r.s.driver.attachHistory(0, low, c.line, t0 - tickNs);
        r.start();
        r.ticks(4);
        const std::vector<LineChange>& kept = r.s.record.trace.changes;
        ASSERT_EQ(kept.size(), c.kept.size() + 1) << c.name;
        EXPECT_EQ(kept[0].monotonicNs, t0) << c.name;
        EXPECT_EQ(kept[0].status, c.line.front().monotonicNs < t0 ? high : low) << c.name;
        EXPECT_EQ(std::vector<LineChange>(kept.begin() + 1, kept.end()), c.kept) << c.name;
        EXPECT_EQ(r.s.run.count, static_cast<int>(c.kept.size())) << c.name;
    }
}

// A scripted line makes its changes by being read; the first tick does not read it again.
TEST(RunRecord, AScriptedLinesLevelAtStartIsTheOneBeforeTheFirstTicksRead) {
    RecordedRun r;
    r.s.driver.attach(0, "0110");
    r.start();
    r.ticks(3);
    const std::vector<LineChange> expected = {{t0, low}, {due(1), high}, {due(3), low}};
    EXPECT_EQ(r.s.record.trace.changes, expected);
}

// Changes the driver recovered from its counters have no instant: their points are counted,
// their times and what needs them read "-", and the end of the run says why.
TEST(RecoveredChange, IsAPointWithoutATime) {
    std::vector<LineChange> line = Changes({1.5, 3.5, 3.6, 5.5, 7.5});
    line[2].recoveredAfterNs = due(3); // learnt of at 3.6 ticks, happened after tick 3
    RecordedRun r;
    r.s.driver.attachHistory(0, low, line, t0 - tickNs);
    r.start("5");
    r.ticks(10);
    EXPECT_EQ(r.s.window.panel(), "End");
    const std::string t4 = TimeText(1.5, 5.5), t5 = TimeText(1.5, 7.5);
    const std::string p5 = TimeText(5.5, 7.5);
    const std::vector<std::vector<std::string>> rows = {
        {"1", "0,0000", "0,0000", "-", "-", "-", "-", "-", "-"},
        {"2", TimeText(1.5, 3.5), TimeText(1.5, 3.5), "-", "-", "-", "-", "-", "-"},
        {"3", "-", "-", "-", "-", "-", "-", "-", "-"},
        {"4", t4, "-", "-", "-", "-", "-", "-", "-"},
        {"5", t5, p5, "-", FormatQuantity(0.1 / (2 * tickSeconds), ','), "-",
         FormatQuantity(0.02 * 0.1 / (2 * tickSeconds), ','),
         FormatQuantity(0.01 * std::pow(0.1 / (2 * tickSeconds), 2), ','), "-"},
    };
    for (int k = 1; k <= 5; ++k)
        EXPECT_EQ(r.s.window.row(k), rows[static_cast<std::size_t>(k - 1)]) << "row " << k;
    ASSERT_EQ(r.s.window.warnings.size(), 1u);
    EXPECT_EQ(r.s.window.warnings[0],
              std::vector<std::string>{"1 point was recovered from the driver's counters without "
                                       "its instant: its time reads \"-\"."});
}

// A gate that chatters: each change is a point up to the points asked for, and the run ends in
// the tick that reads the last of them.
TEST(EveryChangeIsAPoint, AChatteringGateEndsTheRunInOneTick) {
    std::vector<double> ticks;
    for (int i = 1; i <= 100; ++i)
        ticks.push_back(0.5 + i * 0.001);
    RecordedRun r;
    r.s.driver.attachHistory(0, low, Changes(ticks), t0 - tickNs);
    r.start("12");
    r.ticks(1);
    EXPECT_EQ(r.s.window.panel(), "End");
    EXPECT_EQ(r.s.run.count, 12);
    EXPECT_EQ(r.s.window.grid.cell(1, 12), TimeText(ticks[0], ticks[11]));
}

// "Points: leading edges only": a fence whose bars and gaps differ, its bar spacing as Distance.
TEST(LeadingEdges, AFenceWithUnequalBarsGivesItsTrueSpeedInTheTable) {
    // Bars 1 tick wide, 3 ticks apart, at constant speed: every edge alternates 1 and 2 ticks.
    std::vector<double> edges;
    for (int bar = 0; bar < 6; ++bar) {
        edges.push_back(1.5 + 3 * bar);
        edges.push_back(2.5 + 3 * bar);
    }
    for (const PointSelection selection :
         {PointSelection::EveryEdge, PointSelection::LeadingEdges}) {
        RecordedRun r;
        r.s.record.points = selection;
        r.s.driver.attachHistory(0, low, Changes(edges), t0 - tickNs);
        r.start("5");
        r.ticks(24);
        const std::string speed = r.s.window.grid.cell(4, 5);
        if (selection == PointSelection::LeadingEdges) {
            EXPECT_EQ(speed, FormatQuantity(0.1 / (3 * tickSeconds), ','))
                << "bar spacing / 3 ticks";
            EXPECT_EQ(r.s.window.grid.cell(3, 5), "0,0000") << "no acceleration";
        } else {
            EXPECT_NE(r.s.window.grid.cell(3, 5), "0,0000") << "unequal intervals look accelerated";
        }
        // The table is a view: switching afterwards gives the same table as measuring so.
        ChoosePoints(r.context, selection == PointSelection::EveryEdge
                                    ? PointSelection::LeadingEdges
                                    : PointSelection::EveryEdge);
        ChoosePoints(r.context, selection);
        EXPECT_EQ(r.s.window.grid.cell(4, 5), speed);
        EXPECT_EQ(r.s.window.row(0)[4], "Speed");
    }
}

} // namespace
} // namespace runvela
