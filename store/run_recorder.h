// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The run's life in the store, step by step as the window lives it: Start begins a kept run,
// each tick (and Stop) sends what the table and the trace gained, and the run ends with how it
// ended. It reads the window's own table and trace, so what is kept is what was shown.

#include "results_grid.h"
#include "run_state.h"
#include "run_store.h"
#include "run_trace.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace runvela {

class RunRecorder {
public:
    // Null: runs are not kept, and every step does nothing.
    explicit RunRecorder(RunStore* store) : store_(store) {}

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

private:
    RunStore* store_;
    std::optional<RunStore::RunToken> token_;
    std::size_t pointsSent_ = 0;
    std::size_t changesSent_ = 0;
};

// A stored run as the earlier runs' window shows it: its table rebuilt cell by cell, its trace.
KeptRun ToKeptRun(const StoredRun& run);

} // namespace runvela
