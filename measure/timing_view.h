// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the window "Timing" shows, computed from its recording: the mode's table (drawn a cell at
// a time through TimingTextView), the notes under it, the plot, the line that says what is being
// recorded, and the texts of its settings and file names. The window only draws these.

#include "analysis_plots.h"
#include "table_text.h"
#include "timing_recording.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace runvela {

struct TimingView {
    ModeTable table;
    // Which gates and pass the table is of: "Gate: DEV0 CTS", "Gate A: DEV0 CTS, gate B: DEV1 CTS;
    // pass 2 of 7, 12,3 s to 14,1 s after Start".
    std::string source;
    std::size_t passes = 0; // with a pass gap; 0 without one
    std::string notes;      // under the table, one a line
    // The plot of the mode's main value; no column when the table holds no number.
    std::optional<std::size_t> plotted;
    std::string plotTitle, rowAxis, valueAxis, residualAxis;
    PlotSeries plot;
};

// The view of `recording`; before its first Start, the mode's columns over the gates listed now and
// what to do.
TimingView ViewOf(const TimingRecording& recording, const std::vector<Gate>& listed,
                  char decimalSeparator);

// That view kept up to date while the recording grows: a poll's update costs the changes it
// brings and the points the plot draws, not the rows recorded.
class TimingViewer {
public:
    // `settledNs` as for TimingTable::update(); what changed in the table.
    TimingTable::Update update(const TimingRecording& recording, const std::vector<Gate>& listed,
                               char decimalSeparator,
                               std::int64_t settledNs = std::numeric_limits<std::int64_t>::max());
    const TimingView& view() const { return view_; }
    TimingView take() { return std::move(view_); }

private:
    TimingTable table_;
    TimingPlotter plotter_;
    TimingView view_;
};

// "Not recording", "Recording since 14:03:27: 12,5 s, 40 changes", "Recorded from 14:03:27 for
// 20,0 s: 40 changes"; `nowNs` on the history's clock ends a recording still running.
std::string RecordingStateText(const TimingRecording& recording, bool running, std::int64_t nowNs,
                               char decimalSeparator);

// A length as the user types it back ("0,05"); empty for none.
std::string LengthText(std::optional<double> metres, char decimalSeparator);

// The CSV file's name for the recording: dated by its Start, or by `nowUtcMs` before one.
std::string TimingCsvFileName(const TimingRecording& recording, std::int64_t nowUtcMs);

// The analysis window's name for the picket fence of the recording's gate A.
std::string FenceRunName(const TimingRecording& recording,
                         const std::optional<RowSpan>& rows = std::nullopt);

} // namespace runvela
