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

TEST(EarlierRuns, KeepsRunsWithAPointNewestFirstAndNumbersThem) {
    EarlierRuns runs;
    EXPECT_TRUE(runs.keep(TableRun(3, 3, 0.1)));
    EXPECT_FALSE(runs.keep(TableRun(5, 0))) << "a table without a point is not kept";
    EXPECT_FALSE(runs.keep(KeptRun{})) << "nor an empty grid";
    EXPECT_TRUE(runs.keep(TableRun(4, 1, 0.2)));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].number, 2);
    EXPECT_EQ(runs[0].distance, 0.2);
    EXPECT_EQ(runs[1].number, 1);
    EXPECT_EQ(runs[1].points, 3);
    EXPECT_EQ(runs.find(1), &runs[1]);
    EXPECT_EQ(runs.find(3), nullptr);
}

TEST(EarlierRuns, DropsTheOldestPastEitherBound) {
    struct Case {
        std::size_t maxRuns;
        std::size_t maxRows;
        int points; // of every run
        std::vector<int> kept;
    };
    const Case cases[] = {
        {3, 1000, 3, {5, 4, 3}},                  // three runs
        {50, 13, 3, {5, 4, 3}},                   // 4 rows a run: three fit in 13 rows
        {50, 12, 3, {5, 4, 3}},                   // exactly at the bound
        {50, 11, 3, {5, 4}},     {50, 2, 3, {5}}, // the newest stays even alone past the bound
        {0, 1000, 3, {5}},
    };
    for (const Case& c : cases) {
        EarlierRuns runs(c.maxRuns, c.maxRows);
        for (int i = 0; i < 5; ++i)
            runs.keep(TableRun(c.points, 1));
        std::vector<int> kept;
        for (std::size_t i = 0; i < runs.size(); ++i)
            kept.push_back(runs[i].number);
        EXPECT_EQ(kept, c.kept) << c.maxRuns << " runs, " << c.maxRows << " rows";
        EXPECT_EQ(runs.find(1), nullptr);
    }
    EXPECT_EQ(EarlierRuns().maxRuns(), 50u);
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
