// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A recording of the Timing window: every change of every connected adapter's word from its Start
// to its Stop, read from the driver's history on its own, beside the main table's run and without
// touching it. The recording is a plain record (when, which gates, the words and their changes,
// the mode and its settings); the mode's table, its text for the clipboard and CSV, and its plot
// are computed from it here.

#include "adapter_slots.h"
#include "analysis_plots.h"
#include "driver.h"
#include "earlier_runs.h"
#include "history_reader.h"
#include "run_record.h"
#include "table_text.h"
#include "timing_modes.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace runvela {

enum class TimingMode { Changes, Gate, Pulse, TwoGates, Pendulum, PicketFence };

// The modes in the order the window offers them, and each one's name there.
inline constexpr TimingMode timingModes[] = {TimingMode::Changes,  TimingMode::Gate,
                                             TimingMode::Pulse,    TimingMode::TwoGates,
                                             TimingMode::Pendulum, TimingMode::PicketFence};

struct TimingSettings {
    std::optional<double> flagLength; // m: Gate, Two gates
    std::optional<double> distance;   // m: Pulse (gate to gate), Picket fence (point to point)
    std::size_t gateA = 0;            // index into the recording's gates
    std::size_t gateB = 0;
    // s: a new pass begins where the mode's gates did not change for longer; none: one pass.
    std::optional<double> passGap;
    std::optional<std::size_t> pass; // the pass shown, from 0; none: every pass

    bool operator==(const TimingSettings&) const = default;
};

// An adapter the recording reads: DEVn, its handle, and its word when it was connected.
struct TimingAdapter {
    int number = 0;
    std::uint32_t handle = 0;
    std::uint32_t wordAtConnect = 0;
};

// The slots that hold an open adapter.
std::vector<TimingAdapter> ConnectedAdapters(const AdapterTable& slots);

// The gates of these adapters: CTS, then DSR, of each, blocked when high.
std::vector<Gate> GatesOf(const std::vector<TimingAdapter>& adapters);

struct TimingRecording {
    std::int64_t startedUtcMs = 0; // Start on the calendar clock, ms since 1970 (UTC)
    std::int64_t startNs = 0;      // Start on the monotonic clock of the line's history
    std::int64_t stopNs = 0;       // Stop on that clock; 0 while it records
    std::vector<Gate> gates;
    // Indexed by the adapter's number (DEVn): its word at Start and its changes from Start on.
    std::vector<std::uint32_t> initial;
    std::vector<std::vector<LineChange>> changes;
    // Adapters that could not be read to the end ("DEV1"): their changes stop where it failed.
    std::vector<std::string> lost;
    bool cut = false; // the recording reached recordingChangeLimit and took no more
    TimingMode mode = TimingMode::Changes;
    TimingSettings settings;
};

// The most changes a recording keeps, of all adapters together: about 32 MB.
inline constexpr std::size_t recordingChangeLimit = 1'000'000;

// Records from Start to Stop. It only reads the driver's history (ReadLineChanges), never the
// line: a scripted line takes its next level at every read, and the main table's ticks read it.
class TimingRecorder {
public:
    explicit TimingRecorder(Driver& driver) : driver_(driver) {}

    // Begins a recording of these adapters' gates at `startNs`; the word of each at that instant
    // comes from its history, or is its word at connect when it has not changed since.
    void start(const std::vector<TimingAdapter>& adapters, const std::vector<Gate>& gates,
               std::int64_t startedUtcMs, std::int64_t startNs);
    // Reads the changes since the last poll up to now; true when there were any.
    bool poll();
    // The instant up to which every adapter's changes are read: one read later can still bring
    // changes after it, never before. The end of time once it no longer records.
    std::int64_t settledNs() const;
    // Reads the last changes and ends the recording at `stopNs`.
    void stop(std::int64_t stopNs);
    bool isRecording() const { return recording_; }
    // The recording so far, or the last one after Stop.
    const TimingRecording& data() const { return data_; }
    // The mode and settings shown, kept with the recording.
    void setMode(TimingMode mode, const TimingSettings& settings);
    // Shows a recording kept earlier, as after its Stop.
    void show(TimingRecording recording);
    // Whether a gate's beam is blocked while its line reads high, also after Stop: the recorded
    // words stay as they were, and every mode reads them anew.
    void setBlockedHigh(std::size_t gate, bool blockedHigh);

private:
    bool readUpTo(std::int64_t untilNs);

