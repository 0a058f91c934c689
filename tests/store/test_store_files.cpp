// SPDX-License-Identifier: GPL-3.0-or-later
// Runs carried in .runvela files, files refused, and stores of other versions or damaged.

#include "hostile_files.h"
#include "run_list.h"
#include "run_recorder.h"
#include "run_table.h"
#include "schema.h"
#include "sqlite.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>

namespace runvela {
namespace {

using testing::EditFile;
using testing::OpenOrFail;
using testing::TempFolder;
using testing::WriteFile;
using testing::WriteRun;

std::string Contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Everything the list and the runs hold, ids aside, to compare two stores or a store before and
// after.
std::string Everything(RunStore& store) {
    std::string all;
    for (const RunSummary& summary : store.list(0, 1000)) {
        const std::optional<StoredRun> run = store.load(summary.id);
        all += summary.uuid + "|" + summary.label + "|" + summary.ending + "|" +
               std::to_string(summary.points) + "|" + std::to_string(run->changes.size()) + "\n";
        for (const StoredPoint& point : run->points)
            for (const std::string& cell : point.cells)
                all += cell + ";";
        all += "\n";
    }
    return all;
}

TEST(RunFiles, ExportedRunsImportOnceIntoAnotherStore) {
    TempFolder folder;
    const auto carried = folder / "lesson.runvela";
    std::vector<std::int64_t> chosen;
    std::string exported;
    {
        auto store = OpenOrFail(folder / "a" / "runs.sqlite");
        testing::WriteRuns(*store, "Cart", 3, 1000, 20);
        const std::vector<RunSummary> runs = store->list(0, 10);
        chosen = {runs[0].id, runs[2].id};
        store->exportRuns(chosen, carried);
        for (const std::int64_t id : chosen) { // newest first, as the list shows them
            StoredRun run = *store->load(id);
            exported += run.summary.uuid + run.summary.label;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "lesson.runvela.part"));

    auto other = OpenOrFail(folder / "b" / "runs.sqlite");
    WriteRun(*other, "its own", 5000, 4);
    other->flush();
    const ImportResult first = other->importRuns(carried);
    EXPECT_EQ(first.imported, 2);
    EXPECT_EQ(first.alreadyKept, 0);
    EXPECT_EQ(other->count(), 3);
    const std::string before = Everything(*other);
    const ImportResult again = other->importRuns(carried);
    EXPECT_EQ(again.imported, 0) << "the same file twice imports nothing new";
    EXPECT_EQ(again.alreadyKept, 2);
    EXPECT_EQ(Everything(*other), before);

    // The imported runs are whole: points, cells and trace as they were written.
    std::string imported;
    for (const RunSummary& summary : other->list(1, 2)) {
        const StoredRun run = *other->load(summary.id);
        imported += run.summary.uuid + run.summary.label;
        ASSERT_EQ(run.points.size(), static_cast<std::size_t>(run.beginning.parameters.points));
        EXPECT_EQ(run.changes.size(), run.points.size());
        for (const StoredPoint& point : run.points)
            EXPECT_EQ(point, testing::SamplePoint(point.number));
    }
    EXPECT_EQ(imported, exported);
}

void ExpectTheOldCart(RunStore& store) {
    const std::vector<RunSummary> runs = store.list(0, 10);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].label, "old cart");
    EXPECT_EQ(runs[0].points, 3) << "the point count is filled in by the migration";
    EXPECT_EQ(runs[0].ending, "End");
    // Kept with its table's texts: shown as it was.
    const RunRecord run = ToRunRecord(*store.load(runs[0].id));
    ASSERT_TRUE(run.shownTable.has_value());
    EXPECT_EQ(RunTable(run, '.').cell(1, 3), "0,0465");
    EXPECT_EQ(run.shownTable->cell(0, 2), "2");
    EXPECT_EQ(run.trace.changes, (std::vector<LineChange>{{100, 16}, {200, 0}}));
    EXPECT_EQ(run.trace.pointTimes, (std::vector<double>{0.0155, 0.031, 0.0465}));
    EXPECT_EQ(run.points, PointSelection::EveryEdge);
    EXPECT_FALSE(run.trace.tickOriginNs.has_value());
}

// The stores and files of earlier versions: the first, and the last before the record was kept.
constexpr int earlierVersions[] = {1, 3};

