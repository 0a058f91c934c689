// SPDX-License-Identifier: GPL-3.0-or-later
#include "schema.h"

#include <array>
#include <set>

namespace runvela::schema {

namespace {

// Step n brings version n to n + 1. Never change a step once released: add one.
constexpr std::array<const char*, version> steps = {
    // 0 → 1: the runs, their points and line changes, and the processes writing them.
    R"(
CREATE TABLE runs (
    id INTEGER PRIMARY KEY,
    uuid TEXT NOT NULL UNIQUE,
    started_utc_ms INTEGER NOT NULL,
    started_local TEXT NOT NULL,
    start_ns INTEGER NOT NULL,
    points_typed TEXT NOT NULL,
    distance_typed TEXT NOT NULL,
    mass_typed TEXT NOT NULL,
    speed_typed TEXT NOT NULL,
    points_requested INTEGER NOT NULL,
    distance REAL NOT NULL,
    mass REAL NOT NULL,
    initial_speed REAL NOT NULL,
    decimal_separator TEXT NOT NULL,
    adapters TEXT NOT NULL,
    program_version TEXT NOT NULL,
    label TEXT NOT NULL DEFAULT '',
    header TEXT NOT NULL,
    table_rows INTEGER NOT NULL,
    row_labels TEXT,
    ending TEXT,
    session TEXT,
    writer_slot INTEGER
);
CREATE TABLE points (
    run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
    number INTEGER NOT NULL,
    tick_time REAL NOT NULL,
    cells TEXT NOT NULL,
    PRIMARY KEY (run_id, number)
) WITHOUT ROWID;
CREATE TABLE changes (
    run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
    number INTEGER NOT NULL,
    monotonic_ns INTEGER NOT NULL,
    status INTEGER NOT NULL,
    PRIMARY KEY (run_id, number)
) WITHOUT ROWID;
CREATE TABLE writers (slot INTEGER PRIMARY KEY, session TEXT NOT NULL);
)",
    // 1 → 2: the list reads each run's point count and order from the runs table alone, and
    // deleted runs wait in "recently deleted".
    R"(
ALTER TABLE runs ADD COLUMN point_count INTEGER NOT NULL DEFAULT 0;
ALTER TABLE runs ADD COLUMN deleted_utc_ms INTEGER;
UPDATE runs SET point_count = (SELECT count(*) FROM points WHERE points.run_id = runs.id);
CREATE INDEX runs_newest ON runs(started_utc_ms DESC, id DESC);
)",
    // 2 → 3: recordings of the Timing window beside the table's runs: their kind, their gates
    // and mode as text, and the adapter (DEVn) of each line change.
    R"(
ALTER TABLE runs ADD COLUMN kind TEXT NOT NULL DEFAULT 'table';
ALTER TABLE runs ADD COLUMN settings TEXT;
ALTER TABLE changes ADD COLUMN adapter INTEGER NOT NULL DEFAULT 0;
)",
};

const std::set<std::string> ourTables = {"runs", "points", "changes", "writers"};

} // namespace

int VersionOf(sql::Database& db) {
    return static_cast<int>(db.queryInt("PRAGMA user_version"));
}

void Migrate(sql::Database& db) {
    for (;;) {
        sql::Transaction transaction(db);
        const int current = VersionOf(db);
        if (current >= version)
            return;
        if (current == 0)
            db.exec("PRAGMA application_id = " + std::to_string(applicationId));
        db.exec(steps[static_cast<std::size_t>(current)]);
        db.exec("PRAGMA user_version = " + std::to_string(current + 1));
        transaction.commit();
    }
}

std::string Unfit(sql::Database& db, const std::string& schemaName) {
    const std::string prefix = "PRAGMA " + schemaName + ".";
    std::set<std::string> tables;
    {
        sql::Statement names = db.prepare("SELECT name FROM " + schemaName +
                                          ".sqlite_schema WHERE type = 'table' AND name NOT LIKE "
                                          "'sqlite\\_%' ESCAPE '\\' ORDER BY name");
        while (names.step())
            tables.insert(names.text(0));
    }
    const std::int64_t mark = db.queryInt(prefix + "application_id");
    if (mark != applicationId) {
        if (tables.empty())
            return "it holds no tables at all";
        std::string list;
        for (const std::string& table : tables)
            list += (list.empty() ? "" : ", ") + table;
        return "it is not a Runvela file (it holds the tables " + list + ")";
    }
    const std::int64_t fileVersion = db.queryInt(prefix + "user_version");
    if (fileVersion > version)
        return "it was written by a newer Runvela (store version " + std::to_string(fileVersion) +
               "; this one reads up to version " + std::to_string(version) + ")";
    if (fileVersion < 1)
        return "it has a Runvela mark but no version";
    for (const std::string& table : tables)
        if (ourTables.count(table) == 0)
            return "it holds a table Runvela does not know: " + table;
    for (const std::string& table : ourTables)
        if (tables.count(table) == 0)
            return "its table " + table + " is missing";
    sql::Statement check = db.prepare(prefix + "integrity_check(1)");
    if (check.step()) {
        const std::string result = check.text(0);
        if (result != "ok")
            return "it fails its integrity check (" + result + ")";
    }
    return {};
}

} // namespace runvela::schema
