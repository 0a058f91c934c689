// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The run's life in the store, step by step as the window lives it: Start begins a kept run,
// each tick (and Stop) sends what the table and the trace gained, and the run ends with how it
// ended. It reads the window's own table and trace, so what is kept is what was shown.

#include "results_grid.h"
#include "run.h"
#include "run_state.h"
#include "run_store.h"
#include "run_trace.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace runvela {

class RunRecorder : public RunKeeper {
public:
    // The window's table as shown.
    using TableSource = std::function<const ResultsGrid&()>;

    // Null: runs are not kept, and every step does nothing.
    explicit RunRecorder(RunStore* store) : store_(store) {}
    // As a keeper of the run's steps, reading `table` and naming `programVersion` in each run.
    RunRecorder(RunStore* store, TableSource table, std::string programVersion)
        : store_(store), table_(std::move(table)), programVersion_(std::move(programVersion)) {}

    // The run's steps, from Start, the tick and the run's end.
    void replacing(RunContext& context) override;
    void began(RunContext& context) override;
    void ticked(RunContext& context) override;
    void ended(RunContext& context, const std::string& how) override;

    // After a Start that rebuilt the table (and reset the trace). A run still open ends as
    // replaced by Start. `beginning` needs its time, parameters, adapters, version; the table's
    // header, row count and row labels are taken from `table`.
    void begin(RunBeginning beginning, const ResultsGrid& table, const RunTrace& trace);
    // After each tick and after Stop: sends the points and line changes the run gained; once no
    // point remains, ends the run with the status panel's text ("End", "Stopped", "DEV0 lost").
    void update(const RunState& run, const ResultsGrid& table, const RunTrace& trace,
                std::string_view statusText);
    // Ends the open run, if any, as `how`.
    void end(std::string_view how);
    bool recording() const { return token_.has_value(); }

    // The kept run being measured; none while no run is kept.
    std::optional<RunStore::RunToken> token() const { return token_; }

private:
    RunStore* store_;
    TableSource table_;
    std::string programVersion_;
    std::optional<RunStore::RunToken> token_;
    std::size_t pointsSent_ = 0;
    std::size_t changesSent_ = 0;
};

// The user's own clock at `utcMs`.
CalendarTime LocalCalendarTime(std::int64_t utcMs);

// A stored run as the earlier runs' window shows it: its table rebuilt cell by cell, its trace.
KeptRun ToKeptRun(const StoredRun& run);

} // namespace runvela
