// SPDX-License-Identifier: GPL-3.0-or-later
// Runs carried in .runvela files, files refused, and stores of other versions or damaged.

#include "run_recorder.h"
#include "run_table.h"
#include "schema.h"
#include "sqlite.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

namespace runvela {
namespace {

using testing::OpenOrFail;
using testing::TempFolder;
using testing::WriteRun;

std::string Contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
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

// The first schema, written out here as it was, so that the migration starts from a true copy.
constexpr const char* firstSchema = R"(
PRAGMA application_id = 1381387329;
CREATE TABLE runs (
    id INTEGER PRIMARY KEY, uuid TEXT NOT NULL UNIQUE, started_utc_ms INTEGER NOT NULL,
    started_local TEXT NOT NULL, start_ns INTEGER NOT NULL, points_typed TEXT NOT NULL,
    distance_typed TEXT NOT NULL, mass_typed TEXT NOT NULL, speed_typed TEXT NOT NULL,
    points_requested INTEGER NOT NULL, distance REAL NOT NULL, mass REAL NOT NULL,
    initial_speed REAL NOT NULL, decimal_separator TEXT NOT NULL, adapters TEXT NOT NULL,
    program_version TEXT NOT NULL, label TEXT NOT NULL DEFAULT '', header TEXT NOT NULL,
    table_rows INTEGER NOT NULL, row_labels TEXT, ending TEXT, session TEXT, writer_slot INTEGER);
CREATE TABLE points (run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
    number INTEGER NOT NULL, tick_time REAL NOT NULL, cells TEXT NOT NULL,
    PRIMARY KEY (run_id, number)) WITHOUT ROWID;
CREATE TABLE changes (run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
    number INTEGER NOT NULL, monotonic_ns INTEGER NOT NULL, status INTEGER NOT NULL,
    PRIMARY KEY (run_id, number)) WITHOUT ROWID;
CREATE TABLE writers (slot INTEGER PRIMARY KEY, session TEXT NOT NULL);
INSERT INTO runs VALUES (1, '11111111-2222-4333-8444-555555555555', 1765890000000,
    '2025-12-16 14:00:00', 42, '3', '0,1', '0,02', '0,0', 3, 0.1, 0.02, 0.0, ',', '/dev/pts/3',
    '0.9', 'old cart', 'Points'||char(31)||'Time', 4, NULL, 'End', NULL, NULL);
INSERT INTO points VALUES (1, 1, 0.0155, '0,0155'), (1, 2, 0.031, '0,031'), (1, 3, 0.0465, '0,0465');
INSERT INTO changes VALUES (1, 1, 100, 16), (1, 2, 200, 0);
PRAGMA user_version = 1;
)";

void MakeFirstVersionStore(const std::filesystem::path& file) {
    sql::Database db(file, sql::Database::Mode::ReadWriteCreate);
    db.exec(firstSchema);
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
    EXPECT_EQ(run.trace.changes.size(), 2u);
    EXPECT_EQ(run.trace.pointTimes, (std::vector<double>{0.0155, 0.031, 0.0465}));
}

TEST(RunFiles, AStoreOfTheFirstVersionIsMigrated) {
    TempFolder folder;
    const auto file = folder / "runs.sqlite";
    MakeFirstVersionStore(file);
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

TEST(RunFiles, AFileOfTheFirstVersionImports) {
    TempFolder folder;
    const auto old = folder / "old.runvela";
    MakeFirstVersionStore(old);
    auto store = OpenOrFail(folder / "runs.sqlite");
    EXPECT_EQ(store->importRuns(old).imported, 1);
    ExpectTheOldCart(*store);
}

// The bad files, each made from a sound export or from nothing.
void Exported(RunStore& store, const std::filesystem::path& file) {
    std::vector<std::int64_t> ids;
    for (const RunSummary& run : store.list(0, 100))
        ids.push_back(run.id);
    store.exportRuns(ids, file);
}

void EditFile(const std::filesystem::path& file, const std::string& sql) {
    sql::Database db(file, sql::Database::Mode::ReadWrite);
    db.exec(sql);
}

TEST(RunFiles, BadFilesAreRefusedAndTheStoreStaysAsItWas) {
    TempFolder folder;
    auto store = OpenOrFail(folder / "runs.sqlite");
    testing::WriteRuns(*store, "kept", 3, 100, 300);
    // The runs in the files below are new to the store: others, made elsewhere.
    TempFolder elsewhere;
    auto source = OpenOrFail(elsewhere / "runs.sqlite");
    testing::WriteRuns(*source, "carried", 3, 200, 300);

    const struct {
        std::string name;
        std::function<void(const std::filesystem::path&)> make;
        std::string why;
    } cases[] = {
        {"notes.runvela", [](const auto& f) { WriteFile(f, "Cart A 0,1 m\n0,0155\n0,031\n"); },
         "it is not an SQLite database"},
        {"empty.runvela", [](const auto& f) { WriteFile(f, ""); }, "the file is empty"},
        {"missing.runvela", [](const auto&) {}, "No such file or directory"},
        {"truncated.runvela",
         [&](const auto& f) {
             Exported(*source, f);
             const std::string whole = Contents(f);
             WriteFile(f, whole.substr(0, whole.size() / 2));
         },
         "damaged"},
        {"newer.runvela",
         [&](const auto& f) {
             Exported(*source, f);
             EditFile(f, "PRAGMA user_version = 9");
         },
         "it was written by a newer Runvela (store version 9; this one reads up to version " +
             std::to_string(schema::version) + ")"},
        {"foreign.runvela",
         [](const auto& f) {
             sql::Database db(f, sql::Database::Mode::ReadWriteCreate);
             db.exec("CREATE TABLE contacts (name TEXT); CREATE TABLE orders (id INTEGER)");
         },
         "it is not a Runvela file (it holds the tables contacts, orders)"},
        {"extra.runvela",
         [&](const auto& f) {
             Exported(*source, f);
             EditFile(f, "CREATE TABLE notes (text TEXT)");
         },
         "it holds a table Runvela does not know: notes"},
        {"integrity.runvela",
         [&](const auto& f) {
             Exported(*source, f);
             // The index's entries no longer match its definition.
             EditFile(f, "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = "
                         "'CREATE INDEX runs_newest ON runs(label)' WHERE name = 'runs_newest'");
         },
         "it fails its integrity check"},
    };
    const std::string before = Everything(*store);
    const std::uintmax_t sizeBefore = store->sizeOnDisk();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = folder / c.name;
        c.make(file);
        try {
            store->importRuns(file);
            ADD_FAILURE() << "imported";
        } catch (const StoreError& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.rfind(file.string() + ": nothing was imported: ", 0), 0u) << message;
            EXPECT_NE(message.find(c.why), std::string::npos) << message;
        }
        EXPECT_EQ(Everything(*store), before);
        EXPECT_EQ(store->sizeOnDisk(), sizeBefore);
    }
    // A sound file after all that still imports.
    Exported(*source, folder / "sound.runvela");
    EXPECT_EQ(store->importRuns(folder / "sound.runvela").imported, 3);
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