    Driver& driver_;
    std::vector<TimingAdapter> adapters_;
    std::vector<HistoryReader> readers_; // one for each adapter read
    std::size_t kept_ = 0;
    bool recording_ = false;
    TimingRecording data_;
};

// The word of a line at `atNs` from its history alone: the last change at or before then. None
// when the history holds no change before then (or cannot be read).
std::optional<std::uint32_t> WordFromHistory(Driver& driver, std::uint32_t handle,
                                             std::int64_t atNs);

// The events of the recording's gates, in time order.
std::vector<GateEvent> EventsOf(const TimingRecording& recording);

// Which settings a mode reads; the window offers only those.
struct ModeInputs {
    bool flagLength = false, distance = false, gateA = false, gateB = false;
};

// A mode: its name in the window, its word in a CSV file's name, what a row of it is on the
// plot's axis ("Cycle", "Pass", "Change"), the settings it reads, what it cannot do without
// (null: nothing more than its gates), and what makes its table from the recording's events.
struct ModeInfo {
    TimingMode mode;
    const char* name;
    const char* fileKind;
    const char* rowName;
    ModeInputs inputs;
    std::string (*problem)(const TimingSettings& settings);
    std::unique_ptr<ModeAccumulator> (*accumulator)(const TimingRecording& recording);
};
const ModeInfo& InfoOf(TimingMode mode);
inline const char* TimingModeName(TimingMode mode) {
    return InfoOf(mode).name;
}
inline ModeInputs InputsOf(TimingMode mode) {
    return InfoOf(mode).inputs;
}
inline const char* RowName(TimingMode mode) {
    return InfoOf(mode).rowName;
}

// The gates the recording's mode reads, as indices into its gates: gate A (and B), or all.
std::vector<std::size_t> GatesInUse(const TimingRecording& recording);
// The passes of the mode's gates; none without a pass gap.
std::vector<Pass> PassesOf(const TimingRecording& recording);
// The span of the pass shown; none when every pass is (or the chosen one is not there).
std::optional<Pass> ShownPass(const TimingRecording& recording);
// The same from passes the caller has already.
std::optional<Pass> ShownPass(const TimingRecording& recording, const std::vector<Pass>& passes);

// The table of the recording's mode, over the pass shown. Picket fence: the changes of gate A.
ModeTable TableOf(const TimingRecording& recording);

// That table kept up to date while the recording grows: each update() merges the changes read
// since the last one and extends the table by their rows, so a poll costs what it brings. A new
// mode, new settings or wiring, or changes taken away (Stop) make the table anew from the whole
// recording. The table lives in the caller's `table`, the same one at every update.
class TimingTable {
public:
    struct Update {
        bool anew = false;    // every row may have changed
        std::size_t kept = 0; // else the rows before this one are as they were
    };
    // Takes the changes up to `settledNs` (RecordingSettledNs()); later ones wait for a later
    // update, as another adapter may still bring changes before them.
    Update update(const TimingRecording& recording, ModeTable& table,
                  std::int64_t settledNs = std::numeric_limits<std::int64_t>::max());
    // The passes of the mode's gates; none without a pass gap.
    const std::vector<Pass>& passes() const;

private:
    bool madeFor(const TimingRecording& recording) const;
    void restart(const TimingRecording& recording, ModeTable& table);
    void restartRows(const TimingRecording& recording, ModeTable& table);
    // Whether the event changed rows shown before (the pass shown began with it).
    bool take(const TimingRecording& recording, const GateEvent& event, ModeTable& table);

    bool made_ = false;
    TimingMode mode_ = TimingMode::Changes;
    TimingSettings settings_;
    std::vector<Gate> gates_;
    std::int64_t startNs_ = 0;
    std::string problem_;
    std::vector<bool> used_; // the gates the mode reads
    std::optional<GateEventMerger> merger_;
    std::optional<PassTracker> passes_;
    std::unique_ptr<ModeAccumulator> rows_;
    std::optional<GateEvent> last_;
    std::vector<GateEvent> batch_;
};

