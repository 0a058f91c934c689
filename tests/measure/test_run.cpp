// SPDX-License-Identifier: GPL-3.0-or-later
#include "run_fixture.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace runvela {
namespace {

using Row = std::vector<std::string>;
using testing::RunFixture;

// GoogleTest wants one fixture class per suite, so the TEST_F cases need suite names other than
// the StartCommand and StopCommand used with plain TEST.
class StartCommandTest : public RunFixture {};
class RunTest : public RunFixture {};

TEST(StartCommand, TooFewPointsAsksForThreeAndChangesNothingElse) {
    for (const char* points : {"0", "2", "-5", "2,5"}) {
        // A new station for each text, so that the corrected field and the panel of one case
        // cannot make the next one pass.
        testing::Station s;
        s.connect("0");
        s.start(points);
        EXPECT_EQ(s.window.panel(), "Points > 2") << points;
        EXPECT_EQ(s.window.colour, PanelColour::White);
        // The refused text is replaced by the smallest count that is accepted.
        EXPECT_EQ(s.window.text(Control::CSpinEdit1), "3");
        EXPECT_FALSE(s.window.timerRunning);
        EXPECT_TRUE(s.window.enabled[Control::Button2]);
        EXPECT_EQ(s.window.grid.rowCount(), 2);
        EXPECT_EQ(s.run.total, 0);
    }
}

TEST_F(StartCommandTest, TooFewPointsDuringARunLetsTheRunGoOn) {
    connect("0");
    start("5");
    start("1");
    EXPECT_EQ(window.panel(), "Points > 2");
    EXPECT_TRUE(window.timerRunning);
    // The total is still 5, so the refused count never reached the run in progress.
    EXPECT_EQ(run.total, 5);
}

TEST_F(StartCommandTest, PointsAboveTheBoundAreRefusedWithTheBound) {
    connect("0");
    start("100001");
    EXPECT_EQ(window.panel(), "Points <= 100000");
    EXPECT_EQ(window.colour, PanelColour::White);
    // Here the field is set to the upper bound, as it is set to 3 for a count that is too small.
    EXPECT_EQ(window.text(Control::CSpinEdit1), "100000");
    EXPECT_FALSE(window.timerRunning);

    // The bound itself is accepted. It gives 100001 rows, since row 0 holds the headers and point
    // n sits in row n.
    start("100000");
    EXPECT_EQ(window.panel(), "Ready");
    EXPECT_EQ(window.grid.rowCount(), 100001);
    EXPECT_EQ(window.grid.cell(0, 100000), "100000");
    EXPECT_EQ(run.remaining, 100000);
}

TEST_F(StartCommandTest, BuildsHeadersAndLabelsAndStartsTheTimer) {
    connect("0");
    start("3");
    EXPECT_EQ(window.row(0), (Row{"Points", "Time", "Period", "Acceleration", "Speed", "Strong",
                                  "Impulse", "Energy", "Work"}));
    EXPECT_EQ(window.grid.rowCount(), 4);
    // Only the labels are written at the start; an empty Time cell is what marks a point not yet
    // made.
    for (int r = 1; r <= 3; ++r)
        EXPECT_EQ(window.row(r), (Row{std::to_string(r), "", "", "", "", "", "", "", ""}));
    EXPECT_EQ(window.panel(), "Ready");
    EXPECT_EQ(window.colour, PanelColour::Lime);
    EXPECT_TRUE(window.timerRunning);
    // Button2 and GroupBox1 stay disabled while the run lasts and are enabled again when it ends,
    // is stopped or loses its adapter. Button1 remains usable throughout.
    EXPECT_FALSE(window.enabled[Control::Button2]);
    EXPECT_FALSE(window.enabled[Control::GroupBox1]);
    EXPECT_TRUE(window.enabled[Control::Button1]);
    EXPECT_EQ(run.total, 3);
    EXPECT_EQ(run.remaining, 3);
    EXPECT_DOUBLE_EQ(run.distance, 0.1);
    EXPECT_DOUBLE_EQ(run.mass, 0.02);
}

TEST(StartCommand, TextThatIsNoNumberIsReportedAndStopsStart) {
    // control, text, message; total, distance and mass after: those read before keep their value
    const std::vector<std::tuple<Control, std::string, std::string, int, double, double>> cases = {
        {Control::CSpinEdit1, "abc",
         "Could not convert variant of type (String) into type (Double)", 0, 0.0, 0.0},
        {Control::Edit1, "abc", "'abc' is not a valid floating point value", 4, 0.0, 0.0},
        // The whole text reaches the window, past a NUL.
        {Control::Edit1,
         std::string("1\0"
                     "2",
                     3),
         "'" +
             std::string("1\0"
                         "2",
                         3) +
             "' is not a valid floating point value",
         4, 0.0, 0.0},
        {Control::Edit2, "0.02", "'0.02' is not a valid floating point value", 4, 0.1, 0.0},
        {Control::Edit3, "", "'' is not a valid floating point value", 4, 0.1, 0.02},
    };
    // The fields are read in the order points, Edit1, Edit2, Edit3, and the first one that fails
    // ends the start. Each value is stored as soon as it is read, so a bad Edit2 leaves distance
    // at 0,1 and mass at 0.
    for (const auto& [control, text, message, total, distance, mass] : cases) {
        testing::Station s;
        s.connect("0");
        // The points field gets a valid text first, and the case's own text comes second, so that
        // the first case can overwrite it with "abc".
        s.window.texts[Control::CSpinEdit1] = "3";
        s.window.texts[control] = text;
        RunContext context = s.context();
        StartCommand(context);
        EXPECT_EQ(s.window.errors, std::vector<std::string>{message}) << text;
        // With 3 in the field the total is 4 when a later field fails, though a start that
        // completes leaves it at 3.
        EXPECT_EQ(s.run.total, total) << text;
        EXPECT_DOUBLE_EQ(s.run.distance, distance) << text;
        EXPECT_DOUBLE_EQ(s.run.mass, mass) << text;
        EXPECT_EQ(s.run.speed, 0.0) << text;
        EXPECT_FALSE(s.window.timerRunning);
        // The panel still shows the message from the connect, so the failed start never got as far
        // as Ready.
        EXPECT_EQ(s.window.panel(), "Connection device QV4170R (BaudRate 115200)");
        EXPECT_TRUE(s.window.enabled[Control::Button2]);
        EXPECT_EQ(s.window.grid.rowCount(), 2);
    }
}

// One tick per level; the first level is read by the connect.
TEST_F(RunTest, ThreePointsTickByTick) {
    struct Step {
        std::string panel;
        PanelColour colour;
        int count;
    };
    // The connect takes the first 0, which leaves 0, 1, 1, 0, 0, 0, 1 for ticks 1 to 7. The
    // changes, and so the points, fall in ticks 2, 4 and 7.
    connect("0"
            "0"
            "1"
            "1"
            "0"
            "0"
            "0"
            "1");
    start("3");
    const std::vector<Step> steps = {
        {"Ready", PanelColour::Lime, 0}, // low: seen low
        {"1", PanelColour::Yellow, 1},   // high: point 1
        {"2", PanelColour::Yellow, 1},   // still high
        {"2", PanelColour::Lime, 2},     // low: point 2, 2 ticks after point 1
        {"2", PanelColour::Lime, 2},     {"2", PanelColour::Lime, 2},
        {"End", PanelColour::Red, 3}, // high: point 3 ends the run
    };
    // A high reading shows the count from before the tick plus one, and a low reading leaves the
    // text alone. Tick 2 begins at count 0 and shows 1; tick 3 begins at 1 and shows 2, although
    // no point is added.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        tick();
        EXPECT_EQ(window.panel(), steps[i].panel) << "tick " << i + 1;
        EXPECT_EQ(window.colour, steps[i].colour) << "tick " << i + 1;
        EXPECT_EQ(run.count, steps[i].count) << "tick " << i + 1;
    }
    // The clock starts at point 1, so the tick spent waiting for it is not counted. The columns
    // after Period hold "-" for the first two points and get numbers from the third on.
    EXPECT_EQ(window.row(1), (Row{"1", "0,0000", "0,0000", "-", "-", "-", "-", "-", "-"}));
    EXPECT_EQ(window.row(2), (Row{"2", "0,0310", "0,0310", "-", "-", "-", "-", "-", "-"}));
    // A tick counts as 0,0155: point 3 comes 5 ticks after point 1, which is 0,0775, and 3 ticks
    // after point 2, which is 0,0465.
    EXPECT_EQ(window.grid.cell(1, 3), "0,0775");
    EXPECT_EQ(window.grid.cell(2, 3), "0,0465");
    EXPECT_FALSE(window.timerRunning);
    EXPECT_TRUE(window.enabled[Control::Button2]);
    EXPECT_TRUE(window.enabled[Control::GroupBox1]);
    EXPECT_EQ(run.remaining, 0);
}

