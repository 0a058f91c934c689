// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The measurement run: the Start command and the measurement tick.

#include "adapter_slots.h"
#include "run_record.h"
#include "run_state.h"

#include <cstdint>
#include <string>
#include <vector>

namespace runvela {

inline constexpr int minimumPoints = 3;
inline constexpr int maximumPoints = 100000;

struct RunContext;

// Told of each step of a run, to keep it: the run store implements it; without one, runs are
// not kept. Each step sees the whole context, the run's record first.
class RunKeeper {
public:
    virtual ~RunKeeper() = default;
    // Start has checked everything and is about to replace the run.
    virtual void replacing(RunContext& context) = 0;
    // Start has begun the new run's record and built its table.
    virtual void began(RunContext& context) = 0;
    // A tick of a run that goes on has read the line (it may have added points).
    virtual void ticked(RunContext& context) = 0;
    // The run has ended: by its last point ("End"), by Stop ("Stopped") or by a lost adapter
    // ("DEV0 lost"), the status panel's text, which the record's ending holds too.
    virtual void ended(RunContext& context) = 0;
};

// Tells each of several keepers of every step, in the order they were added: the store first, then
// whatever follows the run on screen.
class RunKeepers : public RunKeeper {
public:
    void add(RunKeeper* keeper) { keepers_.push_back(keeper); }
    void replacing(RunContext& context) override {
        for (RunKeeper* keeper : keepers_)
            keeper->replacing(context);
    }
    void began(RunContext& context) override {
        for (RunKeeper* keeper : keepers_)
            keeper->began(context);
    }
    void ticked(RunContext& context) override {
        for (RunKeeper* keeper : keepers_)
            keeper->ticked(context);
    }
    void ended(RunContext& context) override {
        for (RunKeeper* keeper : keepers_)
            keeper->ended(context);
    }

private:
    std::vector<RunKeeper*> keepers_;
};

struct RunContext {
    RunState& run;
    AdapterTable& adapters;
    Driver& driver;
    WindowOps& window;
    char decimalSeparator;
    RunRecord* record = nullptr; // when set, Start begins it and the ticks fill it
    RunKeeper* keeper = nullptr;
};

// "Start": checks the points and parameters, begins a new record, rebuilds the table, starts the
// timer.
void StartCommand(RunContext& context);
// Start at `startNs` (monotonic, ns): the changes of the gate after it are the run's points.
void StartCommand(RunContext& context, std::int64_t startNs);

// One tick: reads slots 0..3 as they were at `dueNs` (the monotonic time the tick fell due, in
// ns), takes the gate's changes up to then from the driver's history into the record, appends a
// row for each new point and ends the run at the last. A slot holding an adapter whose read
// fails ends the run: "DEVn lost", and the lost handle is released so that "Connetc devise"
// opens the adapter afresh.
void MeasurementTick(RunContext& context, std::int64_t dueNs);
// A tick due now.
void MeasurementTick(RunContext& context);

// Stopping a run by hand (Esc): ends it as the last point does, but shows "Stopped" on button face.
// The table keeps its points. Without a run in progress it does nothing.
void StopCommand(RunContext& context);

// Shows the record's points again under `selection` (every edge, or leading edges only): the
// table's columns 1..8 are written anew from the record. A run that goes on counts its points the
// new way from the next tick on.
void ChoosePoints(RunContext& context, PointSelection selection);

// What the warning at a run's end says: points recovered without their instants, and a history
// that no longer reached back to the changes not read yet. Empty when neither happened.
std::vector<std::string> RunEndNotes(const RunState& run, const RunRecord& record);

} // namespace runvela
