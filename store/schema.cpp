// SPDX-License-Identifier: GPL-3.0-or-later
#include "schema.h"

#include "gcc_restrict.h"
#include "run.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <map>
#include <mutex>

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
    // 3 → 4: the run is its record: which changes are points, when its ticks fell due, and the
    // changes recovered from the driver's counters with the instant after which they happened.
    R"(
ALTER TABLE runs ADD COLUMN points_rule TEXT NOT NULL DEFAULT 'every edge';
ALTER TABLE runs ADD COLUMN tick_origin_ns INTEGER;
ALTER TABLE changes ADD COLUMN recovered_after_ns INTEGER;
)",
};

// ---- The shape of a schema: what SQLite says of each table, column, index and key ----

struct SchemaObject {
    std::string type;       // table, index, view, trigger
    std::string definition; // its CREATE statement without white space; empty for SQLite's own
    std::vector<std::string> columns; // a table's: name, type, not null, default, key, hidden
    std::vector<std::string> details; // without rowid, strict, indexes, foreign keys
};
using Shape = std::map<std::string, SchemaObject>;

std::string WithoutSpace(std::string_view text) {
    std::string out;
    for (const char ch : text)
        if (!std::isspace(static_cast<unsigned char>(ch)))
            out += ch;
    return out;
}

// Every row of a query, its columns joined with '|'.
std::vector<std::string> Rows(sql::Database& db, const std::string& query, int skipColumns = 0) {
    std::vector<std::string> rows;
    sql::Statement statement = db.prepare(query);
    const int columns = statement.columnCount();
    while (statement.step()) {
        std::string row;
        for (int column = skipColumns; column < columns; ++column)
            row += (statement.isNull(column) ? "NULL" : statement.text(column)) + "|";
        rows.push_back(row);
    }
    return rows;
}

std::string Quoted(const std::string& name) {
    std::string quoted = "'";
    for (const char ch : name)
        quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
    return quoted + "'";
}

Shape ShapeOf(sql::Database& db, const std::string& schemaName) {
    Shape shape;
    sql::Statement objects =
        db.prepare("SELECT type, name, tbl_name, sql FROM " + schemaName + ".sqlite_schema");
    while (objects.step()) {
        SchemaObject& object = shape[objects.text(1)];
        object.type = objects.text(0);
        object.definition = WithoutSpace(objects.textView(3));
        object.details.push_back("of " + objects.text(2));
    }
    for (auto& [name, object] : shape) {
        RUNVELA_GCC_BUG_105329_BEGIN
        const std::string of = "(" + Quoted(name) + ", " + Quoted(schemaName) + ")";
        RUNVELA_GCC_BUG_105329_END
        if (object.type == "table") {
            object.columns = Rows(db, "SELECT * FROM pragma_table_xinfo" + of, 1);
            const auto add = [&, &details = object.details](const std::string& what,
                                                            const std::string& query) {
                for (const std::string& row : Rows(db, query))
                    details.push_back(what + row);
            };
            add("table ", "SELECT type, ncol, wr, strict FROM pragma_table_list WHERE schema = " +
                              Quoted(schemaName) + " AND name = " + Quoted(name));
            add("index ", "SELECT * FROM pragma_index_list" + of);
            add("key ", "SELECT * FROM pragma_foreign_key_list" + of);
        } else if (object.type == "index") {
            for (const std::string& row : Rows(db, "SELECT * FROM pragma_index_xinfo" + of))
                object.details.push_back("column " + row);
        }
    }
    return shape;
}

// The shape each version's steps make, from a new database in memory.
const Shape& ExpectedShape(int fileVersion) {
    static std::mutex mutex;
    static std::map<int, Shape> shapes;
    std::lock_guard lock(mutex);
    auto found = shapes.find(fileVersion);
    if (found == shapes.end()) {
        sql::Database memory(":memory:", sql::Database::Mode::ReadWriteCreate);
        Migrate(memory, fileVersion);
        found = shapes.emplace(fileVersion, ShapeOf(memory, "main")).first;
    }
    return found->second;
}

// The column's name: the first field of a pragma_table_xinfo row.
std::string ColumnName(const std::string& row) {
    return row.substr(0, row.find('|'));
}

