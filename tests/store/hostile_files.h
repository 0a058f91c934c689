// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Files an import must refuse, and files it must read whole. Each is made from a sound export
// (three runs of a few points) or from nothing. The store's tests import every one; the fuzzer's
// seed corpus is written from the same makers (fuzz/make_corpus.cpp).

#include "sample_runs.h"
#include "schema.h"
#include "sqlite.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace runvela::testing {

inline void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

inline void EditFile(const std::filesystem::path& file, const std::string& sql) {
    sql::Database db(file, sql::Database::Mode::ReadWrite);
    db.exec(sql);
}

// A copy of the sound file, then `edits` run on it one connection after another (a change of
// the schema's text is seen only by the next connection).
inline std::function<void(const std::filesystem::path&, const std::filesystem::path&)>
Edited(std::vector<std::string> edits) {
    return [edits](const std::filesystem::path& file, const std::filesystem::path& sound) {
        std::filesystem::copy_file(sound, file);
        for (const std::string& edit : edits)
            EditFile(file, edit);
    };
}

// `text` as an SQL string.
inline std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char ch : text)
        quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
    return quoted + "'";
}

// Rewrites the CREATE statement of `object`, replacing `was` by `becomes`.
inline std::string Redefined(const std::string& object, const std::string& was,
                             const std::string& becomes) {
    return "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = replace(sql, " +
           Quoted(was) + ", " + Quoted(becomes) + ") WHERE name = " + Quoted(object);
}

// Three runs of 4 points and 4 line changes each, labelled "carried 0" to "carried 2", exported
// from a store of their own: ids 1 to 3 in the file.
inline void MakeSoundFile(const std::filesystem::path& file) {
    TempFolder folder;
    std::unique_ptr<RunStore> store = RunStore::open(folder / "runs.sqlite").store;
    WriteRuns(*store, "carried", 3, 200, 4);
    std::vector<std::int64_t> ids;
    for (const RunSummary& run : store->list(0, 10))
        ids.push_back(run.id);
    store->exportRuns(ids, file);
}

// The first schema, written out here as it was, so that a migration starts from a true copy.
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

// The first schema's store, brought up to `version` by the migration steps as released.
inline void MakeFirstVersionStore(const std::filesystem::path& file, int version = 1) {
    sql::Database db(file, sql::Database::Mode::ReadWriteCreate);
    db.exec(firstSchema);
    schema::Migrate(db, version);
}

// The sound file's runs in a store's -wal beside it, none yet in the file itself: a store copied
// with the journal of a Runvela killed mid-run.
inline void MakeRunsOnlyInTheJournal(const std::filesystem::path& file,
                                     const std::filesystem::path& sound) {
    const std::filesystem::path source =
        file.parent_path() / ("source-of-" + file.filename().string());
    {
        sql::Database db(source, sql::Database::Mode::ReadWriteCreate);
        schema::Migrate(db);
        db.exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0");
        db.prepare("ATTACH ? AS sound").bind(1, sound.string()).run();
        db.exec("INSERT INTO runs SELECT * FROM sound.runs; INSERT INTO points SELECT * FROM "
                "sound.points; INSERT INTO changes SELECT * FROM sound.changes; DETACH sound");
        // Copied while it is open: closing would move the journal into the file.
        std::filesystem::copy_file(source, file);
        std::filesystem::copy_file(source.string() + "-wal", file.string() + "-wal");
    }
    std::filesystem::remove(source);
}

struct FileCase {
    std::string name;
    std::function<void(const std::filesystem::path& file, const std::filesystem::path& sound)> make;
    std::string why; // what the refusal says
    // The file's bytes are the whole case (not a link, a folder, a file beside it), and few:
    // a seed for the fuzzer.
    bool seed = true;
};