TEST_F(RunTest, TimesUseTheLocaleSeparator) {
    separator = '.';
    connect("0"
            "01"
            "10"
            "001");
    // The assignment replaces the whole map, and the numbers must use the point because the start
    // reads them with the separator set above.
    window.texts = {{Control::Edit1, "0.1"}, {Control::Edit2, "0.02"}, {Control::Edit3, "0"}};
    // One point more than the line makes, so the run is still going when the cells are checked.
    start("4");
    tick(7);
    EXPECT_EQ(window.grid.cell(1, 1), "0.0000");
    EXPECT_EQ(window.grid.cell(1, 2), "0.0310");
    EXPECT_EQ(window.grid.cell(1, 3), "0.0775");
    EXPECT_EQ(window.grid.cell(2, 3), "0.0465");
}

TEST_F(RunTest, LineIdleHighCompletesThePointOnTheFirstLowReading) {
    connect("1"
            "1"
            "1"
            "0");
    start("3");
    // The panel and colour follow the level at once, but a point needs a change from the last
    // reading, and the connect already read high.
    tick();
    EXPECT_EQ(window.panel(), "1");
    EXPECT_EQ(window.colour, PanelColour::Yellow);
    tick();
    EXPECT_EQ(run.count, 0);
    // The fall from high to low is the first change and makes point 1; either direction counts.
    tick();
    EXPECT_EQ(run.count, 1);
    EXPECT_EQ(window.colour, PanelColour::Lime);
}

