// SPDX-License-Identifier: GPL-3.0-or-later
#include "earlier_runs.h"

#include <gtest/gtest.h>

#include <string>

namespace runvela {
namespace {

// A run of `points` asked for, the first `recorded` of them measured: one change of the gate a
// tenth of a second apart.
RunRecord TableRun(int points, int recorded, double distance = 0.1) {
    RunRecord run;
    run.parameters.points = points;
    run.parameters.distance = distance;
    run.parameters.mass = 0.02;
    run.trace.startNs = 1'000'000'000;
    // The level at Start, with CTS off, is an entry but no point: 7 recorded points make 8
    // entries.
    run.trace.changes.push_back({run.trace.startNs, dsrBit});
    // Odd k turns CTS on and even k turns it off, so each entry is a change of CTS and counts as
    // one point.
    for (int k = 1; k <= recorded; ++k)
        run.trace.changes.push_back(
            {run.trace.startNs + k * 100'000'000, dsrBit | (k % 2 == 1 ? ctsBit : 0u)});
    return run;
}

TEST(EarlierRuns, SummaryNamesTheRunItsTimeParametersAndHowItEnded) {
    // Nothing but the trace holds the 7, so the summary must count it from there; the 10 is the
    // parameter.
    RunRecord run = TableRun(10, 7, 0.1);
    run.number = 3;
    run.started = {2026, 12, 16, 14, 3, 7};
    run.parameters.mass = 0.025;
    run.parameters.initialSpeed = -1.5;
    run.ending = "Stopped";
    EXPECT_EQ(Summary(run, ','), "Run 3 · 2026-12-16 14:03:07 · 7 of 10 points, cut short · "
                                 "distance 0,1 m, mass 0,025 kg, initial speed -1,5 m/s");
    // Still 7 of 10 points, yet now "ended": the wording follows the run's ending, not its counts.
    // The separator changes only the decimals, not the commas between the parameters.
    run.ending = "End";
    run.parameters.initialSpeed = 0.0;
    EXPECT_EQ(Summary(run, '.'), "Run 3 · 2026-12-16 14:03:07 · 7 of 10 points, ended · "
                                 "distance 0.1 m, mass 0.025 kg, initial speed 0 m/s");
}

TEST(EarlierRuns, ARunsNameCarriesItsLabel) {
    RunRecord run = TableRun(10, 7);
    run.started = {2026, 12, 16, 14, 3, 7};
    // With an empty label the name stops after the time, without a trailing "·".
    EXPECT_EQ(RunName(run, true), "Current run, started 2026-12-16 14:03:07");
    run.label = "Cart on the ramp";
    EXPECT_EQ(RunName(run, false), "Run started 2026-12-16 14:03:07 · Cart on the ramp");
}

} // namespace
} // namespace runvela
