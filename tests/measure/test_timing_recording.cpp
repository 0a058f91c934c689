// SPDX-License-Identifier: GPL-3.0-or-later
#include "timing_recording.h"
#include "timing_view.h"

#include "digits_text.h"
#include "fake_driver.h"
#include "results_export.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace runvela {
namespace {

using testing::FakeDriver;

constexpr std::int64_t s = 1'000'000'000;
constexpr std::uint32_t cts = ctsBit, dsr = dsrBit;

std::vector<std::pair<std::int64_t, std::uint32_t>> Pairs(const std::vector<LineChange>& changes) {
    std::vector<std::pair<std::int64_t, std::uint32_t>> pairs;
    for (const LineChange& c : changes)
        pairs.emplace_back(c.monotonicNs, c.status);
    return pairs;
}

// One adapter with a history at index 0, opened: its handle.
std::uint32_t Open(FakeDriver& driver, std::uint32_t initial, std::vector<LineChange> changes,
                   std::int64_t sinceNs = std::numeric_limits<std::int64_t>::min()) {
    driver.attachHistory(0, initial, std::move(changes), sinceNs);
    std::uint32_t handle = 0;
    EXPECT_EQ(driver.openByIndex(0, &handle), 0);
    return handle;
}

// The word at Start from the history alone: the last change before it, however long ago, found
// also when the history begins between two of the steps back.
TEST(TimingRecording, WordAtStartFromTheHistoryAlone) {
    const std::int64_t start = 10'000 * s;
    const struct {
        const char* name;
        std::vector<LineChange> changes;
        std::int64_t historySince;
        std::optional<std::uint32_t> word;
    } cases[] = {
        {"changed just before", {{start - 2 * s, cts}, {start - s / 2, dsr}}, 0, dsr},
        {"changed at the instant", {{start - 2 * s, cts}, {start, cts | dsr}}, 0, cts | dsr},
        {"changed long ago", {{start - 5000 * s, cts}}, 0, cts},
        {"history begins between two steps back",
         {{start - 3 * s - 7, dsr}},
         start - 3 * s - 8,
         dsr},
        {"later changes are not the word at start", {{start + 1, cts}}, 0, std::nullopt},
        {"no change since the history began", {}, start - 100 * s, std::nullopt},
    };
    for (const auto& c : cases) {
        FakeDriver driver;
        const std::uint32_t handle = Open(driver, 0, c.changes, c.historySince);
        EXPECT_EQ(WordFromHistory(driver, handle, start), c.word) << c.name;
        EXPECT_TRUE(driver.instantsRead.empty()) << c.name;
    }
    FakeDriver driver;
    EXPECT_EQ(WordFromHistory(driver, 999, start), std::nullopt) << "no such handle";
}

// The changes from Start to Stop of every adapter, read in pieces as they come, many at once too;
// the words at Start from the history or, unchanged since connect, the word at connect.
TEST(TimingRecording, RecordsEveryChangeFromStartToStop) {
    FakeDriver driver;
    const std::int64_t start = 100 * s;
    std::vector<LineChange> dev0 = {{start - s, cts}};
    for (int i = 1; i <= 700; ++i) // more than one read takes
        dev0.push_back({start + i * 1'000'000, (i % 2 == 1 ? 0u : cts) | (i > 600 ? dsr : 0u)});
    driver.attachHistory(0, 0, dev0, 0);
    driver.attachHistory(1, dsr, {{start + 5 * s, 0}}, 0);
    std::uint32_t h0 = 0, h1 = 0;
    ASSERT_EQ(driver.openByIndex(0, &h0), 0);
    ASSERT_EQ(driver.openByIndex(1, &h1), 0);
    const std::vector<TimingAdapter> adapters = {{0, h0, 0}, {1, h1, dsr}};

    TimingRecorder recorder(driver);
    driver.nowNs = start;
    recorder.start(adapters, GatesOf(adapters), 1'700'000'000'000, start);
    EXPECT_EQ(recorder.data().initial, (std::vector<std::uint32_t>{cts, dsr, 0, 0}));
    EXPECT_FALSE(recorder.poll());
    driver.nowNs = start + 300'000'000; // 300 changes of DEV0 so far
    EXPECT_TRUE(recorder.poll());
    EXPECT_EQ(recorder.data().changes[0].size(), 300u);
    driver.nowNs = start + 10 * s;
    EXPECT_TRUE(recorder.poll());
    recorder.stop(start + 4 * s); // DEV1's change at 5 s came after Stop
    const TimingRecording& r = recorder.data();
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(Pairs(r.changes[0]), Pairs(std::vector<LineChange>(dev0.begin() + 1, dev0.end())));
    EXPECT_TRUE(r.changes[1].empty());
    EXPECT_EQ(r.stopNs, start + 4 * s);
    EXPECT_EQ(r.startedUtcMs, 1'700'000'000'000);
    EXPECT_EQ(r.gates.size(), 4u);
    EXPECT_TRUE(r.lost.empty());
    EXPECT_TRUE(
        std::all_of(driver.instantsRead.begin(), driver.instantsRead.end(),
                    [](std::int64_t ns) { return ns == std::numeric_limits<std::int64_t>::min(); }))
        << "the recorder reads the history only, and asks the line only whether it answers";
    // DEV0 CTS: 350 blocks of 1 ms each; DEV0 DSR blocked once, from the 601st change on.
    EXPECT_EQ(GateMode(r.gates, EventsOf(r), 0, std::nullopt).rowCount(), 350u);
    EXPECT_EQ(GateMode(r.gates, EventsOf(r), 1, std::nullopt).rowCount(), 1u);
}

// A change stamped before a poll but recorded after it (the capture thread learnt of it late) is
// still kept: the next read goes on from the last change read, not from the poll's moment.
TEST(TimingRecording, KeepsAChangeRecordedAfterThePollThatWouldHaveCoveredIt) {
    FakeDriver driver;
    const std::uint32_t handle = Open(driver, 0, {{10 * s, cts}}, 0);
    TimingRecorder recorder(driver);
    driver.nowNs = 5 * s;
    recorder.start({{0, handle, 0}}, GatesOf({{0, handle, 0}}), 0, 5 * s);
    driver.nowNs = 20 * s;
    recorder.poll();
    driver.attachHistory(0, 0, {{10 * s, cts}, {15 * s, 0}, {25 * s, cts}}, 0);
    driver.nowNs = 30 * s;
    recorder.poll();
    EXPECT_EQ(recorder.data().changes[0].size(), 3u);
}

// A scripted line takes its next level at every read: a recording must not read it, or the main
// table's points would shift.
TEST(TimingRecording, LeavesAScriptedLineToTheMainTable) {
    FakeDriver driver;
    driver.attach(0, "0110");
    std::uint32_t handle = 0;
    ASSERT_EQ(driver.openByIndex(0, &handle), 0);
    TimingRecorder recorder(driver);
    recorder.start({{0, handle, dsr}}, GatesOf({{0, handle, dsr}}), 0, MonotonicNs());
    recorder.poll();
    driver.nowNs = MonotonicNs(); // each read is recorded at this instant
    std::uint32_t word = 0;
    std::string levels;
    for (int i = 0; i < 4; ++i) {
        driver.readLineStatus(handle, &word);
        levels += (word & cts) != 0 ? '1' : '0';
    }
    EXPECT_EQ(levels, "0110");
    EXPECT_EQ(recorder.data().initial[0], dsr) << "the word at connect, as nothing changed since";
}

// An adapter closed during a recording (reconnected, or lost by the main run) keeps what was
// read and says so under the table.
TEST(TimingRecording, AnAdapterThatCannotBeReadKeepsItsChangesAndIsNamed) {
    FakeDriver driver;
    const std::uint32_t handle = Open(driver, 0, {{2 * s, cts}, {3 * s, 0}, {9 * s, cts}}, 0);
    TimingRecorder recorder(driver);
    driver.nowNs = s;
    recorder.start({{0, handle, 0}}, GatesOf({{0, handle, 0}}), 0, s);
    driver.nowNs = 5 * s;
    recorder.poll();
    driver.closeAdapter(handle);
    driver.nowNs = 10 * s;
    recorder.poll();
    recorder.stop(10 * s);
    EXPECT_EQ(recorder.data().changes[0].size(), 2u);
    EXPECT_EQ(recorder.data().lost, std::vector<std::string>{"DEV0"});
    TimingRecording r = recorder.data();
    r.mode = TimingMode::Gate;
    const ModeTable table = TableOf(r);
    ASSERT_EQ(table.rowCount(), 1u);
    EXPECT_EQ(table.notes, std::vector<std::string>{"DEV0 could not be read to the end: its "
                                                    "changes stop where it failed."});
}

// Two adapters, and DEV0 is unplugged during a recording the main table does not share: its
// history goes on answering with what it held, but its line does not; the recording of its gates
// ends there with the reason, and DEV1's goes on.
TEST(TimingRecording, AnUnpluggedAdapterEndsItsGatesAndTheOthersGoOn) {
    FakeDriver driver;
    driver.attachHistory(0, 0, {{2 * s, cts}, {3 * s, 0}}, 0);
    driver.attachHistory(1, 0, {{2 * s, cts}, {3 * s, 0}, {7 * s, cts}, {8 * s, 0}}, 0);
    std::uint32_t dev0 = 0, dev1 = 0;
    ASSERT_EQ(driver.openByIndex(0, &dev0), 0);
    ASSERT_EQ(driver.openByIndex(1, &dev1), 0);
    const std::vector<TimingAdapter> adapters = {{0, dev0, 0}, {1, dev1, 0}};
    TimingRecorder recorder(driver);
    driver.nowNs = s;
    recorder.start(adapters, GatesOf(adapters), 0, s);
    driver.nowNs = 4 * s;
    EXPECT_TRUE(recorder.poll());
    EXPECT_TRUE(recorder.data().lost.empty());
    driver.failReads(0);
    driver.nowNs = 9 * s;
    EXPECT_TRUE(recorder.poll()) << "the loss is news";
    EXPECT_FALSE(recorder.poll());
    recorder.stop(10 * s);
    const TimingRecording& r = recorder.data();
    EXPECT_EQ(r.lost, std::vector<std::string>{"DEV0 lost"});
    EXPECT_EQ(r.changes[0].size(), 2u);
    EXPECT_EQ(r.changes[1].size(), 4u);
    TimingRecording gate = r;
    gate.mode = TimingMode::Gate;
    gate.settings.gateA = 2; // DEV1 CTS
    const ModeTable table = TableOf(gate);
    EXPECT_EQ(table.rowCount(), 2u);
    EXPECT_EQ(table.notes, std::vector<std::string>{"DEV0 lost: the changes of its gates end "
                                                    "where it stopped answering; the other gates "
                                                    "go on."});
}

// Two adapters, three experiments at once: a cart with a 5 cm flag through DEV0 CTS and then
// DEV0 DSR (twice), and a pendulum on DEV1 CTS. Each mode reads only the gates chosen for it.
TEST(TimingRecording, TwoAdaptersThreeExperimentsEachModeOnItsOwnGates) {
    TimingRecording r;
    r.startNs = s / 2;
    r.gates = {{0, false, true}, {0, true, true}, {1, false, true}, {1, true, true}};
    r.initial = {0, 0, 0, 0};
    r.changes.resize(4);
    const auto at = [](double seconds) { return std::llround(seconds * 1e9); };
    for (double pass : {1.0, 4.0}) { // 1 m/s at CTS, 2 m/s at DSR half a second later
        r.changes[0].push_back({at(pass), cts});
        r.changes[0].push_back({at(pass + 0.05), 0});
        r.changes[0].push_back({at(pass + 0.5), dsr});
        r.changes[0].push_back({at(pass + 0.525), 0});
    }
    for (double middle : {0.6, 1.6, 2.6, 3.6, 4.6}) { // the bob every second: a period of 2 s
        r.changes[1].push_back({at(middle - 0.01), cts});
        r.changes[1].push_back({at(middle + 0.01), 0});
    }
    r.settings.flagLength = 0.05;
    r.settings.distance = 0.5;
    const struct {
        TimingMode mode;
        std::size_t gateA, gateB;
        std::string source; // what the window says the table is of
        std::size_t rows;
        std::size_t column; // the statistics checked
        double mean;
    } cases[] = {
        {TimingMode::Gate, 0, 0, "Gate: DEV0 CTS", 2, 1, 1.0},
        {TimingMode::Gate, 1, 0, "Gate: DEV0 DSR", 2, 1, 2.0},
        {TimingMode::Gate, 2, 0, "Gate: DEV1 CTS", 5, 1, 2.5},
        {TimingMode::Pulse, 0, 1, "Gate A: DEV0 CTS, gate B: DEV0 DSR", 2, 1, 1.0},
        {TimingMode::TwoGates, 0, 1, "Gate A: DEV0 CTS, gate B: DEV0 DSR", 2, 5, 1.0 / 0.4875},
        {TimingMode::Pendulum, 2, 0, "Gate: DEV1 CTS", 2, 0, 2.0},
    };
    for (const auto& c : cases) {
        r.mode = c.mode;
        r.settings.gateA = c.gateA;
        r.settings.gateB = c.gateB;
        const TimingView view = ViewOf(r, {}, ',');
        EXPECT_EQ(view.source, c.source) << TimingModeName(c.mode) << " " << c.source;
        ASSERT_EQ(view.table.rowCount(), c.rows) << TimingModeName(c.mode) << " " << c.source;
        const Statistics stats = ColumnStatistics(view.table, c.column);
        EXPECT_EQ(stats.count, c.rows) << c.source;
        EXPECT_NEAR(stats.mean, c.mean, 1e-6) << TimingModeName(c.mode) << " " << c.source;
    }
}

// A recording of a pendulum on DEV0 DSR, wired blocked-low: each mode's table from it.
TimingRecording PendulumOnDsr() {
    TimingRecording r;
    r.startNs = 50 * s;
    r.gates = {{0, false, true}, {0, true, false}};
    r.initial = {dsr, 0, 0, 0};
    r.changes.resize(4);
    // The bob's middles at 51, 52, 53.1, 54, 55.2 s; blocked (DSR low) for 20 ms each.
    for (double middle : {51.0, 52.0, 53.1, 54.0, 55.2}) {
        r.changes[0].push_back({std::llround((middle - 0.01) * 1e9), 0});
        r.changes[0].push_back({std::llround((middle + 0.01) * 1e9), dsr});
    }
    return r;
}

TEST(TimingRecording, EachModesTableFromTheRecordingAndItsSettings) {
    TimingRecording r = PendulumOnDsr();
    r.settings.gateA = 1;
    r.settings.gateB = 1;
    r.settings.flagLength = 0.02;
    const struct {
        TimingMode mode;
        std::size_t rows;
        std::vector<std::string> firstRow; // as copied, ',' for the decimal separator
    } cases[] = {
        {TimingMode::Changes, 10, {"1", "0,00000", "DEV0 DSR", "blocked"}},
        {TimingMode::Gate, 5, {"1", "0,02000", "1,0000"}},
        {TimingMode::Pulse, 4, {"1", "1,00000", "", ""}},
        {TimingMode::Pendulum, 2, {"1", "2,10000"}},
        {TimingMode::PicketFence, 10, {"1", "0,00000", "DEV0 DSR", "blocked"}},
    };
    for (const auto& c : cases) {
        r.mode = c.mode;
        r.settings.distance =
            c.mode == TimingMode::PicketFence ? std::optional(0.01) : std::nullopt;
        const ModeTable table = TableOf(r);
        EXPECT_EQ(table.rowCount(), c.rows) << TimingModeName(c.mode);
        const TextTable text = TimingTextTable(table, ',');
        ASSERT_GT(text.size(), 1u) << TimingModeName(c.mode);
        EXPECT_EQ(text[1], c.firstRow) << TimingModeName(c.mode);
    }
    r.mode = TimingMode::TwoGates;
    const ModeTable same = TableOf(r);
    EXPECT_EQ(same.rowCount(), 0u);
    EXPECT_EQ(same.notes, std::vector<std::string>{
                              "Two gates needs two different gates: choose another gate B."});
}

TEST(TimingRecording, StatisticsRowsUnderTheSummarisedColumnsOnly) {
    TimingRecording r = PendulumOnDsr();
    r.mode = TimingMode::Gate;
    r.settings.flagLength = 0.02;
    r.settings.gateA = 1;
    const TextTable text = TimingTextTable(TableOf(r), '.');
    {
        // Rows chosen: the statistics rows are theirs alone, the rows as they were.
        ModeTable table = TableOf(r);
        table.addRow({{0.03}, {0.02 / 0.03}});
        TimingTextView view(table, '.');
        view.chooseRows(RowSpan{4, 5});
        EXPECT_EQ(view.cell(1, 1), "0.02000");
        EXPECT_EQ(view.cell(7, 1), "2");
        EXPECT_EQ(view.cell(8, 1), "0.0250") << "the mean of 0,02 and 0,03, to its SE's digits";
        EXPECT_EQ(view.cell(10, 1), "0.0050");
        EXPECT_EQ(ChosenRowsText(view.chosenRows()), "; statistics of rows 5 to 6");
        view.chooseRows(std::nullopt);
        EXPECT_EQ(view.cell(7, 1), "6");
    }
    ASSERT_EQ(text.size(), 1u + 5u + 4u);
    EXPECT_EQ(text[0], (std::vector<std::string>{"No.", "Blocked (s)", "Speed (m/s)"}));
    EXPECT_EQ(text[6], (std::vector<std::string>{"n", "5", "5"}));
    EXPECT_EQ(text[7], (std::vector<std::string>{"mean", "0.02000", "1.0000"}))
        << "an error of the arithmetic alone: the rows' digits";
    EXPECT_EQ(text[8][0], "SD");
    EXPECT_EQ(text[9][0], "SE");
    // Changes has no summarised column: no statistics rows.
    r.mode = TimingMode::Changes;
    EXPECT_EQ(TimingTextTable(TableOf(r), '.').size(), 11u);
    // The CSV is that table, as the main table's file is written.
    r.mode = TimingMode::Pendulum;
    r.settings.gateA = 1;
    EXPECT_EQ(CsvText(TimingTextTable(TableOf(r), ','), ','),
              "\xEF\xBB\xBFNo.;Period (s)\r\n1;2,10000\r\n2;2,10000\r\nn;2\r\nmean;2,10000\r\n"
              "SD;0,00000\r\nSE;0,00000\r\n");
    EXPECT_EQ(TimingCsvFileName(TimingMode::TwoGates, {2026, 12, 16, 14, 3, 59}),
              "timing-two-gates-2026-12-16-1403.csv");
}

// The digits shown follow the standard error: SE to two significant digits, the mean and SD to
// the same place; copies carry every digit.
TEST(TimingRecording, StatisticsShownToTheDigitsOfTheirStandardError) {
    const struct {
        std::vector<double> values;
        const char *mean, *deviation, *error;
    } cases[] = {
        {{1.41800, 1.41810, 1.41805}, "1,418050", "0,000050", "0,000029"},
        {{1.0, 2.0, 3.0}, "2,00", "1,00", "0,58"},
        {{0.00705, 0.00705}, "0,00705", "0,00000", "0,00000"}, // no spread: the rows' digits
        {{100.0, 140.0, 180.0, 260.0}, "170", "68", "34"},
        {{0.5, 0.5 + 9.96e-5}, "0,500050", "0,000070", "0,000050"},
    };
    for (const auto& c : cases) {
        ModeTable table({{"Period (s)", true}});
        for (double v : c.values)
            table.addRow({{v}});
        const TextTable shown = TimingTextTable(table, ',');
        const std::size_t n = c.values.size();
        EXPECT_EQ(shown[n + 2][1], c.mean) << c.mean;
        EXPECT_EQ(shown[n + 3][1], c.deviation) << c.mean;
        EXPECT_EQ(shown[n + 4][1], c.error) << c.mean;
        const TextTable full = TimingTextTable(table, '.', Digits::Full);
        EXPECT_EQ(std::stod(full[1][1]), c.values[0]) << "every digit, read back the same";
    }
    EXPECT_EQ(DecimalsOfError(9.96e-5), 5) << "0,00010: two digits";
    EXPECT_EQ(FixedText(-0.000001, 3, ','), "0,000");
    EXPECT_EQ(FullText(4.3e-5, ','), "4,3e-05");
}

TEST(TimingRecording, TypedLengthsAndSettingsGiveClearErrors) {
    const struct {
        const char* text;
        char separator;
        std::optional<double> value;
        std::string error;
    } cases[] = {
        {"0,05", ',', 0.05, ""},
        {" 0.3 ", '.', 0.3, ""},
        {"", ',', std::nullopt, ""},
        {"0.05", ',', std::nullopt, "Flag length: '0.05' is not a valid floating point value"},
        {"-1", '.', std::nullopt, "Flag length must be more than 0 m."},
        {"0", '.', std::nullopt, "Flag length must be more than 0 m."},
    };
    for (const auto& c : cases) {
        const LengthInput read = ReadLength(c.text, "Flag length", c.separator);
        EXPECT_EQ(read.value, c.value) << c.text;
        EXPECT_EQ(read.error, c.error) << c.text;
    }
    TimingSettings settings;
    EXPECT_EQ(SettingsProblem(TimingMode::Changes, settings, 0), "");
    EXPECT_NE(SettingsProblem(TimingMode::Pendulum, settings, 0), "");
    EXPECT_NE(SettingsProblem(TimingMode::PicketFence, settings, 2), "");
    settings.distance = 0.01;
    EXPECT_EQ(SettingsProblem(TimingMode::PicketFence, settings, 2), "");
}

// The plot: each period against its cycle number, the mean through them and the residuals.
TEST(TimingRecording, PlotOfTheMainValueAgainstThePassNumber) {
    TimingRecording r = PendulumOnDsr();
    r.settings.gateA = 1;
    r.mode = TimingMode::Gate;
    r.settings.flagLength = 0.02;
    EXPECT_EQ(PlottedColumn(TableOf(r)), 1u) << "the speed, given a flag";
    r.settings.flagLength.reset();
    EXPECT_EQ(PlottedColumn(TableOf(r)), 0u) << "the blocked time, without";
    r.mode = TimingMode::Changes;
    EXPECT_EQ(PlottedColumn(TableOf(r)), 0u);
    r.mode = TimingMode::Pendulum;
    r.changes[0].resize(8); // periods 2.1, then a shorter one
    r.changes[0].push_back({55'150'000'000, 0});
    r.changes[0].push_back({55'170'000'000, dsr});
    const ModeTable table = TableOf(r);
    const PlotSeries plot = TimingPlot(table, 0);
    EXPECT_EQ(plot.t, (std::vector<double>{1, 2}));
    ASSERT_EQ(plot.value.size(), 2u);
    EXPECT_NEAR(plot.value[1], 2.06, 1e-9);
    ASSERT_EQ(plot.fitValue.size(), 2u);
    EXPECT_NEAR(plot.fitValue[0], 2.08, 1e-9);
    EXPECT_NEAR(plot.residual[0], 0.02, 1e-9);
    EXPECT_NEAR(plot.low, 2.06, 1e-9);
    EXPECT_NEAR(plot.high, 2.1, 1e-9);
    // Periods equal to far below the table's last digit: a flat line, not noise across the plot.
    TimingRecording even = r;
    even.changes[0].resize(8);
    even.changes[0].push_back({55'190'000'001, 0});
    even.changes[0].push_back({55'210'000'000, dsr});
    const PlotSeries flat = TimingPlot(TableOf(even), 0);
    EXPECT_GT(flat.high - flat.low, 4e-3);
    EXPECT_GT(flat.residualSpan, 2e-3);
    EXPECT_TRUE(TimingPlot(ModeTable{}, 0).t.empty());
    EXPECT_EQ(ResidualTitle("Period (s)"), "Period − mean (s)");
}

// Seven passes of a cart through a 5-bar fence, 3 s apart: split at a gap of 1 s, each pass has
// its own table, and the fence's trace is that pass alone.
TEST(TimingRecording, AMultiPassRecordingSplitIntoPasses) {
    TimingRecording r;
    r.startNs = 10 * s;
    r.gates = {{0, false, true}, {0, true, true}};
    r.initial = {0, 0, 0, 0};
    r.changes.resize(4);
    for (int pass = 0; pass < 7; ++pass)
        for (int bar = 0; bar < 5; ++bar) {
            const std::int64_t at = 11 * s + pass * 3 * s + bar * 100'000'000;
            r.changes[0].push_back({at, cts});
            r.changes[0].push_back({at + 50'000'000, 0});
        }
    r.mode = TimingMode::PicketFence;
    r.settings.distance = 0.01;
    EXPECT_EQ(TableOf(r).rowCount(), 70u) << "one pass without a gap";
    r.settings.passGap = 1.0;
    ASSERT_EQ(PassesOf(r).size(), 7u);
    r.settings.pass = 2;
    EXPECT_EQ(TableOf(r).rowCount(), 10u);
    const RunTrace trace = PicketFenceTrace(r, 0);
    ASSERT_EQ(trace.changes.size(), 11u);
    EXPECT_EQ(trace.changes[0].status, 0u);
    EXPECT_EQ(trace.changes[1].monotonicNs, 17 * s);
    const std::string fence = FenceRunName(r);
    EXPECT_EQ(fence.substr(fence.size() - 28), ", gate DEV0 CTS, pass 3 of 7");
    // Rows 3 to 6 of the pass chosen in the table: the fence's trace is their changes alone, from
    // the level before them, and the name says so.
    const RunTrace rows = PicketFenceTrace(r, 0, RowSpan{2, 5});
    ASSERT_EQ(rows.changes.size(), 5u);
    EXPECT_EQ(rows.changes[0].status, 0u) << "row 2 left the beam clear";
    EXPECT_EQ(rows.changes[1].monotonicNs, trace.changes[3].monotonicNs);
    EXPECT_EQ(rows.changes[4].monotonicNs, trace.changes[6].monotonicNs);
    EXPECT_EQ(FenceRunName(r, RowSpan{2, 5}).substr(fence.size()), ", rows 3 to 6");
    r.mode = TimingMode::Gate;
    EXPECT_EQ(TableOf(r).rowCount(), 5u) << "the blocks of the third pass";
    r.settings.pass = 7;
    EXPECT_EQ(TableOf(r).rowCount(), 35u) << "a pass not there: every pass";
}

// Two adapters, three passes 2 s apart: in each, two bars through DEV0 CTS (A) then DEV1 CTS (B),
// each bar's blocks overlapping the other gate's, and a bob through DEV0 DSR; the last pass ends
// with A still blocked and its bar waiting for B.
TimingRecording TwoAdaptersThreePasses() {
    TimingRecording r;
    r.startNs = 10 * s;
    r.gates = {{0, false, true}, {0, true, true}, {1, false, true}};
    r.initial = {0, 0, 0, 0};
    r.changes.resize(4);
    constexpr std::int64_t ms = 1'000'000;
    struct Edge {
        std::int64_t at;
        std::size_t adapter;
        std::uint32_t line;
        bool high;
    };
    std::vector<Edge> edges;
    for (int pass = 0; pass < 3; ++pass) {
        const std::int64_t t = 11 * s + pass * 2 * s;
        for (int bar = 0; bar < 2; ++bar) {
            const std::int64_t b = t + bar * 60 * ms;
            edges.push_back({b, 0, cts, true});
            if (pass < 2 || bar == 0)
                edges.push_back({b + 40 * ms, 0, cts, false});
            if (pass < 2 || bar == 0) {
                edges.push_back({b + 30 * ms, 1, cts, true}); // B while A is still blocked
                edges.push_back({b + (45 + 5 * bar) * ms, 1, cts, false});
            }
        }
        edges.push_back({t + 10 * ms, 0, dsr, true});
        edges.push_back({t + 30 * ms, 0, dsr, false}); // the same word change as nothing on CTS
        edges.push_back({t + 500 * ms, 0, dsr, true});
        edges.push_back({t + 530 * ms, 0, dsr, false});
    }
    std::stable_sort(edges.begin(), edges.end(),
                     [](const Edge& x, const Edge& y) { return x.at < y.at; });
    std::uint32_t word[2] = {0, 0};
    for (const Edge& e : edges) {
        word[e.adapter] = e.high ? word[e.adapter] | e.line : word[e.adapter] & ~e.line;
        r.changes[e.adapter].push_back({e.at, word[e.adapter]});
    }
    return r;
}

void ExpectSameTable(const ModeTable& a, const ModeTable& b, const std::string& what) {
    ASSERT_EQ(a.rowCount(), b.rowCount()) << what;
    ASSERT_EQ(a.columns().size(), b.columns().size()) << what;
    for (std::size_t c = 0; c < a.columns().size(); ++c) {
        for (std::size_t r = 0; r < a.rowCount(); ++r) {
            EXPECT_EQ(a.number(r, c), b.number(r, c)) << what << " row " << r << " column " << c;
            EXPECT_EQ(a.text(r, c), b.text(r, c)) << what << " row " << r << " column " << c;
        }
        const Statistics x = ColumnStatistics(a, c), y = ColumnStatistics(b, c);
        EXPECT_EQ(x.count, y.count) << what << " column " << c;
        EXPECT_EQ(x.mean, y.mean) << what << " column " << c;
        EXPECT_EQ(x.deviation, y.deviation) << what << " column " << c;
        EXPECT_EQ(x.standardError, y.standardError) << what << " column " << c;
    }
    EXPECT_EQ(a.notes, b.notes) << what;
}

// A table extended a few changes at a time is, after every update, the table of the changes so
// far made at once: its rows, pending ones included, statistics, notes and passes.
TEST(TimingRecording, ATableExtendedInBatchesIsTheWholeTableAfterEachBatch) {
    const TimingRecording whole = TwoAdaptersThreePasses();
    const struct {
        TimingMode mode;
        std::size_t a, b;
        std::optional<double> gap;
        std::optional<std::size_t> pass;
    } cases[] = {
        {TimingMode::Changes, 0, 0, std::nullopt, std::nullopt},
        {TimingMode::Changes, 0, 0, 1.0, 1},
        {TimingMode::Gate, 0, 0, std::nullopt, std::nullopt},
        {TimingMode::Gate, 2, 0, 1.0, 2},
        {TimingMode::Pulse, 0, 2, 1.0, std::nullopt},
        {TimingMode::Pulse, 0, 2, 0.02, std::nullopt},
        {TimingMode::Pulse, 2, 0, std::nullopt, std::nullopt},
        {TimingMode::Pulse, 0, 0, 0.01, std::nullopt},
        {TimingMode::TwoGates, 0, 2, 1.0, std::nullopt},
        {TimingMode::TwoGates, 0, 2, std::nullopt, std::nullopt},
        {TimingMode::TwoGates, 0, 2, 1.0, 1},
        {TimingMode::Pendulum, 1, 0, std::nullopt, std::nullopt},
        {TimingMode::PicketFence, 0, 0, 1.0, 0},
    };
    // Every change stamp in order: the instants a batch may end at.
    std::vector<std::int64_t> stamps;
    for (const auto& adapter : whole.changes)
        for (const LineChange& c : adapter)
            stamps.push_back(c.monotonicNs);
    std::sort(stamps.begin(), stamps.end());
    for (const auto& c : cases)
        for (std::size_t step : {1u, 2u, 3u, 7u, 100u}) {
            TimingRecording r = whole;
            r.mode = c.mode;
            r.settings.gateA = c.a;
            r.settings.gateB = c.b;
            r.settings.flagLength = 0.02;
            r.settings.distance = 0.5;
            r.settings.passGap = c.gap;
            r.settings.pass = c.pass;
            TimingTable live;
            ModeTable table;
            for (std::size_t next = step - 1;; next += step) {
                const std::int64_t settled =
                    next < stamps.size() ? stamps[next] : std::numeric_limits<std::int64_t>::max();
                live.update(r, table, settled);
                TimingRecording sofar = r;
                for (auto& adapter : sofar.changes)
                    std::erase_if(adapter,
                                  [&](const LineChange& x) { return x.monotonicNs > settled; });
                const std::string what = std::string(TimingModeName(c.mode)) + " in steps of " +
                                         std::to_string(step) + " to change " +
                                         std::to_string(next + 1);
                ExpectSameTable(table, TableOf(sofar), what);
                const std::vector<Pass> passes = PassesOf(sofar);
                ASSERT_EQ(live.passes().size(), passes.size()) << what;
                if (next >= stamps.size())
                    break;
            }
        }
}

// The picket fence's trace: gate A's level as CTS, high while blocked, whatever its line.
TEST(TimingRecording, PicketFenceTraceOfADsrGateBlockedWhenLow) {
    const TimingRecording r = PendulumOnDsr();
    const RunTrace trace = PicketFenceTrace(r, 1);
    ASSERT_EQ(trace.changes.size(), 11u);
    EXPECT_EQ(trace.startNs, r.startNs);
    EXPECT_EQ(trace.changes[0].status, 0u) << "unblocked at Start";
    EXPECT_EQ(trace.changes[1].status, cts);
    EXPECT_EQ(trace.changes[1].monotonicNs, 50'990'000'000);
    EXPECT_EQ(trace.changes[2].status, 0u);
    EXPECT_TRUE(PicketFenceTrace(r, 0).changes.size() == 1u) << "CTS never changed";
}

} // namespace
} // namespace runvela
