// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A finished run as the session keeps it, made up for tests and benchmarks: a nine-column table
// whose every cell differs, and the gate's edges of a fence passing at 0.2 m/s², 0.2 m/s.

#include "earlier_runs.h"
#include "gate_trace.h"
#include "quantity_text.h"

#include <cmath>
#include <string>
#include <vector>

namespace runvela::testing {

inline KeptRun PaperRun(int points, char decimalSeparator = ',') {
    KeptRun run;
    run.number = 3;
    run.started = {2026, 12, 16, 14, 3, 27};
    run.points = points;
    run.distance = 0.025;
    run.mass = 0.02;
    run.initialSpeed = 0;
    run.ended = true;
    run.table.setSize(9, points + 1);
    for (const char* caption : {"Points", "Time", "Period", "Acceleration", "Speed", "Strong",
                                "Impulse", "Energy", "Work"})
        run.table.appendToRow(0, caption);
    std::vector<double> edges, ticks;
    for (int n = 0; n < points; ++n) {
        const double x = 0.025 * n;
        edges.push_back(2 * x / (0.2 + std::sqrt(0.04 + 0.4 * x)));
        ticks.push_back(0.0155 * std::ceil(edges.back() / 0.0155));
        run.table.appendToRow(n + 1, std::to_string(n + 1));
        for (int column = 1; column < 9; ++column)
            run.table.appendToRow(
                n + 1, FormatQuantity(n * 0.01 + column * 0.0001 + ticks.back(), decimalSeparator));
    }
    run.trace = GateTrace(edges, ticks);
    return run;
}

} // namespace runvela::testing
