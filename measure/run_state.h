// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the current run stands: the points asked for and shown, the parameters Start read, and how
// far the ticks have read the gate's history.

#include "history_reader.h"
#include "run_table.h"

#include <cstdint>
#include <optional>

namespace runvela {

struct RunState {
    std::int32_t total = 0;     // points requested (the row count while Start builds the table)
    std::int32_t remaining = 0; // points still to show; 0 when no run goes on
    std::int32_t count = 0;     // points shown
    double time = 0.0;          // s, the Time of the last point shown (0 while unknown)
    double period = 0.0;        // s, its Period
    double distance = 0.0;      // m
    double mass = 0.0;          // kg
    double speed = 0.0;         // m/s, the initial speed Start read

    // The gate's history as the ticks have read it, and the points found in it.
    HistoryReader history;
    PointFinder points;
    std::optional<std::uint32_t> drivingHandle; // the handle whose line the run reads
    // The driver's history no longer reached back to the last change read.
    bool historyOverflowed = false;
};

} // namespace runvela
