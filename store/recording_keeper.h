// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A recording of the Timing window in the run store, written as it is recorded: begun at its
// Start, its line changes sent after each poll, its gates and mode kept at its Stop. It is then
// listed, reopened and exported like any run.

#include "results_grid.h"
#include "run_store.h"
#include "timing_recording.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace runvela {

class RecordingKeeper {
public:
    // Null: recordings are not kept, and every step does nothing.
    RecordingKeeper(RunStore* store, std::string programVersion)
        : store_(store), programVersion_(std::move(programVersion)) {}

    void started(const TimingRecording& recording);
    // Sends the changes recorded since the last call.
    void polled(const TimingRecording& recording);
    // Sends the last changes and the mode as shown, and ends the kept recording as `how`.
    void stopped(const TimingRecording& recording, const std::string& how = "Stopped");
    bool recording() const { return token_.has_value(); }

private:
    RunStore* store_;
    std::string programVersion_;
    std::optional<RunStore::RunToken> token_;
    std::vector<std::size_t> sent_; // per adapter
};

// The recording's gates, words at Start, mode and settings as text, and back; nullopt when the
// text cannot be read.
std::string RecordingSettingsText(const TimingRecording& recording);
// A kept recording as it was recorded; nullopt when the run is none, or its settings are
// unreadable.
std::optional<TimingRecording> ToTimingRecording(const StoredRun& run);

// The recording's mode table as the kept runs' window shows it: its column names, its rows and
// their statistics, numbers with `decimalSeparator`.
ResultsGrid RecordingGrid(const TimingRecording& recording, char decimalSeparator);

// A kept run as the windows show it: its record, and for a Timing recording the recording too,
// its mode table in place of the run's; `problem` says, for the user, why a recording cannot be
// read (its settings are damaged).
struct ShownRun {
    RunRecord record;
    std::optional<TimingRecording> recording;
    std::string problem;
};
ShownRun ShowKeptRun(const StoredRun& run, char decimalSeparator);

} // namespace runvela
