// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The runs a Start has replaced, kept in memory for the rest of the session so that no run is lost
// to a second click on "Start". Nothing here is written to disk.

#include "results_grid.h"
#include "run_trace.h"

#include <cstddef>
#include <deque>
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
    int number = 0; // counts the kept runs of the session from 1; set by EarlierRuns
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

// Newest first. Bounded twice: at most maxRuns runs, and the oldest runs are dropped while all
// kept tables together hold more than maxRows rows (the newest run is always kept).
class EarlierRuns {
public:
    static constexpr std::size_t defaultMaxRuns = 50;
    static constexpr std::size_t defaultMaxRows = 500000;

    explicit EarlierRuns(std::size_t maxRuns = defaultMaxRuns,
                         std::size_t maxRows = defaultMaxRows);

    // Keeps the run if its table holds at least one point, numbering it; returns whether it did.
    bool keep(KeptRun run);

    std::size_t size() const { return runs_.size(); }
    bool empty() const { return runs_.empty(); }
    // 0 is the newest.
    const KeptRun& operator[](std::size_t index) const { return runs_[index]; }
    // The kept run with this number, or null once it has been dropped.
    const KeptRun* find(int number) const;

    std::size_t maxRuns() const { return maxRuns_; }
    std::size_t maxRows() const { return maxRows_; }

private:
    std::size_t maxRuns_;
    std::size_t maxRows_;
    std::size_t rows_ = 0;
    int lastNumber_ = 0;
    std::deque<KeptRun> runs_;
};

} // namespace runvela