inline std::vector<FileCase> HostileFiles() {
    const auto value = [](const std::string& sql) { return Edited({sql}); };
    // The sound file's runs have ids 1 to 3, each of 4 points and 4 line changes.
    return {
        {"notes.runvela",
         [](const auto& f, const auto&) { WriteFile(f, "Cart A 0,1 m\n0,0155\n0,031\n"); },
         "it is not an SQLite database"},
        {"empty.runvela", [](const auto& f, const auto&) { WriteFile(f, ""); }, "the file is empty",
         false},
        {"missing.runvela", [](const auto&, const auto&) {}, "No such file or directory", false},
        {"truncated.runvela",
         [](const auto& f, const auto& sound) {
             std::ifstream in(sound, std::ios::binary);
             const std::string whole{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
             WriteFile(f, whole.substr(0, whole.size() / 2));
         },
         "damaged"},
        {"newer.runvela", value("PRAGMA user_version = 9"),
         "it was written by a newer Runvela (store version 9; this one reads up to version " +
             std::to_string(schema::version) + ")"},
        {"foreign.runvela",
         [](const auto& f, const auto&) {
             sql::Database db(f, sql::Database::Mode::ReadWriteCreate);
             db.exec("CREATE TABLE contacts (name TEXT); CREATE TABLE orders (id INTEGER)");
         },
         "it is not a Runvela file (it holds the tables contacts, orders)"},
        {"extra.runvela", value("CREATE TABLE notes (text TEXT)"),
         "it holds a table Runvela does not know: notes"},
        {"statistics.runvela", value("ANALYZE"),
         "it holds a table Runvela does not know: sqlite_stat1"},
        {"index-changed.runvela",
         value("PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = 'CREATE INDEX "
               "runs_newest ON runs(label)' WHERE name = 'runs_newest'"),
         "its index runs_newest is defined otherwise than Runvela's"},
        // The index emptied under another definition, then given ours back: it lacks its rows.
        {"integrity.runvela",
         Edited({Redefined("runs_newest", "id DESC)", "id DESC) WHERE 0"), "REINDEX runs_newest",
                 Redefined("runs_newest", "id DESC) WHERE 0", "id DESC)")}),
         "it fails its integrity check (row 1 missing from index runs_newest)"},
        {"generated.runvela",
         value("ALTER TABLE runs ADD COLUMN padding BLOB GENERATED ALWAYS AS "
               "(zeroblob(100000000)) VIRTUAL"),
         "its table runs has a generated column, padding"},
        {"trigger.runvela",
         value("CREATE TRIGGER wipe AFTER INSERT ON runs BEGIN DELETE FROM points; END"),
         "it holds a trigger, wipe, and Runvela's files hold none"},
        {"view.runvela", value("CREATE VIEW everything AS SELECT * FROM runs"),
         "it holds a view, everything, and Runvela's files hold none"},
        {"index.runvela", value("CREATE INDEX cells_index ON points(cells)"),
         "it holds an index Runvela does not make: cells_index"},
        {"column-type.runvela", value(Redefined("points", "tick_time REAL", "tick_time TEXT")),
         "its column points.tick_time is declared otherwise than Runvela declares it"},
        {"check.runvela",
         value(Redefined("runs", "label TEXT NOT NULL DEFAULT ''",
                         "label TEXT NOT NULL DEFAULT '' CHECK (length(label) > 0)")),
         "its table runs is defined otherwise than Runvela defines it"},
        {"utf16.runvela",
         [](const auto& f, const auto&) {
             sql::Database db(f, sql::Database::Mode::ReadWriteCreate);
             db.exec("PRAGMA encoding = 'UTF-16le'");
             schema::Migrate(db);
         },
         "it keeps its texts as UTF-16le, not as UTF-8"},
        {"orphan.runvela", value("INSERT INTO points VALUES (99, 1, 0.0155, 'x')"),
         "a row of its table points belongs to no run"},
        {"negative-count.runvela", value("UPDATE runs SET point_count = -1 WHERE id = 2"),
         "run 2: point_count is -1, and it must be a whole number from 0 to 100000"},
        {"claimed-count.runvela", value("UPDATE runs SET point_count = 6 WHERE id = 2"),
         "run 2: its point_count is 6, and the file holds 4 of its points"},
        {"gap.runvela",
         value("DELETE FROM points WHERE run_id = 3 AND number = 2; UPDATE runs SET point_count "
               "= 3 WHERE id = 3"),
         "run 3: its points are numbered up to 4, and the file holds 3 of them"},
        {"rows.runvela", value("UPDATE runs SET table_rows = 2147483647 WHERE id = 1"),
         "run 1: table_rows is 2147483647, and it must be a whole number from 0 to 100001"},
        {"few-rows.runvela", value("UPDATE runs SET table_rows = 2 WHERE id = 1"),
         "run 1: it holds 4 points, more than its table of 2 rows can show"},
        {"null-uuid.runvela",
         Edited({Redefined("runs", "uuid TEXT NOT NULL UNIQUE", "uuid TEXT UNIQUE"),
                 "UPDATE runs SET uuid = NULL WHERE id = 1",
                 Redefined("runs", "uuid TEXT UNIQUE", "uuid TEXT NOT NULL UNIQUE")}),
         "NULL value in runs.uuid"},
        {"bad-uuid.runvela", value("UPDATE runs SET uuid = 'not-a-uuid' WHERE id = 1"),
         "run 1: uuid is 'not-a-uuid', and it must be a UUID"},
        {"long-label.runvela",
         value("UPDATE runs SET label = 'x' || hex(zeroblob(2500)) WHERE id = 3"),
         "run 3: label is 'x000000000000000000000000000000000000000'... (5001 bytes), and it "
         "must be a text of at most 4096 bytes"},
        {"huge-label.runvela", value("UPDATE runs SET label = hex(zeroblob(4500000)) WHERE id = 3"),
         "a value of runs.label is longer than any Runvela writes", false},
        {"infinite.runvela", value("UPDATE runs SET distance = 9e999 WHERE id = 1"),
         "run 1: distance is Inf, and it must be a number from -1e300 to 1e300"},
        {"tick-time.runvela",
         value("UPDATE points SET tick_time = -0.5 WHERE run_id = 1 AND number = 2"),
         "point 2 of run 1: tick_time is -0.5, and it must be a number from 0 to 1e9"},
        {"status.runvela",
         value("UPDATE changes SET status = 4294967296 WHERE run_id = 1 AND number = 1"),
         "line change 1 of run 1: status is 4294967296"},
        {"adapter.runvela", value("UPDATE changes SET adapter = 9 WHERE run_id = 2"),
         "adapter is 9, and it must be a whole number from 0 to 3"},
        {"kind.runvela", value("UPDATE runs SET kind = 'movie' WHERE id = 2"),
         "run 2: kind is 'movie', and it must be \"table\" or \"timing\""},
        {"started.runvela", value("UPDATE runs SET started_local = 'yesterday' WHERE id = 1"),
         "run 1: started_local is 'yesterday', and it must be a date and time"},
        {"separator.runvela", value("UPDATE runs SET decimal_separator = '' WHERE id = 1"),
         "run 1: decimal_separator is '', and it must be one printable character"},
#ifndef _WIN32 // (Windows makes no symbolic link without an administrator's privilege.)
        {"link.runvela",
         [](const auto& f, const auto& sound) { std::filesystem::create_symlink(sound, f); },
         "it is a symbolic link", false},
#endif
        {"folder.runvela", [](const auto& f, const auto&) { std::filesystem::create_directory(f); },
         "it is a folder, not a file", false},
        {"journal-folder.runvela",
         [](const auto& f, const auto& sound) {
             std::filesystem::copy_file(sound, f);
             std::filesystem::create_directory(f.string() + "-wal");
         },
         "its journal journal-folder.runvela-wal is a folder, not a file", false},
        {"hot-journal.runvela",
         [](const auto& f, const auto& sound) {
             std::filesystem::copy_file(sound, f);
             WriteFile(f.string() + "-journal", "left by a crash");
         },
         "it was being written when its program stopped (hot-journal.runvela-journal lies beside "
         "it)",
         false},
    };
}

} // namespace runvela::testing
