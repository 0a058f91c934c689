// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The measurement run: the Start command and the measurement tick.

#include "adapter_slots.h"
#include "run_state.h"
#include "run_trace.h"

#include <cstdint>
#include <string>

namespace runvela {

inline constexpr double tickSeconds = 0.0155;
inline constexpr int minimumPoints = 3;
inline constexpr int maximumPoints = 100000;
inline constexpr int gridColumns = 9;

struct RunContext;

// Told of each step of a run, to keep it: the run store implements it; without one, runs are
// not kept. Each step sees the whole context: the run, its trace and the window's texts.
class RunKeeper {
public:
    virtual ~RunKeeper() = default;
    // Start has checked everything and is about to clear the table of the run it replaces.
    virtual void replacing(RunContext& context) = 0;
    // Start has built the new run's table and reset its trace.
    virtual void began(RunContext& context) = 0;
    // A tick of a run that goes on has read the line (it may have added a point).
    virtual void ticked(RunContext& context) = 0;
    // The run has ended: by its last point ("End"), by Stop ("Stopped") or by a lost adapter
    // ("DEV0 lost"), the status panel's text.
    virtual void ended(RunContext& context, const std::string& how) = 0;
};

struct RunContext {
    RunState& run;
    AdapterTable& adapters;
    Driver& driver;
    WindowOps& window;
    char decimalSeparator;
    RunTrace* trace = nullptr; // when set, Start resets it and the ticks fill it
    RunKeeper* keeper = nullptr;
};

// "Start": checks the points and parameters, resets the run, rebuilds the table, starts the timer.
void StartCommand(RunContext& context);
// Start at `startNs` (monotonic, ns), the instant the run's trace begins.
void StartCommand(RunContext& context, std::int64_t startNs);

// One tick: reads slots 0..3 as they were at `dueNs` (the monotonic time the tick fell due, in
// ns), advances the clock, completes a point when both levels were seen. A tick that runs late
// thus sees what an on-time tick would have seen. A slot holding an adapter whose read fails ends
// the run: "DEVn lost", no point from that tick, and the lost handle is released so that
// "Connetc devise" opens the adapter afresh.
void MeasurementTick(RunContext& context, std::int64_t dueNs);
// A tick due now.
void MeasurementTick(RunContext& context);

// Stopping a run by hand (Esc): ends it as the last point does, but shows "Stopped" on button face.
// The table keeps its points. Without a run in progress it does nothing.
void StopCommand(RunContext& context);

// The notice of changes of the gate that the ticks could not make points of: the panel's tooltip
// while the run goes, and a warning when it ends.
std::string MissedChangesText(std::int64_t count, char decimalSeparator);
// The same for the analysis window, which uses them all.
std::string MissedChangesAnalysed(std::int64_t count, char decimalSeparator);
// For the analysis window: ticks that read the line as it was when they ran, because the driver
// no longer held the instant they fell due.
std::string TicksReadNowText(int count);

} // namespace runvela
