// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A run as the windows show it again: its details, table and trace, and how they are named.

#include "results_grid.h"
#include "run_trace.h"

#include <cstddef>
#include <string>

namespace runvela {

// A moment on the user's own clock, as the window shows it.
struct CalendarTime {
    int year = 0;
    int month = 0; // 1..12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;

    bool operator==(const CalendarTime&) const = default;
};

// "2026-12-16 14:03:27"
std::string ToText(const CalendarTime& time);

struct KeptRun {
    int number = 0; // the run store's number of the run
    CalendarTime started;
    int points = 0;            // requested
    double distance = 0.0;     // m
    double mass = 0.0;         // kg
    double initialSpeed = 0.0; // m/s
    bool ended = false;        // false: cut short before its last point
    ResultsGrid table{0, 0};
    RunTrace trace;
};

// True when row `row` (1 and on) holds a measured value beside its point label.
bool RowHoldsAPoint(const ResultsGrid& table, int row);
// The rows that hold a measured value.
int RecordedPoints(const ResultsGrid& table);

// "Run 3 · 2026-12-16 14:03:27 · 7 of 10 points, cut short · distance 0,1 m, mass 0,02 kg,
// initial speed 0 m/s", numbers with the user's decimal separator.
std::string Summary(const KeptRun& run, char decimalSeparator);

// Which run a window shows: "Current run, started 2026-12-16 14:03:27" while it is the one in the
// main window, "Run started 2026-12-16 14:03:27" once a Start has replaced it, "No run yet" before
// the first Start.
std::string RunName(const KeptRun& run, bool current);

} // namespace runvela
