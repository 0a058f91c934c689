// SPDX-License-Identifier: GPL-3.0-or-later
#include "class_view.h"

#include "schema.h"

namespace runvela::school {

namespace {

// Texts of an array sent as one text joined by the unit separator, which no cell holds.
constexpr const char* joined = "E'\\x1f'";

// ReadSummary() reads these columns by position, 0 to 7, runs() takes the bench from 8, and load()
// counts its own columns from 9. A column added or moved here shifts all those numbers.
const std::string summaryColumns =
    "uuid, label, started_utc_ms, started_local, point_count, points_requested, ending, kind, "
    "bench";

// The row must come from a query that begins with summaryColumns. Fields without a column there,
// such as the id, keep their defaults.
RunSummary ReadSummary(const pg::Result& rows, int row) {
    RunSummary summary;
    summary.uuid = rows.text(row, 0);
    summary.label = rows.text(row, 1);
    summary.startedUtcMs = rows.integer(row, 2);
    summary.startedLocal = schema::ParseLocalTime(rows.text(row, 3));
    summary.points = static_cast<int>(rows.integer(row, 4));
    summary.pointsRequested = static_cast<int>(rows.integer(row, 5));
    summary.ending = rows.text(row, 6);
    summary.kind = rows.text(row, 7);
    return summary;
}

} // namespace

// Listening starts before the first read, so a change made between that read and the first
// waitForNews() is still announced.
ClassView::ClassView(const std::string& connection) : db_(connection) {
    db_.listen("runvela_runs");
}

// The range is half open: a run that starts exactly at toUtcMs belongs to the next range, so
// adjoining lessons never share a run. LatestPerBench() relies on this order; the uuid settles
// runs of a bench that began in the same millisecond.
std::vector<ClassRun> ClassView::runs(std::int64_t fromUtcMs, std::int64_t toUtcMs) {
    const pg::Result rows =
        db_.query("SELECT " + summaryColumns +
                      " FROM runvela.runs WHERE NOT deleted AND started_utc_ms >= $1 AND "
                      "started_utc_ms < $2 ORDER BY bench, started_utc_ms, uuid",
                  {std::to_string(fromUtcMs), std::to_string(toUtcMs)});
    std::vector<ClassRun> runs;
    runs.reserve(static_cast<std::size_t>(rows.rows()));
    for (int row = 0; row < rows.rows(); ++row)
        runs.push_back({rows.text(row, 8), ReadSummary(rows, row)});
    return runs;
}

// Three queries build one run. Repeatable read gives them the same snapshot, so a bench sending at
// that moment cannot make the run's row disagree with its changes or points.
std::optional<StoredRun> ClassView::load(const std::string& uuid) {
    db_.exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    // Ends the transaction on every way out: the early return for an unknown run, an exception and
    // the normal end. The destructor must swallow a failing COMMIT, because an exception leaving
    // it would end the program.
    struct EndRead {
        pg::Connection& db;
        ~EndRead() {
            try {
                db.exec("COMMIT");
            } catch (const pg::PgError&) {
            }
        }
    } endRead{db_};
    // These three arrays follow the 23 columns before them and so are columns 23, 24 and 25 below.
    const std::string arrays = std::string("array_to_string(adapters, ") + joined +
                               "), array_to_string(header, " + joined +
                               "), array_to_string(row_labels, " + joined + ")";
    const pg::Result row =
        db_.query("SELECT " + summaryColumns +
                      ", points_typed, distance_typed, mass_typed, speed_typed, distance, mass, "
                      "initial_speed, decimal_separator, program_version, points_rule, start_ns, "
                      "tick_origin_ns, settings, table_rows, " +
                      arrays + " FROM runvela.runs WHERE uuid = $1",
                  {uuid});
    // No run on the server has this uuid, or none this login may see.
    if (row.rows() != 1)
        return std::nullopt;
    StoredRun run;
    run.summary = ReadSummary(row, 0);
    RunBeginning& b = run.beginning;
    b.uuid = run.summary.uuid;
    b.kind = run.summary.kind;
    b.startedUtcMs = run.summary.startedUtcMs;
    b.startedLocal = run.summary.startedLocal;
    b.label = run.summary.label;
    RunParameters& p = b.parameters;
    p.pointsTyped = row.text(0, 9);
    p.distanceTyped = row.text(0, 10);
    p.massTyped = row.text(0, 11);
    p.speedTyped = row.text(0, 12);
    p.points = run.summary.pointsRequested;
    p.distance = row.real(0, 13);
    p.mass = row.real(0, 14);
    p.initialSpeed = row.real(0, 15);
    const std::string separator = row.text(0, 16);
    // An empty separator is read as a point, since separator[0] would then be no usable character.
    p.decimalSeparator = separator.empty() ? '.' : separator[0];
    b.programVersion = row.text(0, 17);
    b.points = row.text(0, 18) == schema::pointsRule::leadingEdges ? PointSelection::LeadingEdges
                                                                   : PointSelection::EveryEdge;
    b.startNs = row.integer(0, 19);
    // A NULL would read as 0, which is also a possible time, so the field is set only when the
    // column has a value.
    if (!row.isNull(0, 20))
        b.tickOriginNs = row.integer(0, 20);
    if (!row.isNull(0, 21))
        b.settings = row.text(0, 21);
    b.tableRows = static_cast<int>(row.integer(0, 22));
    b.adapters = schema::SplitTexts(row.text(0, 23));
    b.header = schema::SplitTexts(row.text(0, 24));
    b.rowLabels = schema::SplitTexts(row.text(0, 25));

    const pg::Result changes = db_.query("SELECT monotonic_ns, status, adapter, recovered_after_ns "
                                         "FROM runvela.changes WHERE run = $1 ORDER BY number",
                                         {uuid});
    // Each pass adds one entry to changes and one to changeAdapters, so the same index in both
    // means the same change. The status is read as 64 bits first, which keeps values above the
    // signed 32-bit range whole.
    for (int i = 0; i < changes.rows(); ++i) {
        LineChange& change = run.changes.emplace_back(
            LineChange{changes.integer(i, 0), static_cast<std::uint32_t>(changes.integer(i, 1))});
        if (!changes.isNull(i, 3))
            change.recoveredAfterNs = changes.integer(i, 3);
        run.changeAdapters.push_back(static_cast<int>(changes.integer(i, 2)));
    }
    const pg::Result points =
        db_.query(std::string("SELECT number, tick_time, array_to_string(cells, ") + joined +
                      ") FROM runvela.points WHERE run = $1 ORDER BY number",
                  {uuid});
    // The cells come back as one joined text and are split again into the columns they were sent
    // as.
    for (int i = 0; i < points.rows(); ++i)
        run.points.push_back({static_cast<int>(points.integer(i, 0)), points.real(i, 1),
                              schema::SplitTexts(points.text(i, 2))});
    return run;
}

// True says that something changed, not what: the caller reads the runs again to find out.
bool ClassView::waitForNews(int timeoutMs) {
    return db_.waitForNotification(timeoutMs);
}

} // namespace runvela::school