TEST(RunFiles, AStoreOfAnEarlierVersionIsMigrated) {
    for (const int version : earlierVersions) {
        SCOPED_TRACE(version);
        TempFolder folder;
        const auto file = folder / "runs.sqlite";
        testing::MakeFirstVersionStore(file, version);
        {
            auto store = OpenOrFail(file);
            ExpectTheOldCart(*store);
            // It takes new runs beside the old ones, and deletes like any other.
            WriteRun(*store, "new", 1'800'000'000'000, 2);
            store->flush();
            EXPECT_EQ(store->count(), 2);
        }
        sql::Database db(file, sql::Database::Mode::ReadOnly);
        EXPECT_EQ(schema::VersionOf(db), schema::version);
        EXPECT_EQ(db.queryInt("PRAGMA application_id"), schema::applicationId);
    }
}

TEST(RunFiles, AFileOfAnEarlierVersionImports) {
    for (const int version : earlierVersions) {
        SCOPED_TRACE(version);
        TempFolder folder;
        const auto old = folder / "old.runvela";
        testing::MakeFirstVersionStore(old, version);
        auto store = OpenOrFail(folder / "runs.sqlite");
        EXPECT_EQ(store->importRuns(old).imported, 1);
        ExpectTheOldCart(*store);
    }
}

// What importing `file` into `store` says when it refuses it; fails the test when it imports.
std::string Refusal(RunStore& store, const std::filesystem::path& file) {
    try {
        store.importRuns(file);
        ADD_FAILURE() << "imported";
        return {};
    } catch (const StoreError& error) {
        return error.what();
    }
}

TEST(RunFiles, HostileFilesAreRefusedByNameAndTheStoreStaysAsItWas) {
    TempFolder folder;
    auto store = OpenOrFail(folder / "runs.sqlite");
    testing::WriteRuns(*store, "kept", 3, 100, 300);
    // The runs of the files below are new to the store: others, made elsewhere.
    const auto sound = folder / "sound.runvela";
    testing::MakeSoundFile(sound);

    const std::string before = Everything(*store);
    const std::uintmax_t sizeBefore = store->sizeOnDisk();
    for (const testing::FileCase& c : testing::HostileFiles()) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = folder / c.name;
        c.make(file, sound);
        const std::string message = Refusal(*store, file);
        EXPECT_EQ(message.rfind(file.string() + ": nothing was imported: ", 0), 0u) << message;
        EXPECT_NE(message.find(c.why), std::string::npos) << message;
        // In the user's words, not SQLite's complaint about a statement of ours.
        EXPECT_EQ(message.find("SQLite code"), std::string::npos) << message;
        EXPECT_EQ(Everything(*store), before);
        EXPECT_EQ(store->sizeOnDisk(), sizeBefore);
    }
    // A sound file after all that still imports.
    EXPECT_EQ(store->importRuns(sound).imported, 3);
}

// Each column's rule, for a later column too: a value of no column's type (a blob) refuses the
// file, named by its column.
TEST(RunFiles, AValueBreakingItsColumnsRuleRefusesTheFile) {
    TempFolder folder;
    auto store = OpenOrFail(folder / "runs.sqlite");
    const auto sound = folder / "sound.runvela";
    testing::MakeSoundFile(sound);
    EditFile(sound, "INSERT INTO writers VALUES (1, 'a session')");
    std::set<std::string> columns;
    for (const schema::ColumnRule& rule : schema::ColumnRules()) {
        if (rule.column == "id" || rule.column == "slot")
            continue; // a rowid holds whole numbers only
        SCOPED_TRACE(rule.table + "." + rule.column);
        const std::filesystem::path file = folder / (rule.table + "-" + rule.column + ".runvela");
        std::filesystem::copy_file(sound, file);
        const std::string firstRow = rule.table == "runs"      ? "id = 1"
                                     : rule.table == "writers" ? "slot = 1"
                                                               : "run_id = 1 AND number = 1";
        EditFile(file,
                 "UPDATE " + rule.table + " SET " + rule.column + " = x'00' WHERE " + firstRow);
        const std::string message = Refusal(*store, file);
        // A run id of no run is an orphan before it is a bad value.
        const std::string why = rule.column == "run_id"
                                    ? "belongs to no run"
                                    : rule.column + " is a blob of 1 bytes, and it must be ";
        EXPECT_NE(message.find(why), std::string::npos) << message;
        EXPECT_EQ(store->count(), 0);
        columns.insert(rule.table + "." + rule.column);
    }
    EXPECT_GE(columns.size(), 30u);
}

