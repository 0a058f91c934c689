// SPDX-License-Identifier: GPL-3.0-or-later
#include "run_recorder.h"

#include "run_table.h"

#include <algorithm>
#include <utility>

namespace runvela {

namespace {

// "DEV0 /dev/ttyUSB0", or "DEV0" for an adapter whose device is not known.
std::string AdapterText(const AdapterName& adapter) {
    std::string text = "DEV" + std::to_string(adapter.slot);
    if (!adapter.device.empty())
        text += ' ' + adapter.device;
    return text;
}

// Undoes AdapterText: "DEV0 /dev/ttyUSB0" gives slot 0 and, as the device, everything after the
// first space. Without a space, substr(0, npos) takes the whole text; a slot part other than DEV
// and one digit leaves the slot at its default.
AdapterName ReadAdapterText(const std::string& text) {
    AdapterName adapter;
    const std::size_t space = text.find(' ');
    const std::string slot = text.substr(0, space);
    if (slot.size() == 4 && slot.compare(0, 3, "DEV") == 0 && slot[3] >= '0' && slot[3] <= '9')
        adapter.slot = slot[3] - '0';
    if (space != std::string::npos)
        adapter.device = text.substr(space + 1);
    return adapter;
}

} // namespace

RunBeginning BeginningOf(const RunRecord& record, const std::string& programVersion) {
    RunBeginning beginning;
    beginning.startedUtcMs = record.startedUtcMs;
    beginning.startedLocal = record.started;
    beginning.startNs = record.trace.startNs;
    beginning.parameters = record.parameters;
    for (const AdapterName& adapter : record.adapters)
        beginning.adapters.push_back(AdapterText(adapter));
    beginning.programVersion = programVersion;
    beginning.label = record.label;
    beginning.header.assign(tableHeaders.begin(), tableHeaders.end());
    // One row more than the points asked for, as the header takes row 0: 10 points give 11 rows,
    // and reading the run back numbers its labels 1 to 10.
    beginning.tableRows = record.parameters.points + 1;
    beginning.points = record.points;
    beginning.tickOriginNs = record.trace.tickOriginNs;
    return beginning;
}

void RunRecorder::replacing(RunContext& /*context*/) {
    end(ending::replaced);
}

void RunRecorder::began(RunContext& context) {
    if (context.record != nullptr)
        begin(*context.record);
}

void RunRecorder::ticked(RunContext& context) {
    if (context.record != nullptr)
        update(*context.record);
}

void RunRecorder::ended(RunContext& context) {
    if (context.record == nullptr)
        return;
    // The last changes go out before end(), which drops the token; update() does nothing without
    // one.
    update(*context.record);
    end(context.record->ending);
}

// The beginning carries no line changes, so the counters start at zero and the closing update()
// sends whatever the record holds already. The tick origin differs: when known by now it travels
// with BeginningOf(), and the flag keeps it from being sent twice. Without a store no token is
// set, which turns the later steps into no-ops.
void RunRecorder::begin(const RunRecord& record) {
    end(ending::replaced);
    if (store_ == nullptr)
        return;
    token_ = kept_ = store_->begin(BeginningOf(record, programVersion_));
    tickOriginSent_ = record.trace.tickOriginNs.has_value();
    points_ = PointFinder(record.points);
    pointsSent_ = changesSent_ = 0;
    update(record);
}

std::vector<StoredPoint> RunRecorder::newPoints(const RunRecord& record) {
    // The points as the list counts them, each with the time of the tick that showed it.
    points_.extend(record.trace, static_cast<std::size_t>(std::max(record.parameters.points, 0)));
    const std::vector<GatePoint>& found = points_.points();
    std::vector<StoredPoint> points;
    // Numbers go on from the last call: with 4 points sent and 6 found, points 5 and 6 are
    // returned. Their cells stay empty, which is how ToRunRecord() tells these runs from ones kept
    // with their table's texts.
    for (; pointsSent_ < found.size(); ++pointsSent_) {
        const LineChange& change = record.trace.changes[found[pointsSent_].change];
        points.push_back({static_cast<int>(pointsSent_) + 1,
                          TickTimeOf(record.trace, change.monotonicNs).value_or(0.0),
                          {}});
    }
    return points;
}

void RunRecorder::choosePoints(const RunRecord& record) {
    if (!kept_)
        return;
    if (token_)
        update(record); // what the old rule found is sent first, then replaced whole
    // A fresh finder and a count of zero make newPoints() return the whole list from number 1, as
    // the store deletes the old rows. kept_ outlives end(), so this reaches an ended run too.
    points_ = PointFinder(record.points);
    pointsSent_ = 0;
    store_->choosePoints(*kept_, record.points, newPoints(record));
}

void RunRecorder::update(const RunRecord& record) {
    if (!token_)
        return;
    const std::vector<LineChange>& changes = record.trace.changes;
    // changesSent_ is an index into the record, so the trace must only grow while a run is kept:
    // with 3 of 5 sent, the fourth and fifth go out.
    if (changes.size() > changesSent_) {
        store_->appendChanges(
            *token_, {changes.begin() + static_cast<std::ptrdiff_t>(changesSent_), changes.end()});
        changesSent_ = changes.size();
    }
    if (!tickOriginSent_ && record.trace.tickOriginNs) {
        store_->setTickOrigin(*token_, *record.trace.tickOriginNs);
        tickOriginSent_ = true;
    }
    store_->appendPoints(*token_, newPoints(record));
}

void RunRecorder::end(std::string_view how) {
    if (!token_)
        return;
    // A run with neither a point nor a change of the gate holds nothing to look at again.
    store_->end(*token_, std::string(how), pointsSent_ > 0 || changesSent_ > 1);
    token_.reset();
}

RunRecord ToRunRecord(const StoredRun& stored) {
    const RunBeginning& b = stored.beginning;
    RunRecord run;
    run.number = static_cast<int>(stored.summary.id);
    run.label = stored.summary.label;
    run.started = b.startedLocal;
    run.startedUtcMs = b.startedUtcMs;
    run.parameters = b.parameters;
    for (const std::string& adapter : b.adapters)
        run.adapters.push_back(ReadAdapterText(adapter));
    run.ending = stored.summary.ending;
    run.trace.startNs = b.startNs;
    run.trace.changes = stored.changes;
    run.points = b.points;
    run.trace.tickOriginNs = b.tickOriginNs;
    // Runs kept before the ticks were recorded: the tick times their points were shown at.
    if (!b.tickOriginNs)
        for (const StoredPoint& point : stored.points)
            run.trace.pointTimes.push_back(point.tickTime);
    const bool shown = std::any_of(stored.points.begin(), stored.points.end(),
                                   [](const StoredPoint& p) { return !p.cells.empty(); });
    if (!shown)
        return run;
    // Kept with its table's texts: rebuilt cell by cell, in row order.
    const int columns = static_cast<int>(b.header.size());
    ResultsGrid& table = run.shownTable.emplace(columns, b.tableRows);
    // Row 0 takes the header texts and column 0 the row labels, so cell i of a point goes to
    // column i + 1. The points come in number order, which puts each in its own row.
    for (const std::string& header : b.header)
        table.appendToRow(0, header);
    for (const std::string& label : b.rowLabels)
        table.appendToColumn(0, label);
    for (const StoredPoint& point : stored.points)
        for (std::size_t i = 0; i < point.cells.size(); ++i)
            table.appendToColumn(static_cast<int>(i) + 1, point.cells[i]);
    return run;
}

} // namespace runvela
