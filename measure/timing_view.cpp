// SPDX-License-Identifier: GPL-3.0-or-later
#include "timing_view.h"

#include "digits_text.h"
#include "quantity_text.h"
#include "results_export.h"

#include <cstdio>

namespace runvela {

namespace {

std::string ClockText(const CalendarTime& t) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return text;
}

// Adds up the raw changes of every adapter slot, whatever gates, pass or mode are shown, so the
// count can differ from the table's row count.
std::size_t ChangeCount(const TimingRecording& recording) {
    std::size_t changes = 0;
    for (const auto& adapter : recording.changes)
        changes += adapter.size();
    return changes;
}

// Before Start the names come from the gates listed; afterwards from the recording's own, because
// its settings index those and the list may differ by then.
std::string SourceText(const TimingRecording& recording, const std::vector<Gate>& listed,
                       const std::vector<Pass>& passes, char decimalSeparator) {
    const std::vector<Gate>& gates = recording.startNs != 0 ? recording.gates : listed;
    std::string text;
    const ModeInputs inputs = InputsOf(recording.mode);
    const auto name = [&](std::size_t g) {
        // An index past the end gives "none", as when no gate is listed and gateA is still at its
        // default 0.
        return g < gates.size() ? GateName(gates[g]) : std::string("none");
    };
    if (!inputs.gateA)
        text = "Gates: every gate listed";
    else if (!inputs.gateB)
        text = "Gate: " + name(recording.settings.gateA);
    else
        text = "Gate A: " + name(recording.settings.gateA) +
               ", gate B: " + name(recording.settings.gateB);
    // Passes are described only with a pass gap set and a recording begun; a startNs of 0 marks
    // one that never started.
    if (!recording.settings.passGap || recording.startNs == 0)
        return text;
    const std::optional<Pass> shown = ShownPass(recording, passes);
    if (!shown)
        return text + "; every pass (" + std::to_string(passes.size()) + ")";
    // Pass times are seconds on the monotonic clock, so Start is subtracted: with startNs
    // 5,000,000,000, a pass starting at 7.5 reads "2.5 s". A pass found here means settings.pass
    // is set, so it can be dereferenced below.
    const double start = static_cast<double>(recording.startNs) / 1e9;
    return text + "; pass " + std::to_string(*recording.settings.pass + 1) + " of " +
           std::to_string(passes.size()) + ", " +
           FixedText(shown->start - start, 1, decimalSeparator) + " s to " +
           FixedText(shown->end - start, 1, decimalSeparator) + " s after Start";
}

} // namespace

// A fresh viewer has no earlier state, so the table and plot are computed from the whole
// recording.
TimingView ViewOf(const TimingRecording& recording, const std::vector<Gate>& listed,
                  char decimalSeparator) {
    TimingViewer viewer;
    viewer.update(recording, listed, decimalSeparator);
    return viewer.take();
}

