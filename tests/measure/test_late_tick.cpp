// SPDX-License-Identifier: GPL-3.0-or-later
// A tick reads the line as it was when it fell due, and the run keeps the driving slot's changes.
#include "motion_analysis.h"
#include "run_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace runvela {
namespace {

constexpr std::int64_t tickNs = 15'500'000;
constexpr std::int64_t t0 = 1'000'000'000'000; // the first tick falls due one tick after this
constexpr std::uint32_t low = dsrBit;
constexpr std::uint32_t high = dsrBit | ctsBit;

std::int64_t due(int tick) {
    return t0 + std::int64_t{tick} * tickNs;
}

// A gate whose levels last from under one tick to several: changes inside ticks 3, 5, 6 (a level
// shorter than a tick that still spans a due time), 9, 10, 14, 15, 16, 21.
std::vector<LineChange> gateChanges() {
    const double at[] = {2.5, 4.2, 5.9, 8.1, 9.7, 13.3, 14.6, 15.2, 20.4};
    std::vector<LineChange> changes;
    std::uint32_t level = low;
    for (const double tick : at) {
        level = level == low ? high : low;
        changes.push_back({t0 + static_cast<std::int64_t>(tick * double(tickNs)), level});
    }
    return changes;
}

struct Outcome {
    std::vector<std::string> times, periods, speeds;
    RunTrace trace;
    testing::FakeWindow window;
};

// Runs 24 ticks; `runAt(k)` is the tick by which tick k has run (k itself when on time).
template <typename RunAt> Outcome RunGate(RunAt runAt) {
    testing::Station s;
    s.driver.attachHistory(0, low, gateChanges(), t0 - 5 * tickNs);
    s.driver.nowNs = t0;
    ConnectCommand(s.slots, s.driver, s.window);
    Outcome outcome;
    s.window.texts[Control::CSpinEdit1] = "8";
    RunContext context = s.context();
    context.trace = &outcome.trace;
    StartCommand(context, t0);
    for (int tick = 1; tick <= 24; ++tick) {
        s.driver.nowNs = due(runAt(tick));
        MeasurementTick(context, due(tick));
    }
    StopCommand(context);
    for (int row = 1; row <= 8; ++row) {
        outcome.times.push_back(s.window.grid.cell(1, row));
        outcome.periods.push_back(s.window.grid.cell(2, row));
        outcome.speeds.push_back(s.window.grid.cell(4, row));
    }
    outcome.window = s.window;
    return outcome;
}

TEST(LateTick, AStallGivesTheTableAnOnTimeTimerWouldHaveMade) {
    const Outcome onTime = RunGate([](int tick) { return tick; });
    // Ticks 4 to 11 all run at once when tick 11 falls due, and 13 to 17 when 17 does.
    const Outcome late = RunGate([](int tick) {
        return tick >= 4 && tick <= 11 ? 11 : tick >= 13 && tick <= 17 ? 17 : tick;
    });
    EXPECT_EQ(late.times, onTime.times);
    EXPECT_EQ(late.periods, onTime.periods);
    // Points at ticks 3, 5, 9, 14, 16 and 21: the high level of tick 6 only sets its flag again.
    EXPECT_EQ(onTime.times, (std::vector<std::string>{"0,0000", "0,0310", "0,0930", "0,1705",
                                                      "0,2015", "0,2790", "", ""}));
    EXPECT_EQ(late.trace.changes.size(), onTime.trace.changes.size());
    EXPECT_EQ(late.trace.pointTimes, onTime.trace.pointTimes);
}

// The changes at 5.9, 9.7 and 14.6 ticks make no point: the first two bring a level the tick
// after a point sees alone, the third one that lasts under a tick past the point before.
TEST(MissedChanges, AreCountedAtOnceReportedAtTheEndAndTheSpeedsSpanThem) {
    const Outcome run = RunGate([](int tick) { return tick; });
    EXPECT_EQ(run.trace.missedChanges, 3);
    const std::string notice = "3 changes of the gate were too short for the 0,0155 s tick and "
                               "are not in the table; \"Analyse run…\" uses every one.";
    EXPECT_EQ(run.window.toolTips.at(Control::Panel2), notice);
    ASSERT_EQ(run.window.warnings.size(), 1u);
    EXPECT_EQ(run.window.warnings[0], std::vector<std::string>{notice});
    // Point 3 (edge 8.1) over the changes at 5.9 and 8.1 since point 2 (edge 4.2): two
    // distances of 0,1 m in 3.9 ticks; point 6 (edge 20.4) one distance after 15.2.
    EXPECT_EQ(run.speeds[2], "3,3085");
    EXPECT_EQ(run.speeds[5], "1,2407");
    // The analysis of the edges has every change.
    EXPECT_EQ(PointTimes(run.trace, TimeSource::Edges).size(), 9u);
}

TEST(MissedChanges, OneChangeIsSaidInTheSingular) {
    EXPECT_EQ(MissedChangesText(1, '.'),
              "1 change of the gate was too short for the 0.0155 s tick and is not in the "
              "table; \"Analyse run…\" uses every one.");
}

TEST(LateTick, EachSlotIsReadAtTheDueTime) {
    testing::Station s;
    s.driver.attachHistory(0, low, gateChanges(), t0);
    ConnectCommand(s.slots, s.driver, s.window);
    s.driver.instantsRead.clear();
    RunContext context = s.context();
    MeasurementTick(context, due(7));
    EXPECT_EQ(s.driver.instantsRead, std::vector<std::int64_t>(4, due(7)));
}

TEST(LateTick, AnInstantTheDriverNoLongerHoldsReadsTheLineNow) {
    testing::Station s;
    s.driver.attachHistory(0, low, {{t0 + 100, high}}, t0);
    s.driver.nowNs = t0 + 200;
    ConnectCommand(s.slots, s.driver, s.window);
    s.window.texts[Control::CSpinEdit1] = "3";
    RunContext context = s.context();
    StartCommand(context);
    RunTrace trace;
    context.trace = &trace;
    StartCommand(context, t0);
    MeasurementTick(context, t0 + 150); // on time: the instant is read
    EXPECT_EQ(trace.ticksReadNow, 0);
    MeasurementTick(context, t0 - 1); // before the history: too old
    EXPECT_EQ(s.slots[0].ctsState, 1);
    EXPECT_EQ(s.run.seenHigh, 1);
    EXPECT_EQ(trace.ticksReadNow, 1) << "the run's trace says a tick read the line now";
}

TEST(RunTrace, StartResetsItAndTheTicksKeepTheDrivingSlotsChangesAndPointTimes) {
    testing::Station s;
    s.driver.attachHistory(0, low, {{due(1) + 5, high}, {due(3) + 5, low}}, t0 - tickNs);
    s.driver.attachHistory(1, low, gateChanges(), t0 - tickNs);
    s.driver.nowNs = t0;
    ConnectCommand(s.slots, s.driver, s.window);
    RunTrace trace;
    trace.startNs = 1;
    trace.changes = {{2, 3}};
    trace.pointTimes = {4.0};
    s.window.texts[Control::CSpinEdit1] = "3";
    RunContext context = s.context();
    context.trace = &trace;
    StartCommand(context, t0);
    EXPECT_TRUE(trace.changes.empty());
    EXPECT_TRUE(trace.pointTimes.empty());
    EXPECT_EQ(trace.startNs, t0);

    // Slot 1 drives while it reads: its level at Start, then its changes up to each due time,
    // once each.
    for (int tick = 1; tick <= 6; ++tick) {
        s.driver.nowNs = due(tick) + tickNs / 2;
        MeasurementTick(context, due(tick));
    }
    const std::vector<LineChange> gate = gateChanges();
    std::vector<LineChange> expected{{t0, low}};
    expected.insert(expected.end(), gate.begin(), gate.begin() + 3);
    ASSERT_EQ(trace.changes.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(trace.changes[i].monotonicNs, expected[i].monotonicNs);
        EXPECT_EQ(trace.changes[i].status, expected[i].status);
    }
    EXPECT_EQ(trace.pointTimes, (std::vector<double>{0.0, 2 * tickSeconds}));
    EXPECT_EQ(s.window.grid.cell(1, 2), "0,0310");
}

// A three-point run started at t0 with its trace kept, on the adapters the test attaches first.
struct TracedRun {
    void start() {
        ConnectCommand(s.slots, s.driver, s.window);
        s.window.texts[Control::CSpinEdit1] = "3";
        context.trace = &trace;
        StartCommand(context, t0);
    }
    void ticks(int last) {
        for (int tick = 1; tick <= last; ++tick)
            MeasurementTick(context, due(tick));
    }