// The rules and the schema's steps go together: a new step's columns each need their rule.
TEST(RunFiles, EveryColumnOfEveryVersionHasOneRule) {
    for (int version = 1; version <= schema::version; ++version) {
        SCOPED_TRACE(version);
        sql::Database db(":memory:", sql::Database::Mode::ReadWriteCreate);
        schema::Migrate(db, version);
        std::multiset<std::string> declared;
        sql::Statement columns = db.prepare(
            "SELECT t.name || '.' || c.name FROM sqlite_schema t, pragma_table_info(t.name) c "
            "WHERE t.type = 'table'");
        while (columns.step())
            declared.insert(columns.text(0));
        std::multiset<std::string> ruled;
        for (const schema::ColumnRule& rule : schema::ColumnRules())
            if (rule.since <= version)
                ruled.insert(rule.table + "." + rule.column);
        EXPECT_EQ(ruled, declared);
    }
}

TEST(RunFiles, AStoreFileIsReadWithTheJournalBesideIt) {
    TempFolder folder;
    const auto sound = folder / "sound.runvela";
    testing::MakeSoundFile(sound);
    const auto copied = folder / "copied.sqlite";
    testing::MakeRunsOnlyInTheJournal(copied, sound);
    ASSERT_GT(std::filesystem::file_size(copied.string() + "-wal"), 0u);
    const std::string file = Contents(copied);
    const std::string journal = Contents(copied.string() + "-wal");

    auto store = OpenOrFail(folder / "runs.sqlite");
    EXPECT_EQ(store->inspectFile(copied).runs.size(), 3u);
    const ImportResult result = store->importRuns(copied);
    EXPECT_EQ(result.imported, 3) << "every run, those in the journal too";
    EXPECT_EQ(store->count(), 3);
    for (const RunSummary& run : store->list(0, 10))
        EXPECT_EQ(store->load(run.id)->points.size(), 4u);
    EXPECT_EQ(Contents(copied), file) << "the file imported from is left as it was";
    EXPECT_EQ(Contents(copied.string() + "-wal"), journal);
}

TEST(RunFiles, AFileIsListedWithoutImportingIt) {
    TempFolder folder;
    const auto sound = folder / "sound.runvela";
    testing::MakeSoundFile(sound);
    auto store = OpenOrFail(folder / "runs.sqlite");
    WriteRun(*store, "its own", 5000, 4);
    store->flush();
    const std::string before = Everything(*store);

    FileContents contents = store->inspectFile(sound);
    ASSERT_EQ(contents.runs.size(), 3u);
    EXPECT_EQ(contents.alreadyKept, 0);
    for (std::size_t i = 0; i < contents.runs.size(); ++i) { // oldest first
        EXPECT_EQ(contents.runs[i].label, "carried " + std::to_string(i));
        EXPECT_EQ(contents.runs[i].startedUtcMs, 200 + static_cast<std::int64_t>(i));
        EXPECT_EQ(contents.runs[i].startedLocal, (CalendarTime{2026, 12, 16, 14, 3, 27}));
        EXPECT_EQ(contents.runs[i].points, 4);
        EXPECT_EQ(contents.runs[i].ending, "End");
    }
    EXPECT_EQ(Everything(*store), before);

    store->importRuns(sound);
    store->remove({store->list(1, 1)[0].id}); // one of them deleted here again
    contents = store->inspectFile(sound);
    EXPECT_EQ(contents.alreadyKept, 2) << "the deleted one would come back";
    // A file it refuses, it refuses to list as well, and in the same words.
    const auto bad = folder / "bad.runvela";
    std::filesystem::copy_file(sound, bad);
    EditFile(bad, "UPDATE runs SET point_count = -1 WHERE id = 2");
    try {
        store->inspectFile(bad);
        ADD_FAILURE() << "listed";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.what(), Refusal(*store, bad));
    }
}