TEST_F(RunTest, LineThatNeverChangesKeepsTheClockStillAndTheRunGoing) {
    connect("0");
    start("3");
    tick(100);
    EXPECT_EQ(run.count, 0);
    // The clock waits for point 1, so a hundred ticks without a change add nothing.
    EXPECT_EQ(run.time, 0.0);
    EXPECT_TRUE(window.timerRunning);
    EXPECT_EQ(window.colour, PanelColour::Lime);
}

TEST_F(RunTest, RestartDuringARunTakesTheFirstChangeAfterIt) {
    connect("0"
            "0"
            "1");
    start("3");
    tick(); // low, as at the connect
    // This second start comes while the timer is running and has to reset the run without stopping
    // it.
    start("3");
    EXPECT_TRUE(window.timerRunning);
    tick(); // the first change after the new Start is point 1
    EXPECT_EQ(run.count, 1);
    EXPECT_EQ(window.grid.cell(1, 1), "0,0000");
}

TEST_F(RunTest, StartAfterAnEndedRunBeginsAfresh) {
    connect("0"
            "0"
            "1"
            "10"
            "01");
    start("3");
    // Points fall in ticks 2, 4 and 6, so the sixth tick ends the run.
    tick(6);
    ASSERT_EQ(window.panel(), "End");
    start("3");
    EXPECT_EQ(window.panel(), "Ready");
    // The times of the ended run are gone and only the new label is left.
    EXPECT_EQ(window.row(1), (Row{"1", "", "", "", "", "", "", "", ""}));
    EXPECT_EQ(run.count, 0);
    EXPECT_EQ(run.time, 0.0);
    EXPECT_TRUE(window.timerRunning);
}

// Stopping by hand: during a run it ends the run as the last point does, keeping the table; with
// no run in progress (before any, after the last point, after a stop) it changes nothing.
TEST(StopCommand, EndsARunInProgressOnlyAndKeepsTheTable) {
    enum class When { beforeAnyRun, duringARun, afterTheLastPoint, afterAStop };
    for (const When when :
         {When::beforeAnyRun, When::duringARun, When::afterTheLastPoint, When::afterAStop}) {
        // The trace prints the case as its position in the enum, 0 to 3, since a failure inside
        // the loop would not tell which one it was.
        SCOPED_TRACE(static_cast<int>(when));
        testing::Station s;
        s.connect("0"
                  "011001"); // points 1, 2 and 3 in ticks 2, 4 and 6; then the line holds
        if (when == When::duringARun || when == When::afterAStop) {
            // Four ticks make two of the five points, which leaves the run in progress.
            s.start("5");
            s.tick(4);
        } else if (when == When::afterTheLastPoint) {
            s.start("3");
            s.tick(6);
            ASSERT_EQ(s.window.panel(), "End");
        }
        RunContext context = s.context();
        // For this case the first stop belongs to the setup. It must come before the copies below,
        // so that they hold the stopped state and the second stop is the one compared.
        if (when == When::afterAStop)
            StopCommand(context);
        // These are copies, not references; a reference would follow the stop and each comparison
        // would hold trivially.
        const testing::FakeWindow before = s.window;
        const RunState runBefore = s.run;

        StopCommand(context);
        if (when != When::duringARun) {
            EXPECT_EQ(s.window.panel(), before.panel());
            EXPECT_EQ(s.window.colour, before.colour);
            EXPECT_EQ(s.window.enabled, before.enabled);
            EXPECT_EQ(s.window.timerRunning, before.timerRunning);
            EXPECT_EQ(s.run.remaining, runBefore.remaining);
            continue;
        }
        EXPECT_EQ(s.window.panel(), "Stopped");
        EXPECT_EQ(s.window.colour, PanelColour::BtnFace);
        EXPECT_FALSE(s.window.timerRunning);
        EXPECT_TRUE(s.window.enabled[Control::Button1]);
        EXPECT_TRUE(s.window.enabled[Control::Button2]);
        EXPECT_TRUE(s.window.enabled[Control::GroupBox1]);
        EXPECT_TRUE(s.window.enabled[Control::StringGrid1]);
        EXPECT_EQ(s.window.row(1), (Row{"1", "0,0000", "0,0000", "-", "-", "-", "-", "-", "-"}));
        EXPECT_EQ(s.window.row(2), (Row{"2", "0,0310", "0,0310", "-", "-", "-", "-", "-", "-"}));
        // Stopping neither fills nor removes the rows of points that were not made: all 5 labels
        // and the header row remain.
        EXPECT_EQ(s.window.row(3), (Row{"3", "", "", "", "", "", "", "", ""}));
        EXPECT_EQ(s.window.grid.rowCount(), 6);
        EXPECT_EQ(s.run.count, 2);

        // A new Start begins afresh, as after an ended run.
        s.start("3");
        EXPECT_EQ(s.window.panel(), "Ready");
        EXPECT_TRUE(s.window.timerRunning);
        EXPECT_EQ(s.window.row(1), (Row{"1", "", "", "", "", "", "", "", ""}));
    }
}

