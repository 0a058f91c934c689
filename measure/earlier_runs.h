// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the windows name a run and sum it up.

#include "results_grid.h"
#include "run_record.h"

#include <cstddef>
#include <string>

namespace runvela {

// "2026-12-16 14:03:27"
std::string ToText(const CalendarTime& time);

// True when row `row` (1 and on) holds a measured value beside its point label.
bool RowHoldsAPoint(const ResultsGrid& table, int row);
// The rows that hold a measured value.
int RecordedPoints(const ResultsGrid& table);

// The points a run holds: its rows that hold a measured value.
int RecordedPoints(const RunRecord& run);

// "Run 3 · 2026-12-16 14:03:27 · 7 of 10 points, cut short · distance 0,1 m, mass 0,02 kg,
// initial speed 0 m/s", numbers with the user's decimal separator.
std::string Summary(const RunRecord& run, char decimalSeparator);

// Which run a window shows: "Current run, started 2026-12-16 14:03:27" while it is the one in the
// main window, "Run started 2026-12-16 14:03:27" once a Start has replaced it, "No run yet" before
// the first Start.
std::string RunName(const RunRecord& run, bool current);

} // namespace runvela
