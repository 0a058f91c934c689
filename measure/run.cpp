// SPDX-License-Identifier: GPL-3.0-or-later
#include "run.h"

#include "kinematics.h"
#include "quantity_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace runvela {

namespace {

constexpr const char* headers[gridColumns] = {
    "Points", "Time", "Period", "Acceleration", "Speed", "Strong", "Impulse", "Energy", "Work"};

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
// longer than its history) reads the line as it is now, and `readNow` says so.
std::int32_t ReadSlotAt(Driver& driver, std::uint32_t handle, std::int64_t dueNs,
                        std::uint32_t& word, bool& readNow) {
    if (driver.readLineStatusAt(handle, dueNs, &word) == 0)
        return 0;
    const std::int32_t status = driver.readLineStatus(handle, &word);
    readNow = readNow || status == 0;
    return status;
}

// Four changes of the gate for each point asked for: a point needs one, and a pulse shorter than
// a tick two more. The bound keeps a chattering line or a long run from holding more memory than
// its table does, so that the earlier runs' limit on rows bounds their traces too.
constexpr std::size_t traceChangesPerPoint = 4;

// The level of the driving slot at Start, from the first tick: the word it read at its due time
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

// Adds the driving slot's changes of CTS up to the tick's due time that the trace does not hold
// yet, after the level at Start on the first tick; `word` is what the tick read.
void KeepChanges(Driver& driver, std::uint32_t handle, std::uint32_t word, std::int64_t dueNs,
                 RunTrace& trace) {
    if (trace.changesCut)
        return;
    std::vector<LineChange> fresh;
    LineChange read[64];
    std::int32_t count = 0;
    std::int64_t since = trace.readUpToNs;
    while (since < dueNs && driver.readLineChanges(handle, since, read, 64, &count) == 0) {
        for (std::int32_t i = 0; i < count && read[i].monotonicNs <= dueNs; ++i)
            fresh.push_back(read[i]);
        if (count < 64 || read[count - 1].monotonicNs > dueNs)
            break;
        since = read[count - 1].monotonicNs;
    }
    trace.readUpToNs = std::max(trace.readUpToNs, dueNs);
    if (trace.changes.empty())
        trace.changes.push_back(
            {trace.startNs, LevelAtStart(driver, handle, word, fresh, trace.startNs, dueNs)});
    for (const LineChange& change : fresh) {
        if (((change.status ^ trace.changes.back().status) & ctsBit) == 0)
            continue;
        if (trace.changes.size() >= trace.changeLimit) {
            trace.changesCut = true;
            return;
        }
        trace.changes.push_back(change);
    }
}

// What the gate did since the tick before, from the changes this tick added to the trace.
struct GateSinceLastTick {
    std::int32_t changes = 0; // changes of CTS
    bool seen = false;        // the last of them brought the level the tick read
    // When that change happened, if the driver stamped it: a change stamped at the very instant
    // the tick read the line was recorded by that read (a scripted line), and says no more than
    // the tick's own time.
    std::optional<std::int64_t> edgeNs;
};

GateSinceLastTick FollowGate(RunTrace& trace, std::size_t firstNew, bool high, std::int64_t dueNs) {
    GateSinceLastTick gate;
    // The first tick of a run only learns the level: it counts as seen.
    if (!trace.gateHigh) {
        trace.gateHigh = high;
        return gate;
    }
    bool level = *trace.gateHigh;
    std::int64_t lastNs = 0;
    for (std::size_t i = firstNew; i < trace.changes.size(); ++i) {
        const bool changeHigh = (trace.changes[i].status & ctsBit) != 0;
        if (changeHigh == level)
            continue; // DSR alone, or a repeat of the level
        level = changeHigh;
        lastNs = trace.changes[i].monotonicNs;
        ++gate.changes;
    }
    trace.gateHigh = high;
    trace.changesSincePoint += gate.changes;
    gate.seen = gate.changes > 0 && level == high;
    if (gate.seen && lastNs < dueNs)
        gate.edgeNs = lastNs;
    return gate;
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
    if (context.keeper != nullptr)
        context.keeper->ended(context, panelText);
    if (context.trace != nullptr && context.trace->missedChanges > 0)
        window.showWarning(
            {MissedChangesText(context.trace->missedChanges, context.decimalSeparator)});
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

    run.time = run.period = run.previousPeriod = run.periodChange = 0.0;
    run.acceleration = run.force = run.impulse = run.energy = run.work = 0.0;
    run.count = run.remaining = 0;
    // seenHigh and seenLow carry over: a level seen just before a restart counts for point 1.

    if (context.keeper != nullptr)
        context.keeper->replacing(context);
    for (int column = 0; column < gridColumns; ++column)
        window.clearGridColumn(column);
    window.setEnabled(Control::Button2, false);
    window.setEnabled(Control::GroupBox1, false);
    window.setGridSize(gridColumns, run.total);
    for (const char* header : headers)
        window.appendToGridRow(0, header);
    // Offers the labels 1..points+1; the last finds no empty cell and is dropped.
    while (run.remaining != run.total) {
        ++run.remaining;
        window.appendToGridColumn(0, std::to_string(run.remaining));
    }
    run.total = run.remaining = static_cast<std::int32_t>(std::trunc(points));
    // Only now: the window may keep the table it replaces, and that table's trace with it.
    if (context.trace != nullptr) {
        *context.trace = RunTrace{};
        context.trace->startNs = context.trace->readUpToNs = startNs;
        context.trace->changeLimit = traceChangesPerPoint * static_cast<std::size_t>(run.total) + 1;
    }
    run.recentPoints = {};
    window.setToolTip(Control::Panel2, "");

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
    bool readNow = false;
    for (std::size_t n = 0; n < context.adapters.size(); ++n) {
        AdapterSlot& slot = context.adapters[n];
        readFailed[n] = ReadSlotAt(context.driver, slot.handle, dueNs, word, readNow) != 0;
        if (!readFailed[n]) {
            driving = &slot;
            drivingWord = word;
        }
        slot.ctsState = (word & ctsBit) != 0 ? 1 : 0;
    }
    if (context.trace != nullptr && readNow)
        ++context.trace->ticksReadNow;
    GateSinceLastTick gate;
    if (context.trace != nullptr && driving != nullptr) {
        const std::size_t firstNew = context.trace->changes.size();
        KeepChanges(context.driver, driving->handle, drivingWord, dueNs, *context.trace);
        gate = FollowGate(*context.trace, firstNew, (word & ctsBit) != 0, dueNs);
    }
    // An unplugged adapter would read as a low line and make points that never happened.
    if (EndRunOnLostAdapters(context, readFailed))
        return;

    // The clock starts with the first point.
    if (run.total != run.remaining) {
        run.time += tickSeconds;
        run.period += tickSeconds;
    }

    const bool high = (word & ctsBit) != 0;
    if (high) {
        run.seenHigh = 1;
        window.setText(Control::Panel2, std::to_string(run.count + 1));
        window.setStatusColour(PanelColour::Yellow);
    } else {
        run.seenLow = 2;
        window.setStatusColour(PanelColour::Lime);
    }

    bool pointEdgeSeen = false;
    if (run.seenHigh + run.seenLow == 3) {
        run.seenHigh = run.seenLow = 0;
        ++run.count;
        PointTime point{run.time, std::nullopt, 1};
        if (RunTrace* trace = context.trace) {
            pointEdgeSeen = gate.seen;
            if (gate.edgeNs) {
                point.edge = static_cast<double>(*gate.edgeNs - trace->startNs) * 1e-9;
                point.changes = trace->changesSincePoint;
            }
            trace->changesSincePoint = 0;
            trace->pointTimes.push_back(run.time);
            trace->pointHigh.push_back(high);
        }
        std::rotate(run.recentPoints.begin(), run.recentPoints.begin() + 1, run.recentPoints.end());
        run.recentPoints.back() = point;
        window.appendToGridColumn(1, FormatQuantity(run.time, context.decimalSeparator));
        window.appendToGridColumn(2, FormatQuantity(run.period, context.decimalSeparator));
        AppendPointQuantities(run, window, context.decimalSeparator);
        run.previousPeriod = run.period;
        run.period = 0.0;
        --run.remaining;
    }
    // Every change this tick saw in the history but did not make a point of is lost to the
    // table for good: a later point begins at a later change.
    if (const std::int32_t missed = gate.changes - (pointEdgeSeen ? 1 : 0); missed > 0) {
        context.trace->missedChanges += missed;
        window.setToolTip(Control::Panel2, MissedChangesText(context.trace->missedChanges,
                                                             context.decimalSeparator));
    }

    if (run.remaining == 0)
        EndRun(context, "End", PanelColour::Red);
    else if (context.keeper != nullptr)
        context.keeper->ticked(context);
}

namespace {
// "3 changes of the gate were too short for the 0,0155 s tick"
std::string ChangesTooShort(std::int64_t count, char decimalSeparator) {
    return std::to_string(count) +
           (count == 1 ? " change of the gate was" : " changes of the gate were") +
           " too short for the " + FormatQuantity(tickSeconds, decimalSeparator) + " s tick";
}
} // namespace

std::string MissedChangesText(std::int64_t count, char decimalSeparator) {
    return ChangesTooShort(count, decimalSeparator) +
           (count == 1 ? " and is not in the table" : " and are not in the table") +
           "; \"Analyse run…\" uses every one.";
}

std::string TicksReadNowText(int count) {
    return std::to_string(count) + (count == 1 ? " tick" : " ticks") +
           " read the line as it was when " + (count == 1 ? "it" : "they") +
           " ran, not when " + (count == 1 ? "it" : "they") +
           " fell due: the table's times there are less exact.";
}

std::string MissedChangesAnalysed(std::int64_t count, char decimalSeparator) {
    return ChangesTooShort(count, decimalSeparator) + ": the table has no point for " +
           (count == 1 ? "it" : "them") + ", the gate's edge times have every one.";
}

void StopCommand(RunContext& context) {
    // Before a Start, after the last point or after a stop, no point remains to record.
    if (context.run.remaining == 0)
        return;
    EndRun(context, "Stopped", PanelColour::BtnFace);
}

} // namespace runvela