// An adapter unplugged during a run: the failed read ends the run, makes no point and leaves the
// table as the last tick left it; the connect command then opens the adapter afresh.
TEST_F(RunTest, AdapterLostDuringARunEndsItWithoutAPointFromThatTick) {
    connect("0"
            "0110"
            "1");
    start("5");
    tick(4); // points 1 and 2; the line is low now
    ASSERT_EQ(run.count, 2);
    ASSERT_EQ(window.colour, PanelColour::Lime);
    // The handle is noted now because losing the adapter sets the slot's handle to 0.
    const std::uint32_t lostHandle = slots[0].handle;
    const testing::FakeWindow before = window;
    const RunState runBefore = run;

    driver.failReads(0); // unplugged: the next reading, high, would have completed point 3
    tick();
    EXPECT_EQ(window.panel(), "DEV0 lost");
    EXPECT_EQ(window.colour, PanelColour::White);
    EXPECT_FALSE(window.timerRunning);
    EXPECT_TRUE(window.enabled[Control::Button2]);
    EXPECT_TRUE(window.enabled[Control::GroupBox1]);
    for (int r = 0; r < window.grid.rowCount(); ++r)
        EXPECT_EQ(window.row(r), before.row(r)) << "row " << r;
    EXPECT_EQ(run.count, runBefore.count);
    EXPECT_EQ(run.time, runBefore.time) << "the clock did not run on";
    EXPECT_EQ(slots[0].handle, 0u) << "the lost handle is released";
    // Comparing the whole list shows that the handle was closed once and that no other was closed.
    EXPECT_EQ(driver.closed, std::vector<std::uint32_t>{lostHandle});

    // Plugged in again: "Connetc devise" reaches it and a new run records points.
    driver.attach(0, "0"
                     "011001");
    // The count is compared rather than expected to be 0, so warnings from the first connect do
    // not matter.
    const std::size_t warnings = window.warnings.size();
    ConnectCommand(slots, driver, window);
    EXPECT_NE(slots[0].handle, 0u);
    EXPECT_EQ(window.warnings.size(), warnings);
    start("3");
    // The newly attached line changes in ticks 2, 4 and 6, so the sixth tick makes the third and
    // last point.
    tick(6);
    EXPECT_EQ(window.panel(), "End");
}

TEST_F(RunTest, EveryLostAdapterIsNamedAndAnEmptySlotIsNeverLost) {
    driver.attach(1, "0");
    driver.attach(3, "0");
    ConnectCommand(slots, driver, window);
    start("3");
    tick(); // slots 0 and 2 hold no adapter: their reads fail every tick without ending the run
    EXPECT_TRUE(window.timerRunning);
    // Both reads fail in the same tick, so a single message has to name both adapters, in slot
    // order.
    driver.failReads(1);
    driver.failReads(3);
    tick();
    EXPECT_EQ(window.panel(), "DEV1, DEV3 lost");
    EXPECT_FALSE(window.timerRunning);
    EXPECT_TRUE(driver.openHandles.empty());
}

TEST_F(RunTest, LastSuccessfulReadDecidesAndFailedSlotsInheritTheWord) {
    driver.attach(0, "1");
    driver.attach(2, "0");
    ConnectCommand(slots, driver, window);
    // Slots are read in order and share one status word, which a failed read leaves as it was.
    // Slot 0 sets it to 1 and slot 1 keeps that; slot 2 sets it to 0 and slot 3 keeps that.
    tick();
    EXPECT_EQ(slots[0].ctsState, 1);
    EXPECT_EQ(slots[1].ctsState, 1) << "slot 1 has no adapter: keeps slot 0's word";
    EXPECT_EQ(slots[2].ctsState, 0);
    EXPECT_EQ(slots[3].ctsState, 0);
}

} // namespace
} // namespace runvela