    testing::Station s;
    RunTrace trace;
    RunContext context = s.context();
};

TEST(RunTrace, WhenTheLastSlotFailsTheSlotBeforeItDrivesAndGivesItsChanges) {
    TracedRun r;
    r.s.driver.attachHistory(0, low, {{due(2) + 5, high}, {due(4) + 5, low}}, t0 - tickNs);
    r.s.driver.attachHistory(1, low, {{due(1) + 7, high}}, t0 - tickNs);
    r.start();
    r.s.driver.failReads(1);
    r.ticks(5);
    ASSERT_EQ(r.trace.changes.size(), 3u);
    EXPECT_EQ(r.trace.changes[0].monotonicNs, t0);
    EXPECT_EQ(r.trace.changes[0].status, low);
    EXPECT_EQ(r.trace.changes[1].monotonicNs, due(2) + 5);
    EXPECT_EQ(r.trace.changes[2].status, low);
}

// The trace begins with the line's level at Start, so its first change counts as a point only
// when CTS changed; changes of DSR alone are not kept.
TEST(RunTrace, BeginsWithTheLevelAtStartAndKeepsOnlyChangesOfCts) {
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
        TracedRun r;
        r.s.driver.attachHistory(0, low, c.line, t0 - tickNs);
        r.start();
        r.ticks(4);
        const std::vector<LineChange>& kept = r.trace.changes;
        ASSERT_EQ(kept.size(), c.kept.size() + 1) << c.name;
        EXPECT_EQ(kept[0].monotonicNs, t0) << c.name;
        EXPECT_EQ(kept[0].status, c.line.front().monotonicNs < t0 ? high : low) << c.name;
        for (std::size_t i = 0; i < c.kept.size(); ++i) {
            EXPECT_EQ(kept[i + 1].monotonicNs, c.kept[i].monotonicNs) << c.name << i;
            EXPECT_EQ(kept[i + 1].status, c.kept[i].status) << c.name << i;
        }
        EXPECT_EQ(PointTimes(r.trace, TimeSource::Edges).size(), c.kept.size()) << c.name;
    }
}

