// SPDX-License-Identifier: GPL-3.0-or-later
// A run written as it is measured reads back as it was shown; the list and its edits.

#include "results_export.h"
#include "run_recorder.h"
#include "run_table.h"
#include "station.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

namespace runvela {
namespace {

using testing::OpenOrFail;
using testing::TempFolder;
using testing::WriteRun;

// The window's side of a run: the station's record, and the recorder as the run's keeper.
struct RecordedStation : testing::Station {
    explicit RecordedStation(RunStore* store) : recorder(store, "1.0") {}

    RunContext keptContext() {
        RunContext context = this->context();
        context.keeper = &recorder;
        return context;
    }
    void start(const std::string& points, const std::string& label) {
        RunContext context = keptContext();
        window.texts[Control::CSpinEdit1] = points;
        StartCommand(context, nowNs);
        name = label;
    }
    void tick(int times = 1) {
        RunContext context = keptContext();
        for (int i = 0; i < times && window.timerRunning; ++i) {
            nowNs += tickNs;
            MeasurementTick(context, nowNs);
        }
    }
    void stop() {
        RunContext context = keptContext();
        StopCommand(context);
    }

    RunRecorder recorder;
    std::string name; // what the test calls the run
};

// What the window showed of a run, kept before the next Start replaces it.
struct Shown {
    ResultsGrid table{0, 0};
    RunRecord record;
};

TEST(RunStore, RunsReadBackAsMeasuredWithHowTheyEnded) {
    TempFolder folder;
    const auto file = folder / "runs.sqlite";
    std::vector<Shown> shown;
    {
        auto store = OpenOrFail(file);
        ASSERT_NE(store, nullptr);
        RecordedStation station(store.get());
        station.connect("0101010101010101010101010101");

        station.start("3", "Cart A, 50 g"); // ends by its last point
        station.tick(8);
        ASSERT_EQ(station.window.panel(), "End");
        shown.push_back({station.window.grid, station.record});

        station.start("10", "Cart B"); // stopped by hand after two points
        station.tick(2);
        station.stop();
        shown.push_back({station.window.grid, station.record});

        station.start("10", ""); // replaced by the next Start
        station.tick(3);
        shown.push_back({station.window.grid, station.record});
        station.start("5", "last"); // still running when the store closes
        station.tick(2);
        shown.push_back({station.window.grid, station.record});
    }

    auto store = OpenOrFail(file);
    ASSERT_NE(store, nullptr);
    const std::vector<RunSummary> runs = store->list(0, 10);
    ASSERT_EQ(runs.size(), 4u);
    // Newest first; the last run's Runvela is gone, so it was interrupted.
    const struct {
        std::string label;
        std::string ending;
        int requested;
    } expected[] = {{"last", ending::interrupted, 5},
                    {"", ending::replaced, 10},
                    {"Cart B", "Stopped", 10},
                    {"Cart A, 50 g", "End", 3}};
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(expected[i].label);
        EXPECT_EQ(runs[i].ending, expected[i].ending);
        const Shown& was = shown[shown.size() - 1 - i];
        EXPECT_EQ(runs[i].points, RecordedPoints(was.table));
        EXPECT_GT(runs[i].points, 0);
        EXPECT_EQ(runs[i].pointsRequested, expected[i].requested);
        const std::optional<StoredRun> run = store->load(runs[i].id);
        ASSERT_TRUE(run.has_value());
        // The record comes back, and the table derived from it is the one that was shown.
        const RunRecord kept = ToRunRecord(*run);
        EXPECT_FALSE(kept.shownTable.has_value()) << "no rendered text is kept";
        EXPECT_EQ(kept.trace, was.record.trace);
        EXPECT_TRUE(kept.trace.tickOriginNs.has_value());
        EXPECT_EQ(kept.parameters, was.record.parameters);
        EXPECT_EQ(kept.adapters, was.record.adapters);
        EXPECT_EQ(kept.ended(), expected[i].ending == "End");
        const ResultsGrid table = RunTable(kept, ',');
        for (int row = 0; row < was.table.rowCount(); ++row)
            for (int column = 0; column < was.table.columnCount(); ++column)
                EXPECT_EQ(table.cell(column, row), was.table.cell(column, row))
                    << "column " << column << ", row " << row;
        EXPECT_EQ(run->beginning.parameters.massTyped, "0,02");
        EXPECT_EQ(run->beginning.programVersion, "1.0");
        EXPECT_EQ(run->beginning.uuid.size(), 36u);
    }
    EXPECT_NE(runs[0].uuid, runs[1].uuid);
}

// A run kept under a comma locale reads as numbers under a dot locale: the store keeps what was
// measured, and each reader renders it with its own separator.
TEST(RunStore, ARunKeptWithACommaReadsWithADot) {
    TempFolder folder;
    const auto file = folder / "runs.sqlite";
    {
        auto store = OpenOrFail(file);
        RecordedStation station(store.get());
        station.connect("0110011001100110011");
        station.start("5", "");
        station.tick(12);
        ASSERT_EQ(station.window.panel(), "End");
    }
    auto store = OpenOrFail(file);
    const RunRecord kept = ToRunRecord(*store->load(store->list(0, 1).at(0).id));
    const std::string csv = ResultsCsv(RunTable(kept, '.'), '.');
    EXPECT_NE(csv.find("\r\n3,0.0620,0.0310,0.0000,3.2258,"), std::string::npos) << csv;
    EXPECT_EQ(csv.find('"'), std::string::npos) << "no quoted text cells";
}

TEST(RunStore, EveryFieldOfABeginningReadsBack) {
    TempFolder folder;
    auto store = OpenOrFail(folder / "runs.sqlite");
    RunBeginning b = testing::SampleBeginning("Ü-label · 50 g", 1'800'000'000'123, 4);
    b.uuid = "0d9c1d7e-8a7b-4c3d-9e2f-112233445566";
    b.rowLabels = {"a", "b", "", "d"}; // not the usual 1, 2, 3
    b.adapters = {"/dev/ttyX0", "sim:gate"};
    b.parameters.decimalSeparator = '.';
    b.points = PointSelection::LeadingEdges;
    b.tickOriginNs = -15'500'000; // the clock's zero lay within the first tick
    const RunStore::RunToken token = store->begin(b);
    store->appendPoints(token, {testing::SamplePoint(1), testing::SamplePoint(2)});
    // A measured change, and one recovered from the counters: between two instants.
    const std::vector<LineChange> changes = {{1'000, ctsBit}, {9'000, 0, 2'000}};
    store->appendChanges(token, changes);
    store->flush();
    const std::vector<RunSummary> runs = store->list(0, 5);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].ending, ending::running) << "open in this very store";
    const std::optional<StoredRun> run = store->load(runs[0].id);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->beginning, b);
    EXPECT_EQ(run->points,
              (std::vector<StoredPoint>{testing::SamplePoint(1), testing::SamplePoint(2)}));
    EXPECT_EQ(run->changes, changes);
    EXPECT_FALSE(store->load(runs[0].id + 1000).has_value());
}

