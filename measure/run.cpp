// SPDX-License-Identifier: GPL-3.0-or-later
#include "run.h"

#include "quantity_text.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace runvela {

namespace {

// The points check compares the spin edit's text with 3 as numbers; a text that is no number
// fails the way the platform's variant comparison does.
bool ReadPoints(RunContext& context, double& points) {
    try {
        points = ReadNumber(context.window.text(Control::CSpinEdit1), context.decimalSeparator);
        return true;
    } catch (const ConversionError&) {
        context.window.reportError("Could not convert variant of type (String) into type (Double)");
        return false;
    }
}

void RejectPoints(WindowOps& window, const char* panelText, int replacement) {
    window.setText(Control::Panel2, panelText);
    window.setStatusColour(PanelColour::White);
    window.setText(Control::CSpinEdit1, std::to_string(replacement));
}

// Distance, mass and initial speed; each is stored as soon as it is read.
bool ReadParameters(RunContext& context) {
    RunState& run = context.run;
    WindowOps& window = context.window;
    try {
        run.distance = ReadNumber(window.text(Control::Edit1), context.decimalSeparator);
        run.mass = ReadNumber(window.text(Control::Edit2), context.decimalSeparator);
        run.speed = ReadNumber(window.text(Control::Edit3), context.decimalSeparator);
        return true;
    } catch (const ConversionError& error) {
        window.reportError(error.message());
        return false;
    }
}

// The line as it was when the tick fell due. An instant the driver no longer holds (a stall
// longer than its history) reads the line as it is now.
std::int32_t ReadSlotAt(Driver& driver, std::uint32_t handle, std::int64_t dueNs,
                        std::uint32_t& word) {
    if (driver.readLineStatusAt(handle, dueNs, &word) == 0)
        return 0;
    return driver.readLineStatus(handle, &word);
}

// The level of the driving slot at Start, on the first tick: the word it read at its due time
// when the line has not changed since Start, else the word as the driver recorded it at Start. A
// first change stamped at the tick's own read is one a scripted line made by that read; reading
// that line again would take its next level, and its level before was the other CTS level.
std::uint32_t LevelAtStart(Driver& driver, std::uint32_t handle, std::uint32_t word,
                           const std::vector<LineChange>& fresh, std::int64_t startNs,
                           std::int64_t dueNs) {
    if (fresh.empty())
        return word;
    std::uint32_t atStart = 0;
    if (fresh.front().monotonicNs < dueNs &&
        driver.readLineStatusAt(handle, startNs, &atStart) == 0)
        return atStart;
    return fresh.front().status ^ ctsBit;
}

// Takes the driving slot's changes of CTS up to the tick's due time from the driver's history
// into the record, after the level at Start on the first tick; `word` is what the tick read.
void TakeChanges(RunContext& context, std::uint32_t handle, std::uint32_t word,
                 std::int64_t dueNs) {
    RunState& run = context.run;
    RunTrace& trace = context.record->trace;
    if (run.drivingHandle != handle) {
        // The first tick, or a run whose driving slot changed: read on from the last change.
        run.drivingHandle = handle;
        run.history =
            HistoryReader(trace.changes.empty() ? trace.startNs : trace.changes.back().monotonicNs);
    }
    std::vector<LineChange> fresh;
    if (run.history.read(context.driver, handle, dueNs, fresh) != 0) {
        // The history no longer reaches back to the last change read (a stall of a minute or
        // more on a busy line): read on from what it holds now, and say so at the end.
        run.historyOverflowed = true;
        run.history = HistoryReader(std::max(run.history.mark(), dueNs));
    }
    if (trace.changes.empty()) {
        trace.changes.push_back({trace.startNs, LevelAtStart(context.driver, handle, word, fresh,
                                                             trace.startNs, dueNs)});
        trace.tickOriginNs = dueNs - tickNs;
    }
    for (const LineChange& change : fresh)
        if (((change.status ^ trace.changes.back().status) & ctsBit) != 0)
            trace.changes.push_back(change);
}

// Appends a row for each point found and not shown yet, up to the points asked for.
void ShowNewPoints(RunContext& context) {
    RunState& run = context.run;
    const RunRecord& record = *context.record;
    run.points.extend(record.trace, static_cast<std::size_t>(run.total));
    const std::vector<GatePoint>& points = run.points.points();
    for (auto k = static_cast<std::size_t>(run.count) + 1; k <= points.size(); ++k) {
        const auto texts = RowTexts(points, k, record.parameters, context.decimalSeparator);
        for (std::size_t column = 0; column < texts.size(); ++column)
            context.window.appendToGridColumn(static_cast<int>(column) + 1, texts[column]);
        run.time = points[k - 1].time.value_or(0.0);
        run.period = PeriodOf(points, k).value_or(0.0);
    }
    run.count = static_cast<std::int32_t>(points.size());
    run.remaining = run.total - run.count;
}

// How every run ends, by its last point, by hand or by a lost adapter: no more points remain, the
// timer stops and the connect command and the parameters can be used again.
void EndRun(RunContext& context, const std::string& panelText, PanelColour colour) {
    WindowOps& window = context.window;
    context.run.remaining = 0;
    window.setText(Control::Panel2, panelText);
    window.setStatusColour(colour);
    window.stopTimer();
    window.setEnabled(Control::Button2, true);
    window.setEnabled(Control::GroupBox1, true);
    if (context.record == nullptr)
        return;
    context.record->ending = panelText;
    if (context.keeper != nullptr)
        context.keeper->ended(context);
    if (const auto notes = RunEndNotes(context.run, *context.record); !notes.empty())
        window.showWarning(notes);
}

// Ends the run when a slot that holds an adapter could not be read in this tick, closing the lost
// handles; "DEV0 lost" names them. True when the run ended.
bool EndRunOnLostAdapters(RunContext& context, const std::array<bool, slotCount>& readFailed) {
    std::string lost;
    for (std::size_t n = 0; n < context.adapters.size(); ++n) {
        AdapterSlot& slot = context.adapters[n];
        if (!readFailed[n] || slot.handle == 0)
            continue;
        lost += (lost.empty() ? "DEV" : ", DEV") + std::to_string(n);
        context.driver.closeAdapter(slot.handle);
        slot.handle = 0;
    }
    if (lost.empty())
        return false;
    EndRun(context, lost + " lost", PanelColour::White);
    return true;
}

// A new record for the run Start begins, keeping the window's choice of points.
void BeginRecord(RunContext& context, std::int64_t startNs) {
    RunRecord& record = *context.record;
    const PointSelection selection = record.points;
    record = RunRecord{};
    record.points = selection;
    record.startedUtcMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    record.started = LocalCalendarTime(record.startedUtcMs);
    WindowOps& window = context.window;
    const RunState& run = context.run;
    record.parameters = {window.text(Control::CSpinEdit1),
                         window.text(Control::Edit1),
                         window.text(Control::Edit2),
                         window.text(Control::Edit3),
                         run.total,
                         run.distance,
                         run.mass,
                         run.speed,
                         context.decimalSeparator};
    for (std::size_t n = 0; n < context.adapters.size(); ++n)
        if (const std::uint32_t handle = context.adapters[n].handle; handle != 0)
            record.adapters.push_back({static_cast<int>(n), context.driver.adapterName(handle)});
    record.trace.startNs = startNs;
}

} // namespace

