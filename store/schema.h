// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The store's tables and their versions. A store and a .runvela file share one schema; its
// version is SQLite's user_version, and application_id marks the file as ours.
//
// A file from outside is held to this: its tables, columns, indexes and constraints must be those
// one of our versions made (as the migration steps make them: a new step needs no new check), and
// each value must pass its column's rule below (a new column needs one rule).

#include "run_record.h"
#include "sqlite.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace runvela::schema {

inline constexpr int version = 4;
inline constexpr std::int32_t applicationId = 0x52564C41; // "RVLA"

// runs.points_rule: which changes of the gate are the run's points.
namespace pointsRule {
inline constexpr char everyEdge[] = "every edge";
inline constexpr char leadingEdges[] = "leading edges";
} // namespace pointsRule

// A column of texts (a row's cells, the header, the adapters) is one text, joined by the unit
// separator, which no cell shows.
inline constexpr char textSeparator = '\x1f';
std::string JoinTexts(const std::vector<std::string>& texts);
std::vector<std::string> SplitTexts(std::string_view joined);
// runs.started_local, "2026-12-16 14:03:27"; fields it lacks stay as CalendarTime has them.
CalendarTime ParseLocalTime(const std::string& text);

// Brings a store of any older version (0: a new, empty file) to `target`, each step in its own
// transaction. Throws SqliteError; a store newer than `target` is left alone (see Unfit()).
void Migrate(sql::Database& db, int target = version);
// The version of the file, read without changing it.
int VersionOf(sql::Database& db);

// What makes `db` unfit to read runs from, in a few words for the user; empty when it is fit.
// Checks the mark, the version, that the schema is exactly one of ours, PRAGMA integrity_check and
// that every point and line change belongs to a run. Throws SqliteError only when reading fails.
std::string Unfit(sql::Database& db, const std::string& schemaName = "main");

// What a value of one column may be in a file from outside, and how runs carry it.
struct ColumnRule {
    std::string table;
    std::string column;
    int since = 1;       // the version whose step added the column
    std::string allowed; // SQL, true for a value that may be imported; `$` stands for the column
    std::string words;   // the same for the user: "a whole number from 0 to 100000"
    // How export and import copy it from the row `s` of a run (points and changes: their own
    // row `s`) in the schema `{from}`; empty: not copied, the store gives its own.
    std::string copied;
    std::string absent; // the same for a source older than `since`; empty: the column's default
};
// One rule for each column of each version.
const std::vector<ColumnRule>& ColumnRules();

// The columns a copy writes into `table` and, in the same order, what it writes: SQL over the
// row `s` of the source, the schema named `from`, of version `fromVersion`.
struct CopiedColumns {
    std::string columns; // "uuid, started_utc_ms, ..."
    std::string values;  // "s.uuid, s.started_utc_ms, ..."
};
CopiedColumns Copied(const std::string& table, int fromVersion, const std::string& from);

// The first value of `db` that breaks its column's rule or its run's consistency, said for the
// user ("the run 3's point_count is -1; it must be a whole number from 0 to 100000"); empty when
// every value is sound. `db` must have passed Unfit().
std::string BadValue(sql::Database& db, const std::string& schemaName = "main");

} // namespace runvela::schema
