// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The run's life in the store, step by step as the run lives it: Start begins a kept run, each tick
// (and Stop) sends what the run's record gained, and the run ends with how it ended. What is kept
// is the record: the parameters, the adapters and the gate's changes; the table is derived from it
// whenever it is shown.

#include "run.h"
#include "run_record.h"
#include "run_store.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace runvela {

class RunRecorder : public RunKeeper {
public:
    // Null: runs are not kept, and every step does nothing.
    explicit RunRecorder(RunStore* store, std::string programVersion = {})
        : store_(store), programVersion_(std::move(programVersion)) {}

    // The run's steps, from Start, the tick and the run's end.
    void replacing(RunContext& context) override;
    void began(RunContext& context) override;
    void ticked(RunContext& context) override;
    void ended(RunContext& context) override;

    // Begins keeping `record`, a run Start has just begun; a run still open ends as replaced.
    void begin(const RunRecord& record);
    // Sends the changes and points the record gained since the last call.
    void update(const RunRecord& record);
    // Ends the open run, if any, as `how`.
    void end(std::string_view how);
    // Keeps the record's choice of points with the run last begun, open or ended.
    void choosePoints(const RunRecord& record);
    bool recording() const { return token_.has_value(); }

    // The kept run being measured; none while no run is kept.
    std::optional<RunStore::RunToken> token() const { return token_; }

private:
    // The points found since the last call, numbered on.
    std::vector<StoredPoint> newPoints(const RunRecord& record);

    RunStore* store_;
    std::string programVersion_;
    std::optional<RunStore::RunToken> token_;
    std::optional<RunStore::RunToken> kept_; // the run last begun, ended or not
    bool tickOriginSent_ = false;
    PointFinder points_;
    std::size_t pointsSent_ = 0;
    std::size_t changesSent_ = 0;
};

// What the store keeps of a record when its run begins.
RunBeginning BeginningOf(const RunRecord& record, const std::string& programVersion);

// A stored run as the windows show it again. A run kept with its table's texts (before every
// change of the gate was a point) keeps that table.
RunRecord ToRunRecord(const StoredRun& run);

} // namespace runvela