void StartCommand(RunContext& context) {
    StartCommand(context, MonotonicNs());
}

void StartCommand(RunContext& context, std::int64_t startNs) {
    RunState& run = context.run;
    WindowOps& window = context.window;

    double points = 0.0;
    if (!ReadPoints(context, points))
        return;
    if (minimumPoints > points) {
        RejectPoints(window, "Points > 2", minimumPoints);
        return;
    }
    // The table holds a row per point; past this bound Start would exhaust memory or overflow.
    if (points > maximumPoints) {
        RejectPoints(window, "Points <= 100000", maximumPoints);
        return;
    }

    // Within the bounds, so the conversions to 32 bits are exact truncations toward zero.
    run.total = static_cast<std::int32_t>(std::trunc(points + 1.0));
    if (!ReadParameters(context))
        return;

    run.time = run.period = 0.0;
    run.count = run.remaining = 0;

    if (context.keeper != nullptr)
        context.keeper->replacing(context);
    for (int column = 0; column < gridColumns; ++column)
        window.clearGridColumn(column);
    window.setEnabled(Control::Button2, false);
    window.setEnabled(Control::GroupBox1, false);
    window.setGridSize(gridColumns, run.total);
    for (const char* header : tableHeaders)
        window.appendToGridRow(0, header);
    // Offers the labels 1..points+1; the last finds no empty cell and is dropped.
    while (run.remaining != run.total) {
        ++run.remaining;
        window.appendToGridColumn(0, std::to_string(run.remaining));
    }
    run.total = run.remaining = static_cast<std::int32_t>(std::trunc(points));
    // The gate's changes from the instant Start was pressed are the run's, however long building
    // the table took.
    run.drivingHandle.reset();
    run.historyOverflowed = false;
    if (context.record != nullptr) {
        BeginRecord(context, startNs);
        run.points = PointFinder(context.record->points);
    }

    window.setText(Control::Panel2, "Ready");
    window.setStatusColour(PanelColour::Lime);
    window.startTimer();
    if (context.keeper != nullptr)
        context.keeper->began(context);
}

