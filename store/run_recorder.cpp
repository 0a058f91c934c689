// SPDX-License-Identifier: GPL-3.0-or-later
#include "run_recorder.h"

#include <utility>

namespace runvela {

void RunRecorder::begin(RunBeginning beginning, const ResultsGrid& table, const RunTrace& trace) {
    end(ending::replaced);
    if (store_ == nullptr)
        return;
    beginning.header.clear();
    for (int column = 0; column < table.columnCount(); ++column)
        beginning.header.push_back(table.cell(column, 0));
    beginning.tableRows = table.rowCount();
    beginning.rowLabels.clear();
    for (int row = 1; row < table.rowCount(); ++row)
        beginning.rowLabels.push_back(table.cell(0, row));
    beginning.startNs = trace.startNs;
    token_ = store_->begin(std::move(beginning));
    pointsSent_ = trace.pointTimes.size();
    changesSent_ = trace.changes.size();
}

void RunRecorder::update(const RunState& run, const ResultsGrid& table, const RunTrace& trace,
                         std::string_view statusText) {
    if (!token_)
        return;
    if (trace.pointTimes.size() > pointsSent_) {
        std::vector<StoredPoint> points;
        points.reserve(trace.pointTimes.size() - pointsSent_);
        for (; pointsSent_ < trace.pointTimes.size(); ++pointsSent_) {
            const int row = static_cast<int>(pointsSent_) + 1; // point k lands in row k
            StoredPoint point{row, trace.pointTimes[pointsSent_], {}};
            for (int column = 1; column < table.columnCount(); ++column)
                point.cells.push_back(table.cell(column, row));
            points.push_back(std::move(point));
        }
        store_->appendPoints(*token_, std::move(points));
    }
    if (trace.changes.size() > changesSent_) {
        store_->appendChanges(*token_,
                              {trace.changes.begin() + static_cast<std::ptrdiff_t>(changesSent_),
                               trace.changes.end()});
        changesSent_ = trace.changes.size();
    }
    if (run.remaining == 0)
        end(statusText);
}

void RunRecorder::end(std::string_view how) {
    if (!token_)
        return;
    store_->end(*token_, std::string(how));
    token_.reset();
}

KeptRun ToKeptRun(const StoredRun& stored) {
    const RunBeginning& b = stored.beginning;
    KeptRun run;
    run.number = static_cast<int>(stored.summary.id);
    run.started = b.startedLocal;
    run.points = b.parameters.points;
    run.distance = b.parameters.distance;
    run.mass = b.parameters.mass;
    run.initialSpeed = b.parameters.initialSpeed;
    run.ended = stored.summary.ending == "End";
    const int columns = static_cast<int>(b.header.size());
    run.table = ResultsGrid(columns, b.tableRows);
    for (const std::string& header : b.header)
        run.table.appendToRow(0, header);
    for (const std::string& label : b.rowLabels)
        run.table.appendToColumn(0, label);
    // Points come in row order, so each append lands in the point's own row.
    for (const StoredPoint& point : stored.points)
        for (std::size_t i = 0; i < point.cells.size(); ++i)
            run.table.appendToColumn(static_cast<int>(i) + 1, point.cells[i]);
    run.trace.startNs = b.startNs;
    run.trace.changes = stored.changes;
    for (const StoredPoint& point : stored.points)
        run.trace.pointTimes.push_back(point.tickTime);
    return run;
}

} // namespace runvela
