// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A finished run made up for tests and benchmarks: the gate's edges of a fence passing at
// 0.2 m/s², 0.2 m/s, a point every 2.5 cm, kept as run 3.

#include "gate_trace.h"
#include "run_record.h"

#include <cmath>
#include <string>
#include <vector>

namespace runvela::testing {

inline RunRecord SampleRun(int points) {
    RunRecord run;
    run.number = 3;
    run.started = {2026, 12, 16, 14, 3, 27};
    run.parameters.points = points;
    run.parameters.distance = 0.025;
    run.parameters.mass = 0.02;
    run.ending = "End";
    std::vector<double> edges;
    for (int n = 0; n < points; ++n) {
        const double x = 0.025 * n;
        edges.push_back(0.1 + 2 * x / (0.2 + std::sqrt(0.04 + 0.4 * x)));
    }
    run.trace = GateTrace(edges, {});
    run.trace.tickOriginNs = run.trace.startNs;
    return run;
}

} // namespace runvela::testing
