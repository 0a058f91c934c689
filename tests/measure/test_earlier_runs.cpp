// SPDX-License-Identifier: GPL-3.0-or-later
#include "earlier_runs.h"

#include <gtest/gtest.h>

#include <string>

namespace runvela {
namespace {

// A run's table with `points` rows, the first `recorded` of them measured.
KeptRun TableRun(int points, int recorded, double distance = 0.1) {
    KeptRun run;
    run.points = points;
    run.distance = distance;
    run.mass = 0.02;
    run.initialSpeed = 0.0;
    run.table = ResultsGrid(9, points + 1);
    for (const char* header : {"Points", "Time", "Period", "Acceleration", "Speed", "Strong",
                               "Impulse", "Energy", "Work"})
        run.table.appendToRow(0, header);
    for (int row = 1; row <= points; ++row)
        run.table.appendToColumn(0, std::to_string(row));
    for (int row = 1; row <= recorded; ++row)
        run.table.appendToColumn(1, "0,0000");
    return run;
}

TEST(EarlierRuns, SummaryNamesTheRunItsTimeParametersAndHowItEnded) {
    KeptRun run = TableRun(10, 7, 0.1);
    run.number = 3;
    run.started = {2026, 12, 16, 14, 3, 7};
    run.mass = 0.025;
    run.initialSpeed = -1.5;
    EXPECT_EQ(Summary(run, ','), "Run 3 · 2026-12-16 14:03:07 · 7 of 10 points, cut short · "
                                 "distance 0,1 m, mass 0,025 kg, initial speed -1,5 m/s");
    run.ended = true;
    run.initialSpeed = 0.0;
    EXPECT_EQ(Summary(run, '.'), "Run 3 · 2026-12-16 14:03:07 · 7 of 10 points, ended · "
                                 "distance 0.1 m, mass 0.025 kg, initial speed 0 m/s");
}

} // namespace
} // namespace runvela