// What differs between a table of the file and ours, in the user's words; empty when nothing.
std::string TableDifference(const std::string& table, const SchemaObject& file,
                            const SchemaObject& ours) {
    std::map<std::string, std::string> theirs;
    for (const std::string& row : file.columns) {
        // pragma_table_xinfo's last field says whether a column is hidden or generated.
        if (row.substr(row.size() - 2) != "0|")
            return "its table " + table + " has a generated column, " + ColumnName(row);
        theirs[ColumnName(row)] = row;
    }
    for (const std::string& row : ours.columns) {
        const auto it = theirs.find(ColumnName(row));
        if (it == theirs.end())
            return "its table " + table + " lacks the column " + ColumnName(row);
        if (it->second != row)
            return "its column " + table + "." + ColumnName(row) +
                   " is declared otherwise than Runvela declares it";
        theirs.erase(it);
    }
    if (!theirs.empty())
        return "its table " + table +
               " has a column Runvela does not know: " + theirs.begin()->first;
    if (file.columns != ours.columns)
        return "the columns of its table " + table + " are in another order";
    if (file.details != ours.details || file.definition != ours.definition)
        return "its table " + table + " is defined otherwise than Runvela defines it";
    return {};
}

// What makes the file's schema other than that of its version; empty when it is the same.
std::string ShapeDifference(const Shape& file, const Shape& ours) {
    for (const auto& [name, object] : file) {
        if (ours.count(name) != 0)
            continue;
        if (object.type == "table")
            return "it holds a table Runvela does not know: " + name;
        if (object.type == "index")
            return "it holds an index Runvela does not make: " + name;
        return "it holds a " + object.type + ", " + name + ", and Runvela's files hold none";
    }
    for (const auto& [name, object] : ours) {
        const auto found = file.find(name);
        if (found == file.end())
            return "its " + object.type + " " + name + " is missing";
        const SchemaObject& theirs = found->second;
        if (theirs.type != object.type)
            return "its " + name + " is a " + theirs.type + ", not a " + object.type;
        if (object.type == "table") {
            if (std::string why = TableDifference(name, theirs, object); !why.empty())
                return why;
        } else if (theirs.details != object.details || theirs.definition != object.definition) {
            return "its " + object.type + " " + name + " is defined otherwise than Runvela's";
        }
    }
    return {};
}

// ---- What each value may be ----

// A rule's SQL over `$` and its words.
struct Allowed {
    std::string sql;
    std::string words;
};

Allowed Whole(std::int64_t least, std::int64_t most) {
    return {"typeof($) = 'integer' AND $ BETWEEN " + std::to_string(least) + " AND " +
                std::to_string(most),
            "a whole number from " + std::to_string(least) + " to " + std::to_string(most)};
}

// A real number within ±`most` (written as SQL reads it), infinity and NaN excluded.
Allowed Real(const std::string& least, const std::string& most) {
    return {"typeof($) = 'real' AND $ BETWEEN " + least + " AND " + most,
            "a number from " + least + " to " + most};
}

Allowed Text(int mostBytes) {
    return {"typeof($) = 'text' AND length(CAST($ AS BLOB)) <= " + std::to_string(mostBytes),
            "a text of at most " + std::to_string(mostBytes) + " bytes"};
}

Allowed Pattern(const std::string& glob, const std::string& words) {
    return {"typeof($) = 'text' AND $ GLOB '" + glob + "'", words};
}

Allowed OneOf(const std::vector<std::string>& texts) {
    std::string list;
    std::string words;
    for (const std::string& text : texts) {
        list += (list.empty() ? "" : ", ") + Quoted(text);
        words += (words.empty() ? "" : " or ") + ("\"" + text + "\"");
    }
    return {"typeof($) = 'text' AND $ IN (" + list + ")", words};
}

Allowed OrNull(const Allowed& allowed) {
    return {"$ IS NULL OR (" + allowed.sql + ")", allowed.words + ", or nothing"};
}

std::string Repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// One column's rule. `copied`: how export and import copy it from a run `s` of the source, empty
// when they do not (the store gives its own); `absent`: the value for a source too old to have it,
// empty for the column's default.
ColumnRule Rule(const char* table, const char* column, int since, const Allowed& allowed,
                std::string copied = "s.$", std::string absent = {}) {
    return {table, column, since, allowed.sql, allowed.words, std::move(copied), std::move(absent)};
}

