// SPDX-License-Identifier: GPL-3.0-or-later
#include "run_recorder.h"

#include <ctime>
#include <utility>

namespace runvela {

CalendarTime LocalCalendarTime(std::int64_t utcMs) {
    const std::time_t seconds = static_cast<std::time_t>(utcMs / 1000);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     local.tm_sec};
}

void RunRecorder::replacing(RunContext& /*context*/) {
    end(ending::replaced);
}

void RunRecorder::began(RunContext& context) {
    if (store_ == nullptr || !table_ || context.trace == nullptr)
        return;
    WindowOps& window = context.window;
    const RunState& run = context.run;
    RunBeginning beginning;
    beginning.startedUtcMs = UtcNowMs();
    beginning.startedLocal = LocalCalendarTime(beginning.startedUtcMs);
    beginning.parameters = {window.text(Control::CSpinEdit1),
                            window.text(Control::Edit1),
                            window.text(Control::Edit2),
                            window.text(Control::Edit3),
                            run.total,
                            run.distance,
                            run.mass,
                            run.speed,
                            context.decimalSeparator};
    for (std::size_t n = 0; n < context.adapters.size(); ++n)
        if (context.adapters[n].handle != 0)
            beginning.adapters.push_back("DEV" + std::to_string(n));
    beginning.programVersion = programVersion_;
    begin(std::move(beginning), table_(), *context.trace);
}

void RunRecorder::ticked(RunContext& context) {
    if (table_ && context.trace != nullptr)
        update(context.run, table_(), *context.trace, {});
}

void RunRecorder::ended(RunContext& context, const std::string& how) {
    if (table_ && context.trace != nullptr)
        update(context.run, table_(), *context.trace, how);
    end(how);
}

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
    // A run with neither a point nor a change of the gate holds nothing to look at again.
    store_->end(*token_, std::string(how), pointsSent_ > 0 || changesSent_ > 1);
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