// What is wrong with the settings for the mode, for the user; empty when they will do.
std::string SettingsProblem(TimingMode mode, const TimingSettings& settings, std::size_t gates);

// Reads a length typed by the user (m, or `unit`): empty means none; else a positive number, or an
// error.
struct LengthInput {
    std::optional<double> value;
    std::string error;
};
LengthInput ReadLength(const std::string& text, const char* what, char decimalSeparator,
                       const char* unit = "m");

// The table as text: a header row with units, the rows, then n, mean, SD and SE under the
// summarised columns. Shown: times (s) to 0.01 ms, other values as the main table writes them,
// SE to two significant digits and the mean and SD to the same place. Full: every digit of each
// double, for copies and CSV files (CsvText() of it) that a spreadsheet refits.
enum class Digits { Shown, Full };
TextTable TimingTextTable(const ModeTable& table, char decimalSeparator,
                          Digits digits = Digits::Shown);

// That text a cell at a time, for a view that draws only the rows in sight: cell(r, c) is
// TimingTextTable(...)[r][c]. It reads `table` as it is at each call, so it follows a table that
// grows; the table must outlive it.
class TimingTextView {
public:
    TimingTextView(const ModeTable& table, char decimalSeparator, Digits digits = Digits::Shown);
    // The statistics rows of the rows chosen (none: of every row). They are taken once, here.
    void chooseRows(std::optional<RowSpan> rows);
    const std::optional<RowSpan>& chosenRows() const { return rows_; }
    std::size_t rowCount() const;    // the header row, the rows, the statistics rows
    std::size_t tableRows() const;   // the rows alone
    std::size_t columnCount() const; // "No.", then the table's columns
    std::string cell(std::size_t row, std::size_t column) const;

private:
    std::string value(std::size_t column, double v) const;

    const ModeTable* table_;
    char decimalSeparator_;
    Digits digits_;
    bool summarised_ = false; // statistics rows under the table
    std::optional<RowSpan> rows_;
    std::vector<Statistics> rowsStatistics_; // of each column over rows_
};
// "timing-pendulum-2026-12-16-1403.csv"
std::string TimingCsvFileName(TimingMode mode, const CalendarTime& started);

// The column a mode's plot shows against the pass or cycle number: its main value.
// The last summarised column holding a number, else the first when it holds one.
std::optional<std::size_t> PlottedColumn(const ModeTable& table);
// The residual's axis of a column: "Period − mean (s)" of "Period (s)".
std::string ResidualTitle(const std::string& column);
// That column's numbers against their row numbers (from 1), the mean drawn as a line through them
// and each value's residual from it. At most about plotPointBudget points are drawn: every
// stride-th number.
PlotSeries TimingPlot(const ModeTable& table, std::size_t column);
// The same kept up to date while a TimingTable grows: update() reads only the rows since the last
// one (and the pending rows), so it costs the points drawn, not the rows.
class TimingPlotter {
public:
    PlotSeries update(const ModeTable& table, std::size_t column, bool anew);

private:
    std::size_t column_ = 0;
    std::size_t rows_ = 0;     // the rows read, all before the pending ones
    std::size_t numbered_ = 0; // the numbers among them
    std::size_t stride_ = 1;
    std::vector<double> t_, value_;      // every stride_-th number of those rows
    std::optional<double> first_, last_; // the row numbers of the first and last number
};

// Gate A's changes as the run's trace the analysis reads: the level at Start first, then every
// change, CTS on while the beam is blocked.
// Only the pass shown, when one is; of those, only the changes of the rows chosen, when given (a
// row of the Picket fence table is a change of gate A).
RunTrace PicketFenceTrace(const TimingRecording& recording, std::size_t gate,
                          std::optional<RowSpan> rows = std::nullopt);

// What the window says of rows chosen in its table: "; statistics of rows 3 to 8".
std::string ChosenRowsText(const std::optional<RowSpan>& rows);

} // namespace runvela
