// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The run as the class sees it on the shared page, in JSON: the status panel, the label and start,
// the table's rows (the same texts as the main table, with the reader's decimal separator), the
// fit with its standard error and the two plots. The page's script only draws what this says.
//
// A live run is read as it grows: a feed keeps the rows it has turned into JSON, so a tick costs
// the new points only and a viewer who joins late is sent the rows kept so far.

#include "analysis_plots.h"
#include "control_names.h"
#include "motion_analysis.h"
#include "run_record.h"
#include "run_table.h"
#include "table_text.h"
#include "timing_recording.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace runvela {

// A JSON string literal of UTF-8 text, quotes included; control characters escaped.
std::string JsonQuoted(std::string_view text);
// A JSON number (shortest text that reads back exactly); null for infinities and NaN.
std::string JsonNumber(double value);

// The status panel as the main window shows it, from the record alone: the ending once the run
// has ended; while it runs, the number of the point the blocked beam made (yellow) or, with the
// beam clear, the last such number or "Ready" (lime).
struct PanelView {
    std::string text;
    PanelColour colour = PanelColour::BtnFace;

    bool operator==(const PanelView&) const = default;
};
PanelView PanelOf(const RunRecord& record);

// The most points a shared plot draws; a phone draws fewer than the analysis window.
inline constexpr std::size_t sharedPlotBudget = 500;

// The most rows of a Timing table the page shows: the last ones, with the statistics.
inline constexpr std::size_t sharedTimingRows = 100;

// The Timing window's table as the window keeps it (a poll extends it), shown under the run.
struct SharedTiming {
    TimingMode mode = TimingMode::Changes;
    bool recording = false;
    const ModeTable* table = nullptr;
};

// That table for the page: {"mode":"Gate","recording":true,"columns":[…], "rows":[…],"first":k,
// "total":n,"statistics":[…],"notes":[…]}, the rows the last sharedTimingRows of n from the k-th,
// texts as shown; "recording" while it goes on. Its cost does not grow with the rows.
std::string TimingViewJson(const SharedTiming& timing, char decimalSeparator);

// Follows one run's record for the page, in one decimal separator.
class ShareFeed {
public:
    explicit ShareFeed(char decimalSeparator) : decimalSeparator_(decimalSeparator) {}

    // Reads what the record gained since the last call. A record of another run (another start),
    // or the same with its points chosen anew, starts the feed over: run() changes and the rows
    // begin again from the first.
    void follow(const RunRecord& record);

    char decimalSeparator() const { return decimalSeparator_; }
    // Counts the runs followed, so a viewer knows when to clear its table.
    std::uint64_t run() const { return run_; }
    std::size_t rows() const { return rows_.size(); }
    // {"from":n,"rows":[[Points,Time,…,Work],…]}: the rows from the n-th (0-based) on.
    std::string rowsJson(std::size_t from) const;
    // The rows as the CSV file of the table: header with units, then each point's row. Grown a
    // row at a time, so a long run's file costs its new rows only.
    std::string csv() const { return csvHead_ + csvRows_; }
    // Everything but the rows: {"run":n,"started":null} before the first Start; then run, label,
    // start, parameters, panel, columns, rows shown so far,
    // points requested, ending, the fit and the plots.
    std::string stateJson() const;

private:
    void restart(const RunRecord& record);
    void addRow(std::vector<std::string> row);

    char decimalSeparator_;
    std::uint64_t run_ = 0;
    // What the rows are of: the run's Start on the monotonic clock, its wall-clock start, and
    // which changes are points (chosen again, the table is written anew).
    struct Followed {
        std::int64_t startNs = 0, startedUtcMs = 0;
        PointSelection points = PointSelection::EveryEdge;
        bool operator==(const Followed&) const = default;
    };
    std::optional<Followed> followed_;
    bool hasRun_ = false; // false before the first Start
    RunRecord head_;      // the record without its trace: label, start, parameters, ending
    PanelView panel_;
    std::size_t lastBlocking_ = 0; // the last point made by a change to a blocked beam
    PointFinder finder_;
    std::vector<std::string> columns_;           // the header with units
    std::vector<std::vector<std::string>> rows_; // each row's texts, point number first
    std::string csvHead_, csvRows_;
    PointTimeReader times_;
    std::vector<std::optional<double>> pointTimes_;
    std::size_t timesAnalysed_ = 0;
    MotionAnalysis analysis_{0};
};

} // namespace runvela