TEST(RunStore, ListsNewestFirstPageByPage) {
    TempFolder folder;
    auto store = OpenOrFail(folder / "runs.sqlite");
    constexpr int runs = 250;
    for (int n = 0; n < runs; ++n) // started out of order: the list sorts by start
        WriteRun(*store, "run " + std::to_string(n), 1'000'000 + (n * 7919) % runs, 2);
    store->flush();
    EXPECT_EQ(store->count(), runs);
    std::vector<RunSummary> all;
    for (int offset = 0; offset < runs + 100; offset += 100) {
        const std::vector<RunSummary> page = store->list(offset, 100);
        EXPECT_EQ(page.size(), static_cast<std::size_t>(std::min(100, std::max(0, runs - offset))));
        all.insert(all.end(), page.begin(), page.end());
    }
    ASSERT_EQ(all.size(), static_cast<std::size_t>(runs));
    for (std::size_t i = 1; i < all.size(); ++i)
        EXPECT_GT(all[i - 1].startedUtcMs, all[i].startedUtcMs);
    EXPECT_EQ(all.front().startedUtcMs, 1'000'000 + runs - 1);
}

TEST(RunStore, RenameDeleteRestoreAndPurge) {
    TempFolder folder;
    auto store = OpenOrFail(folder / "runs.sqlite");
    testing::WriteRuns(*store, "run", 4, 1000, 3);
    std::vector<RunSummary> runs = store->list(0, 10);
    ASSERT_EQ(runs.size(), 4u);

    store->rename(runs[0].id, "Cart A, 50 g");
    EXPECT_EQ(store->list(0, 1)[0].label, "Cart A, 50 g");

    store->remove({runs[1].id, runs[2].id});
    EXPECT_EQ(store->count(), 2);
    EXPECT_EQ(store->count(RunStore::Shelf::RecentlyDeleted), 2);
    const std::vector<RunSummary> deleted = store->list(0, 10, RunStore::Shelf::RecentlyDeleted);
    ASSERT_EQ(deleted.size(), 2u);
    EXPECT_TRUE(deleted[0].deletedUtcMs.has_value());

    store->restore({runs[1].id});
    EXPECT_EQ(store->count(), 3);
    EXPECT_EQ(store->purgeDeleted(0), 0) << "deleted after the epoch, so not before it";
    EXPECT_EQ(store->purgeDeleted(UtcNowMs() + 1), 1);
    EXPECT_EQ(store->count(RunStore::Shelf::RecentlyDeleted), 0);
    EXPECT_FALSE(store->load(runs[2].id).has_value()) << "its points and changes went with it";
    EXPECT_EQ(store->count(), 3);
}