void MeasurementTick(RunContext& context) {
    MeasurementTick(context, MonotonicNs());
}

void MeasurementTick(RunContext& context, std::int64_t dueNs) {
    RunState& run = context.run;
    WindowOps& window = context.window;

    // Every slot is polled; a failed read leaves the word as the slot before it left it.
    std::uint32_t word = 0;
    std::array<bool, slotCount> readFailed{};
    const AdapterSlot* driving = nullptr; // the slot whose word the tick uses
    std::uint32_t drivingWord = 0;
    for (std::size_t n = 0; n < context.adapters.size(); ++n) {
        AdapterSlot& slot = context.adapters[n];
        readFailed[n] = ReadSlotAt(context.driver, slot.handle, dueNs, word) != 0;
        if (!readFailed[n]) {
            driving = &slot;
            drivingWord = word;
        }
        slot.ctsState = (word & ctsBit) != 0 ? 1 : 0;
    }
    if (run.remaining == 0)
        return; // a tick after the run ended, before the timer stopped
    // An unplugged adapter would read as a low line and make points that never happened.
    if (EndRunOnLostAdapters(context, readFailed))
        return;
    if (context.record != nullptr && driving != nullptr)
        TakeChanges(context, driving->handle, drivingWord, dueNs);

    // The panel shows the point being passed while the beam is blocked.
    if ((word & ctsBit) != 0) {
        window.setText(Control::Panel2, std::to_string(run.count + 1));
        window.setStatusColour(PanelColour::Yellow);
    } else {
        window.setStatusColour(PanelColour::Lime);
    }
    if (context.record != nullptr)
        ShowNewPoints(context);

    if (run.count >= run.total)
        EndRun(context, "End", PanelColour::Red);
    else if (context.keeper != nullptr)
        context.keeper->ticked(context);
}

void StopCommand(RunContext& context) {
    // Before a Start, after the last point or after a stop, no point remains to record.
    if (context.run.remaining == 0)
        return;
    EndRun(context, "Stopped", PanelColour::BtnFace);
}

void ChoosePoints(RunContext& context, PointSelection selection) {
    if (context.record == nullptr)
        return;
    RunRecord& record = *context.record;
    record.points = selection;
    if (record.shownTable || record.parameters.points == 0)
        return; // a table kept as it was shown, or no run yet
    RunState& run = context.run;
    const bool running = run.remaining > 0;
    for (int column = 1; column < gridColumns; ++column) {
        context.window.clearGridColumn(column);
        context.window.appendToGridColumn(column, tableHeaders[static_cast<std::size_t>(column)]);
    }
    run.points = PointFinder(selection);
    run.count = 0;
    ShowNewPoints(context);
    // A run that goes on ends at its next tick when it has its points already.
    if (running)
        run.remaining = std::max(run.remaining, 1);
    else
        run.remaining = 0;
}

std::vector<std::string> RunEndNotes(const RunState& run, const RunRecord& record) {
    std::vector<std::string> notes;
    std::size_t recovered = 0;
    for (const GatePoint& point : PointsOf(record))
        recovered += point.recovered ? 1 : 0;
    if (const std::string text = RecoveredPointsText(recovered); !text.empty())
        notes.push_back(text);
    if (run.historyOverflowed)
        notes.emplace_back("The driver's history no longer held every change of the gate when "
                           "the table read it: changes of the gate are missing from this run.");
    return notes;
}

} // namespace runvela
