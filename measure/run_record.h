// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One run as it was measured: what the user typed and Start read, when it began, the gate's every
// change with its stamp, the adapters, the label and how it ended. Every view (the main table,
// copy and CSV, the analysis, paper, the store) is a function of this record and of the view's own
// choices; nothing here is rendered text, except the table kept by runs measured before points were
// the gate's changes.

#include "line_change.h"
#include "results_grid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace runvela {

// A moment on the user's own clock, as the windows show it.
struct CalendarTime {
    int year = 0;
    int month = 0; // 1..12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;

    bool operator==(const CalendarTime&) const = default;
};

// The parameters of a run as the user typed them and as Start read them.
struct RunParameters {
    std::string pointsTyped;
    std::string distanceTyped;
    std::string massTyped;
    std::string speedTyped;
    int points = 0;            // requested
    double distance = 0.0;     // m
    double mass = 0.0;         // kg
    double initialSpeed = 0.0; // m/s
    char decimalSeparator = '.';

    bool operator==(const RunParameters&) const = default;
};

// Which changes of the gate are points. Each edge of each bar is one, so the distance between
// points is half the bar spacing of a fence with equal bars and gaps; counting only the edges that
// block the beam makes it the bar spacing, whatever the bars' width.
enum class PointSelection {
    EveryEdge,
    LeadingEdges, // the changes to a blocked beam (CTS on)
};

// An adapter a run used: its slot (DEVn) and the device or entry behind it.
struct AdapterName {
    int slot = 0;
    std::string device;

    bool operator==(const AdapterName&) const = default;
};

// The gate of a run: its level at Start and each change of its CTS since.
struct RunTrace {
    std::int64_t startNs = 0; // monotonic time of the Start that began the run
    // First the line's level at Start (stamped startNs), then each change of its CTS from Start
    // on, in order; a change of DSR alone makes no point and is left out.
    std::vector<LineChange> changes;
    // When the run's first tick fell due, less one tick: tick n is due at tickOriginNs + n ticks.
    // Unset for a run kept before the ticks were recorded so.
    std::optional<std::int64_t> tickOriginNs;
    // Runs kept before every change was a point: the table's Time of each point, s.
    std::vector<double> pointTimes;

    bool operator==(const RunTrace&) const = default;
};

struct RunRecord {
    int number = 0; // the run store's number of the run; 0 before it is kept
    std::string label;
    CalendarTime started;
    std::int64_t startedUtcMs = 0;
    RunParameters parameters;
    std::vector<AdapterName> adapters;
    PointSelection points = PointSelection::EveryEdge;
    RunTrace trace;
    // How it ended: the status panel's text ("End", "Stopped", "DEV0 lost") or the store's word
    // for an ending without one; empty while it is measured.
    std::string ending;
    // The table as shown by runs kept before every change was a point; their traces may lack
    // changes, so their table is shown as it was.
    std::optional<ResultsGrid> shownTable;

    bool ended() const { return ending == "End"; }
};

// The user's own clock at `utcMs` (ms since 1970-01-01 UTC).
CalendarTime LocalCalendarTime(std::int64_t utcMs);

} // namespace runvela