// The grid's choice of points, made while a run is measured or after it ended, is kept with the
// run, and the list counts the points of the choice. The next run is measured with it.
TEST(RunStore, APointsChoiceIsKeptWithItsRun) {
    TempFolder folder;
    const auto file = folder / "runs.sqlite";
    std::vector<Shown> shown;
    {
        auto store = OpenOrFail(file);
        RecordedStation station(store.get());
        station.connect("0101010101010101010101010101010101");
        const auto choose = [&](PointSelection selection) {
            RunContext context = station.keptContext();
            ChoosePoints(context, selection);
            station.recorder.choosePoints(station.record);
        };
        station.start("6", "chosen after the end");
        station.tick(20);
        ASSERT_EQ(station.window.panel(), "End");
        choose(PointSelection::LeadingEdges);
        shown.push_back({station.window.grid, station.record});

        station.start("4", "chosen while measured");
        EXPECT_EQ(station.record.points, PointSelection::LeadingEdges);
        station.tick(3);
        choose(PointSelection::EveryEdge);
        station.tick(20);
        ASSERT_EQ(station.window.panel(), "End");
        shown.push_back({station.window.grid, station.record});
    }
    auto store = OpenOrFail(file);
    const std::vector<RunSummary> runs = store->list(0, 10);
    ASSERT_EQ(runs.size(), 2u);
    const struct {
        PointSelection points;
        int count;
    } expected[] = {{PointSelection::EveryEdge, 4}, {PointSelection::LeadingEdges, 3}};
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        const Shown& was = shown[shown.size() - 1 - i];
        EXPECT_EQ(runs[i].points, expected[i].count);
        EXPECT_EQ(runs[i].points, RecordedPoints(was.table));
        const RunRecord kept = ToRunRecord(*store->load(runs[i].id));
        EXPECT_EQ(kept.points, expected[i].points);
        EXPECT_EQ(ResultsCsv(RunTable(kept, ','), ','), ResultsCsv(was.table, ','));
    }
}

TEST(RunStore, RecorderWithoutAStoreLeavesTheRunAlone) {
    RecordedStation station(nullptr);
    station.connect("0101010101");
    station.start("3", "");
    station.tick(20);
    EXPECT_EQ(station.window.panel(), "End");
    EXPECT_FALSE(station.recorder.recording());
}

} // namespace
} // namespace runvela