// The question asked before a file opened from outside is imported.
TEST(RunFiles, TheQuestionBeforeAnImportSaysWhatTheFileHolds) {
    const auto run = [](int day, int hour) {
        RunSummary summary;
        summary.startedLocal = CalendarTime{2026, 12, day, hour, 3, 27};
        return summary;
    };
    const std::filesystem::path file = "/home/t/lesson.runvela";
    struct Case {
        std::vector<RunSummary> runs;
        int alreadyKept;
        std::string question;
    };
    const Case cases[] = {
        {{}, 0, "/home/t/lesson.runvela holds no runs: there is nothing to import."},
        {{run(16, 14)},
         0,
         "Import 1 run from /home/t/lesson.runvela, started 2026-12-16 14:03:27?"},
        {{run(16, 14)},
         1,
         "Import 1 run from /home/t/lesson.runvela, started 2026-12-16 14:03:27? It is kept "
         "already."},
        {{run(16, 14), run(16, 15), run(17, 9)},
         2,
         "Import 3 runs from /home/t/lesson.runvela, started from 2026-12-16 14:03:27 to "
         "2026-12-17 09:03:27? 2 of them are kept already and will not be imported again."},
        {{run(16, 14), run(16, 14)},
         2,
         "Import 2 runs from /home/t/lesson.runvela, started 2026-12-16 14:03:27? All are kept "
         "already."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImportQuestion({c.runs, c.alreadyKept}, file), c.question);
}

TEST(RunFiles, ImportAndExportCanBeCancelledAndChangeNothing) {
    TempFolder folder;
    auto store = OpenOrFail(folder / "runs.sqlite");
    testing::WriteRuns(*store, "kept", 250, 100, 3);
    std::vector<std::int64_t> ids;
    for (const RunSummary& run : store->list(0, 1000))
        ids.push_back(run.id);
    const auto file = folder / "lesson.runvela";
    std::vector<double> told;
    store->exportRuns(ids, file, [&](double done) {
        told.push_back(done);
        return true;
    });
    ASSERT_FALSE(told.empty());
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    EXPECT_EQ(told.back(), 1.0);

    // Cancelled at each report in turn: nothing written, nothing imported.
    auto other = OpenOrFail(folder / "other" / "runs.sqlite");
    for (int stopAt = 0; stopAt < 4; ++stopAt) {
        SCOPED_TRACE(stopAt);
        int reports = 0;
        const auto cancelling = [&](double) { return reports++ < stopAt; };
        const auto target = folder / "cancelled.runvela";
        EXPECT_THROW(store->exportRuns(ids, target, cancelling), Cancelled);
        EXPECT_FALSE(std::filesystem::exists(target));
        EXPECT_FALSE(std::filesystem::exists(target.string() + ".part"));
        reports = 0;
        EXPECT_THROW(other->importRuns(file, cancelling), Cancelled);
        EXPECT_EQ(other->count(), 0);
    }
    EXPECT_EQ(other->importRuns(file).imported, 250);
}

TEST(RunFiles, AnExportThatCannotBeWrittenSaysWhereAndLeavesNothing) {
    TempFolder folder;
    auto store = OpenOrFail(folder / "runs.sqlite");
    WriteRun(*store, "one", 1, 3);
    store->flush();
    const auto target = folder / "no such folder" / "lesson.runvela";
    try {
        store->exportRuns({store->list(0, 1)[0].id}, target);
        ADD_FAILURE() << "exported";
    } catch (const StoreError& error) {
        EXPECT_EQ(std::string(error.what()).rfind(target.string() + ": ", 0), 0u) << error.what();
    }
    EXPECT_FALSE(std::filesystem::exists(target.parent_path()));
}

TEST(RunFiles, ADamagedStoreIsMovedAsideAndANewOneBegun) {
    const struct {
        std::string name;
        std::function<void(const std::filesystem::path&)> damage;
    } cases[] = {
        {"overwritten", [](const auto& file) { WriteFile(file, std::string(8192, 'x')); }},
        {"truncated",
         [](const auto& file) {
             {
                 auto store = OpenOrFail(file);
                 testing::WriteRuns(*store, "cut", 3, 1, 2000);
             }
             const std::string whole = Contents(file);
             WriteFile(file, whole.substr(0, whole.size() / 2));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto file = folder / "runs.sqlite";
        c.damage(file);
        const std::string damaged = Contents(file);
        RunStore::Opening opening = RunStore::open(file);
        ASSERT_NE(opening.store, nullptr);
        EXPECT_NE(opening.message.find("was damaged"), std::string::npos) << opening.message;
        std::vector<std::filesystem::path> aside;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            if (entry.path().filename().string().rfind("runs.sqlite.corrupt-", 0) == 0)
                aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(Contents(aside[0]), damaged) << "kept as it was";
        EXPECT_NE(opening.message.find(aside[0].string()), std::string::npos) << opening.message;
        WriteRun(*opening.store, "fresh", 1, 3);
        opening.store->flush();
        EXPECT_EQ(opening.store->count(), 1);
    }
}

TEST(RunFiles, AStoreOfANewerRunvelaIsLeftAlone) {
    TempFolder folder;
    const auto file = folder / "runs.sqlite";
    {
        auto store = OpenOrFail(file);
        WriteRun(*store, "kept", 1, 3);
    }
    EditFile(file, "PRAGMA user_version = 7");
    const std::string bytes = Contents(file);
    RunStore::Opening opening = RunStore::open(file);
    EXPECT_EQ(opening.store, nullptr);
    EXPECT_EQ(opening.message, "Runs are not being kept: " + file.string() +
                                   ": it was written by a newer Runvela (store version 7; this "
                                   "one reads up to version " +
                                   std::to_string(schema::version) + ").");
    EXPECT_EQ(Contents(file), bytes);
}

} // namespace
} // namespace runvela