const std::vector<ColumnRule> columnRules = [] {
    const Allowed utcMs = Whole(0, 253'402'300'799'999); // up to 9999-12-31 UTC
    // Monotonic times in ns, small enough that no difference of two overflows.
    const Allowed monotonicNs = Whole(0, std::int64_t{1} << 62);
    const Allowed id = Whole(1, std::int64_t{1} << 62);
    const Allowed finite = Real("-1e300", "1e300");
    const Allowed typed = Text(1000); // what was typed into a field
    const std::string hex8 = Repeated("[0-9a-f]", 8);
    const std::string hex4 = Repeated("[0-9a-f]", 4);
    const Allowed uuid = Pattern(hex8 + "-" + hex4 + "-" + hex4 + "-" + hex4 + "-" + hex8 + hex4,
                                 "a UUID (8-4-4-4-12 lower-case hexadecimal digits)");
    const std::string digit2 = "[0-9][0-9]";
    const Allowed localTime = Pattern(digit2 + digit2 + "-" + digit2 + "-" + digit2 + " " + digit2 +
                                          ":" + digit2 + ":" + digit2,
                                      "a date and time such as 2026-12-16 14:03:27");
    const Allowed oneCharacter = {"typeof($) = 'text' AND length(CAST($ AS BLOB)) = 1 AND "
                                  "unicode($) BETWEEN 33 AND 126",
                                  "one printable character"};
    const std::string pointsOfRun = "(SELECT count(*) FROM {from}.points p WHERE p.run_id = s.id)";
    const std::string interrupted = "coalesce(s.ending, 'Interrupted')";
    return std::vector<ColumnRule>{
        Rule("runs", "id", 1, id, {}),
        Rule("runs", "uuid", 1, uuid),
        Rule("runs", "started_utc_ms", 1, utcMs),
        Rule("runs", "started_local", 1, localTime),
        Rule("runs", "start_ns", 1, monotonicNs),
        Rule("runs", "points_typed", 1, typed),
        Rule("runs", "distance_typed", 1, typed),
        Rule("runs", "mass_typed", 1, typed),
        Rule("runs", "speed_typed", 1, typed),
        Rule("runs", "points_requested", 1, Whole(0, maximumPoints)),
        Rule("runs", "distance", 1, finite),
        Rule("runs", "mass", 1, finite),
        Rule("runs", "initial_speed", 1, finite),
        Rule("runs", "decimal_separator", 1, oneCharacter),
        Rule("runs", "adapters", 1, Text(4096)),
        Rule("runs", "program_version", 1, Text(200)),
        Rule("runs", "label", 1, Text(4096)),
        Rule("runs", "header", 1, Text(4096)),
        Rule("runs", "table_rows", 1, Whole(0, maximumPoints + 1)),
        Rule("runs", "row_labels", 1, OrNull(Text(2 << 20))),
        // A run still being measured where it was copied from ends there.
        Rule("runs", "ending", 1, OrNull(Text(200)), interrupted, interrupted),
        Rule("runs", "session", 1, OrNull(Text(100)), {}),
        Rule("runs", "writer_slot", 1, OrNull(Whole(0, 65535)), {}),
        Rule("runs", "point_count", 2, Whole(0, maximumPoints), "s.$", pointsOfRun),
        Rule("runs", "deleted_utc_ms", 2, OrNull(utcMs), {}),
        Rule("runs", "kind", 3, OneOf({"table", "timing"})),
        Rule("runs", "settings", 3, OrNull(Text(1 << 20))),
        Rule("runs", "points_rule", 4, OneOf({pointsRule::everyEdge, pointsRule::leadingEdges})),
        // Due a tick before the first tick: may lie before the clock's zero.
        Rule("runs", "tick_origin_ns", 4,
             OrNull(Whole(-(std::int64_t{1} << 62), std::int64_t{1} << 62))),
        Rule("points", "run_id", 1, id, {}),
        Rule("points", "number", 1, Whole(1, maximumPoints)),
        Rule("points", "tick_time", 1, Real("0", "1e9")),
        Rule("points", "cells", 1, Text(4096)),
        Rule("changes", "run_id", 1, id, {}),
        Rule("changes", "number", 1, Whole(1, 1'000'000'000)),
        Rule("changes", "monotonic_ns", 1, monotonicNs),
        Rule("changes", "status", 1, Whole(0, 0xFFFF'FFFF)),
        Rule("changes", "adapter", 3, Whole(0, slotCount - 1)), // DEV0 to DEV3
        Rule("changes", "recovered_after_ns", 4, OrNull(monotonicNs)),
        Rule("writers", "slot", 1, Whole(0, 65535), {}),
        Rule("writers", "session", 1, Text(100), {}),
    };
}();

// How a row of each table is named in a message, as SQL.
std::string RowName(const std::string& table) {
    // A key that is not a whole number is shown as "?": its own rule names it.
    const auto key = [](const char* column) {
        return std::string("coalesce(CASE typeof(") + column + ") WHEN 'integer' THEN " + column +
               " END, '?')";
    };
    if (table == "runs")
        return "'run ' || " + key("id");
    if (table == "points")
        return "'point ' || " + key("number") + " || ' of run ' || " + key("run_id");
    if (table == "changes")
        return "'line change ' || " + key("number") + " || ' of run ' || " + key("run_id");
    return "'a row of " + table + "'";
}

// A value as a message shows it: texts quoted, cut short and a NUL shown as \0, blobs by their
// size.
constexpr const char* shownValue =
    "CASE typeof($) WHEN 'null' THEN 'nothing (NULL)' "
    "WHEN 'text' THEN quote(replace(substr($, 1, 40), char(0), '\\0')) || CASE WHEN "
    "length($) > 40 THEN '... (' || length(CAST($ AS BLOB)) || ' bytes)' ELSE '' END "
    "WHEN 'blob' THEN 'a blob of ' || length($) || ' bytes' ELSE CAST($ AS TEXT) END";

// What must hold between the rows of a run `r`: true when broken, and what to say then (SQL).
struct RunRule {
    int since;
    std::string broken;
    std::string words;
};

const std::string pointsOfR = "(SELECT count(*) FROM {from}.points p WHERE p.run_id = r.id)";
const RunRule runRules[] = {
    {2, "r.point_count <> " + pointsOfR,
     "'its point_count is ' || r.point_count || ', and the file holds ' || " + pointsOfR +
         " || ' of its points'"},
    {1, "(SELECT max(number) FROM {from}.points p WHERE p.run_id = r.id) <> " + pointsOfR,
     "'its points are numbered up to ' || (SELECT max(number) FROM {from}.points p WHERE "
     "p.run_id = r.id) || ', and the file holds ' || " +
         pointsOfR + " || ' of them'"},
    {1, pointsOfR + " > max(r.table_rows - 1, 0)",
     "'it holds ' || " + pointsOfR +
         " || ' points, more than its table of ' || r.table_rows || "
         "' rows can show'"},
};

std::string Replaced(std::string text, const std::string& what, const std::string& with) {
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

} // namespace

int VersionOf(sql::Database& db) {
    return static_cast<int>(db.queryInt("PRAGMA user_version"));
}

void Migrate(sql::Database& db, int target) {
    for (;;) {
        sql::Transaction transaction(db);
        const int current = VersionOf(db);
        if (current >= target)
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
    const Shape shape = ShapeOf(db, schemaName);
    const std::int64_t mark = db.queryInt(prefix + "application_id");
    if (mark != applicationId) {
        std::string list;
        for (const auto& [name, object] : shape)
            if (object.type == "table" && name.rfind("sqlite_", 0) != 0)
                list += (list.empty() ? "" : ", ") + name;
        if (list.empty())
            return "it holds no tables at all";
        return "it is not a Runvela file (it holds the tables " + list + ")";
    }
    const std::int64_t fileVersion = db.queryInt(prefix + "user_version");
    if (fileVersion > version)
        return "it was written by a newer Runvela (store version " + std::to_string(fileVersion) +
               "; this one reads up to version " + std::to_string(version) + ")";
    if (fileVersion < 1)
        return "it has a Runvela mark but no version";
    {
        sql::Statement encoding = db.prepare(prefix + "encoding");
        if (encoding.step() && encoding.text(0) != "UTF-8")
            return "it keeps its texts as " + encoding.text(0) + ", not as UTF-8";
    }
    if (std::string why = ShapeDifference(shape, ExpectedShape(static_cast<int>(fileVersion)));
        !why.empty())
        return why;
    sql::Statement check = db.prepare(prefix + "integrity_check(1)");
    if (check.step()) {
        const std::string result = check.text(0);
        if (result != "ok")
            return "it fails its integrity check (" + result + ")";
    }
    sql::Statement orphans = db.prepare(prefix + "foreign_key_check");
    if (orphans.step())
        return "a row of its table " + orphans.text(0) + " belongs to no run";
    return {};
}

const std::vector<ColumnRule>& ColumnRules() {
    return columnRules;
}

CopiedColumns Copied(const std::string& table, int fromVersion, const std::string& from) {
    CopiedColumns copied;
    for (const ColumnRule& rule : columnRules) {
        const std::string& value = rule.since <= fromVersion ? rule.copied : rule.absent;
        if (rule.table != table || value.empty())
            continue;
        const std::string separator = copied.columns.empty() ? "" : ", ";
        copied.columns += separator + rule.column;
        copied.values += separator + Replaced(Replaced(value, "$", rule.column), "{from}", from);
    }
    return copied;
}

std::string BadValue(sql::Database& db, const std::string& schemaName) {
    const int fileVersion = static_cast<int>(db.queryInt("PRAGMA " + schemaName + ".user_version"));
    // Whether a row of `table` breaks any of its rules: one pass over the table. Only then is
    // each rule asked on its own, to say which value it is.
    std::map<std::string, std::string> breaking;
    for (const ColumnRule& rule : columnRules)
        if (rule.since <= fileVersion)
            breaking[rule.table] +=
                (breaking[rule.table].empty() ? "" : " OR ") +
                ("NOT coalesce((" + Replaced(rule.allowed, "$", rule.column) + "), 0)");
    for (const auto& [table, anyBroken] : breaking) {
        try {
            if (db.queryInt("SELECT EXISTS (SELECT 1 FROM " + schemaName + "." + table + " WHERE " +
                            anyBroken + ")") == 0)
                continue;
        } catch (const sql::SqliteError& error) {
            if (error.code() != SQLITE_TOOBIG) // the rules one by one name the value too long
                throw;
        }
        for (const ColumnRule& rule : columnRules) {
            if (rule.since > fileVersion || rule.table != table)
                continue;
            const std::string column = "\"" + rule.column + "\"";
            sql::Statement bad = db.prepare(
                "SELECT " + RowName(rule.table) + ", " + Replaced(shownValue, "$", column) +
                " FROM " + schemaName + "." + rule.table + " WHERE NOT coalesce((" +
                Replaced(rule.allowed, "$", column) + "), 0) LIMIT 1");
            try {
                if (bad.step())
                    return bad.text(0) + ": " + rule.column + " is " + bad.text(1) +
                           ", and it must be " + rule.words;
            } catch (const sql::SqliteError& error) {
                if (error.code() != SQLITE_TOOBIG)
                    throw;
                return "a value of " + rule.table + "." + rule.column +
                       " is longer than any Runvela writes";
            }
        }
    }
    for (const RunRule& rule : runRules) {
        if (rule.since > fileVersion)
            continue;
        sql::Statement broken =
            db.prepare(Replaced("SELECT 'run ' || r.id || ': ' || " + rule.words + " FROM " +
                                    "{from}.runs r WHERE " + rule.broken + " LIMIT 1",
                                "{from}", schemaName));
        if (broken.step())
            return broken.text(0);
    }
    return {};
}

std::string JoinTexts(const std::vector<std::string>& texts) {
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0)
            joined += textSeparator;
        joined += texts[i];
    }
    return joined;
}

std::vector<std::string> SplitTexts(std::string_view joined) {
    std::vector<std::string> texts;
    if (joined.empty())
        return texts;
    for (;;) {
        const std::size_t end = joined.find(textSeparator);
        texts.emplace_back(joined.substr(0, end));
        if (end == std::string_view::npos)
            return texts;
        joined.remove_prefix(end + 1);
    }
}

CalendarTime ParseLocalTime(const std::string& text) {
    CalendarTime time;
    std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &time.year, &time.month, &time.day, &time.hour,
                &time.minute, &time.second);
    return time;
}

} // namespace runvela::schema