// The table is updated first, since the passes, notes and plotted column are all read from it. The
// result tells the caller which rows may have changed.
TimingTable::Update TimingViewer::update(const TimingRecording& recording,
                                         const std::vector<Gate>& listed, char decimalSeparator,
                                         std::int64_t settledNs) {
    const bool begun = recording.startNs != 0;
    TimingView& view = view_;
    TimingTable::Update update;
    if (begun) {
        update = table_.update(recording, view.table, settledNs);
        // Notes are appended to below, so without this each update would repeat the earlier ones.
        view.notes.clear();
    } else {
        // An empty recording with the listed gates lets the same table code run before Start. Its
        // words and changes are indexed by adapter number, hence one entry per slot.
        TimingRecording preview;
        preview.gates = listed;
        preview.initial.assign(slotCount, 0);
        preview.changes.assign(slotCount, {});
        preview.mode = recording.mode;
        preview.settings = recording.settings;
        update = table_.update(preview, view.table);
        view.notes = listed.empty() ? "No adapter is connected: press \"Connetc devise\" in the "
                                      "main window, then Start here."
                                    : "Start records every gate listed.";
    }
    // A named empty vector keeps both branches lvalues of one type, so the reference binds to the
    // table's passes without copying them.
    static const std::vector<Pass> none;
    const std::vector<Pass>& passes = begun ? table_.passes() : none;
    view.source = SourceText(recording, listed, passes, decimalSeparator);
    view.passes = passes.size();
    for (const std::string& note : view.table.notes)
        view.notes += (view.notes.empty() ? "" : "\n") + note;
    if (view.table.rowCount() > 0)
        view.notes += std::string(view.notes.empty() ? "" : "\n") + "Times to 0" +
                      decimalSeparator +
                      "01 ms, the statistics to the digits of their SE; copied and saved with "
                      "every digit.";

    // The plotted column can move as rows arrive, when a later summarised column gets its first
    // number. The plotter's kept points then belong to another column, so it must start anew.
    // Compare before view.plotted is overwritten. This also covers a table made anew without
    // numbers: plotted goes from none to a column later, which restarts the plotter.
    const std::optional<std::size_t> plotted = PlottedColumn(view.table);
    const bool plotAnew = update.anew || plotted != view.plotted;
    view.plotted = plotted;
    view.plotTitle = TimingModeName(recording.mode);
    view.rowAxis = RowName(recording.mode);
    view.valueAxis.clear();
    view.residualAxis.clear();
    view.plot = {};
    if (view.plotted) {
        view.valueAxis = view.table.columns()[*view.plotted].name;
        view.residualAxis = ResidualTitle(view.valueAxis);
        view.plot = plotter_.update(view.table, *view.plotted, plotAnew);
    }
    return update;
}

// While running, stopNs is still 0, so nowNs must come from the same monotonic clock as startNs:
// 2e9 to 14.5e9 gives "12.5 s". Only the time of day uses the calendar clock.
std::string RecordingStateText(const TimingRecording& recording, bool running, std::int64_t nowNs,
                               char decimalSeparator) {
    if (recording.startNs == 0)
        return "Not recording";
    const std::int64_t endNs = running ? nowNs : recording.stopNs;
    const std::string seconds =
        FixedText(static_cast<double>(endNs - recording.startNs) / 1e9, 1, decimalSeparator);
    const std::string started = ClockText(LocalCalendarTime(recording.startedUtcMs));
    const std::string counted = Counted(ChangeCount(recording), "change", "changes");
    return running ? "Recording since " + started + ": " + seconds + " s, " + counted
                   : "Recorded from " + started + " for " + seconds + " s: " + counted;
}

// No length gives empty text, which ReadLength() reads back as none.
std::string LengthText(std::optional<double> metres, char decimalSeparator) {
    return metres ? FullText(*metres, decimalSeparator) : std::string();
}

// Before Start startedUtcMs is 0, which would date the file to 1970, so the current time is used.
std::string TimingCsvFileName(const TimingRecording& recording, std::int64_t nowUtcMs) {
    return TimingCsvFileName(
        recording.mode,
        LocalCalendarTime(recording.startNs != 0 ? recording.startedUtcMs : nowUtcMs));
}

std::string FenceRunName(const TimingRecording& recording, const std::optional<RowSpan>& rows) {
    const CalendarTime t = LocalCalendarTime(recording.startedUtcMs);
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", t.year, t.month, t.day);
    const std::size_t gate = recording.settings.gateA;
    std::string name = std::string("Timing recording from ") + date + " " + ClockText(t) +
                       ", gate " +
                       (gate < recording.gates.size() ? GateName(recording.gates[gate]) : "?");
    // A pass is named only when ShownPass() finds it; a chosen pass that is not there is left out,
    // as every pass is then shown.
    if (ShownPass(recording))
        name += ", pass " + std::to_string(*recording.settings.pass + 1) + " of " +
                std::to_string(PassesOf(recording).size());
    // Rows count from 0 with the last one included: first 2 and last 7 read "rows 3 to 8".
    if (rows)
        name +=
            ", rows " + std::to_string(rows->first + 1) + " to " + std::to_string(rows->last + 1);
    return name;
}

} // namespace runvela
