// SPDX-License-Identifier: GPL-3.0-or-later
// A Timing recording kept as it is recorded reads back as it was, through export and import too,
// each line change with its own adapter.

#include "recording_keeper.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

namespace runvela {
namespace {

using testing::OpenOrFail;
using testing::TempFolder;

// Two adapters, a gate on each line, DEV1's DSR wired blocked-when-low.
TimingRecording TwoAdapters() {
    // DEV1 starts with DSR high and DEV2 with both lines low, so mixing up the adapters would show
    // in the initial words as well as in the changes.
    TimingRecording r;
    r.startedUtcMs = 1'797'000'000'000;
    r.startNs = 5'000'000'000;
    // Each gate is adapter, dsr, blockedHigh. The last one, {1, true, false}, is the odd one out
    // that the check looks at by itself.
    r.gates = {{0, false, true}, {0, true, true}, {1, false, true}, {1, true, false}};
    r.initial = {dsrBit, 0, 0, 0};
    // Add() indexes this by adapter without a check, so the lists must exist before the first
    // change is added.
    r.changes.assign(4, {});
    return r;
}

// Turns milliseconds after the start into the recording's own clock: 10 ms on a start of
// 5'000'000'000 gives 5'010'000'000. Call it in time order for each adapter, since it only
// appends.
void Add(TimingRecording& r, std::size_t adapter, std::int64_t ms, std::uint32_t word) {
    r.changes[adapter].push_back({r.startNs + ms * 1'000'000, word});
}

TEST(KeptRecordings, ReadBackAsRecordedThroughExportAndImport) {
    TempFolder folder;
    auto store = OpenOrFail(folder / "runs.sqlite");
    ASSERT_NE(store, nullptr);
    RecordingKeeper keeper(store.get(), "1.0");
    TimingRecording r = TwoAdapters();
    keeper.started(r);
    Add(r, 0, 10, ctsBit | dsrBit);
    Add(r, 1, 11, dsrBit);
    // Two changes are there at this poll. The three added below have no poll after them, so
    // stopped() is the call left to hand them over.
    keeper.polled(r);
    Add(r, 0, 12, dsrBit);
    Add(r, 1, 13, 0);
    Add(r, 0, 40, ctsBit | dsrBit);
    r.stopNs = r.startNs + 100'000'000;
    // Mode, settings and lost adapters are filled in after the last poll, so reading them back
    // shows that the keeper takes them from the recording as it stands at the stop.
    r.mode = TimingMode::Pulse;
    r.settings = {std::nullopt, 0.25, 0, 2, 0.02, 1};
    r.lost = {"DEV1"};
    keeper.stopped(r);
    EXPECT_FALSE(keeper.recording());
    store->flush();

    // An ASSERT in here leaves only the lambda, so a failed check of the first store does not keep
    // the import below from being tried.
    const auto check = [&](RunStore& from, const char* where) {
        SCOPED_TRACE(where);
        const std::vector<RunSummary> runs = from.list(0, 10);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].kind, kind::timing);
        EXPECT_EQ(runs[0].ending, "Stopped");
        const std::optional<StoredRun> stored = from.load(runs[0].id);
        ASSERT_TRUE(stored.has_value());
        const std::optional<TimingRecording> read = ToTimingRecording(*stored);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->startedUtcMs, r.startedUtcMs);
        EXPECT_EQ(read->startNs, r.startNs);
        EXPECT_EQ(read->stopNs, r.stopNs);
        EXPECT_EQ(read->initial, r.initial);
        EXPECT_EQ(read->changes, r.changes);
        EXPECT_EQ(read->mode, r.mode);
        EXPECT_EQ(read->settings.distance, r.settings.distance);
        EXPECT_EQ(read->settings.flagLength, std::nullopt);
        EXPECT_EQ(read->settings.gateB, 2u);
        EXPECT_EQ(read->settings.passGap, 0.02);
        EXPECT_EQ(read->settings.pass, 1u);
        EXPECT_EQ(read->lost, r.lost);
        // The sizes must agree before gates[3] is touched.
        ASSERT_EQ(read->gates.size(), r.gates.size());
        EXPECT_FALSE(read->gates[3].blockedHigh);
        EXPECT_TRUE(read->gates[3].dsr);
        EXPECT_EQ(read->gates[3].adapter, 1);
        // What the window shows of it is what it showed before.
        const ResultsGrid before = RecordingGrid(r, ',');
        const ResultsGrid after = RecordingGrid(*read, ',');
        ASSERT_EQ(after.rowCount(), before.rowCount());
        for (int row = 0; row < before.rowCount(); ++row)
            for (int column = 0; column < before.columnCount(); ++column)
                EXPECT_EQ(after.cell(column, row), before.cell(column, row));
    };
    check(*store, "the store");

    const auto file = folder / "pulse.runvela";
    store->exportRuns({store->list(0, 1)[0].id}, file);
    // A second folder gives an empty store, so the single run that check() expects there can only
    // have come from the file.
    TempFolder elsewhere;
    auto other = OpenOrFail(elsewhere / "runs.sqlite");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->importRuns(file).imported, 1);
    check(*other, "another PC's store");
}

TEST(KeptRecordings, DamagedSettingsAreNotReadAsARecording) {
    StoredRun run;
    run.beginning.kind = kind::timing;
    // Each string spoils one thing, such as a word where pass needs a number, a negative passGap
    // or a line without an equals sign. The answer must be no recording at all, not one with
    // defaults filled in.
    for (const char* settings : {"mode=99\n", "gate=0;1;1\n", "initial=x\n", "no equals sign\n",
                                 "passGap=-1\n", "pass=first\n"}) {
        run.beginning.settings = settings;
        EXPECT_EQ(ToTimingRecording(run), std::nullopt) << settings;
    }
    run.beginning.kind = kind::table;
    run.beginning.settings.clear();
    EXPECT_EQ(ToTimingRecording(run), std::nullopt) << "a table's run";
}

} // namespace
} // namespace runvela