// A scripted line makes its changes by being read; the first tick does not read it again.
TEST(RunTrace, AScriptedLinesLevelAtStartIsTheOneBeforeTheFirstTicksRead) {
    TracedRun r;
    r.s.driver.attach(0, "0110");
    r.start();
    r.ticks(3);
    const std::vector<LineChange>& kept = r.trace.changes;
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].status, low);
    EXPECT_EQ(kept[1].status, high);
    EXPECT_EQ(kept[2].status, low);
    // One level a tick, none taken by the trace: high at tick 1, low at tick 3.
    EXPECT_EQ(kept[1].monotonicNs, due(1));
    EXPECT_EQ(kept[2].monotonicNs, due(3));
}

// A gate that chatters cannot make the trace outgrow its table: it stops at four changes a point
// and says it was cut.
TEST(RunTrace, KeepsAtMostFourChangesAPointAndSaysWhenItStopped) {
    std::vector<LineChange> chatter;
    std::uint32_t level = low;
    for (int i = 1; i <= 100; ++i) {
        level = level == low ? high : low;
        chatter.push_back({t0 + i * 1000, level});
    }
    TracedRun r;
    r.s.driver.attachHistory(0, low, chatter, t0 - tickNs);
    r.start();
    EXPECT_FALSE(r.trace.changesCut);
    r.ticks(1);
    EXPECT_EQ(r.trace.changes.size(), 4u * 3 + 1);
    EXPECT_TRUE(r.trace.changesCut);
    EXPECT_EQ(r.trace.changes.back().monotonicNs, chatter[11].monotonicNs);
}

} // namespace
} // namespace runvela
