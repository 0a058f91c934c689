// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A pass of the simulated gate's fence as the analysis sees it: the true times of its edges from
// the gate's formula, and the points the run's ticks find.

#include "gate_trace.h"
#include "run_record.h"
#include "simulated_gate.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace runvela::bench {

constexpr double tick = 0.0155;

// How many passes an accuracy benchmark makes, and how late the edges may be stamped (s), from
// "--passes N" and "--jitter-ms J"; 1000 passes and 1 ms unless told.
struct Passes {
    int passes = 1000;
    double jitter = 0.001;
};
inline Passes ReadPasses(int argc, char** argv) {
    Passes p;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--passes") == 0)
            p.passes = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--jitter-ms") == 0)
            p.jitter = std::atof(argv[i + 1]) / 1000;
    }
    return p;
}

// The times at which the fence's edges cross the beam, from the first: x = v·t + a·t²/2 reaches
// k·spacing (a bar's leading edge) and k·spacing + width (its trailing edge).
inline std::vector<double> TrueEdges(const zelpix::GateSettings& s) {
    std::vector<double> edges;
    for (int k = 0; k < s.bars; ++k)
        for (double x : {k * s.spacing, k * s.spacing + s.width})
            edges.push_back(
                x == 0 ? 0 // where a fence starting at rest has no speed to divide by
                       : 2 * x / (s.speed + std::sqrt(s.speed * s.speed + 2 * s.accel * x)));
    return edges;
}

// The tick times of the points: each edge at the first tick due at or after it, ticks falling at
// `phase` + j·tick after the gate opened; from the first point's tick.
inline std::vector<double> TickTimes(const zelpix::GateSettings& s, double phase) {
    std::vector<double> times;
    for (const double edge : TrueEdges(s)) {
        const double t = s.delay + edge;
        times.push_back(phase + std::ceil((t - phase) / tick) * tick);
    }
    for (std::size_t i = times.size(); i-- > 0;)
        times[i] -= times.front();
    return times;
}

// A run's trace from edge times (s from the first point, which comes 0.5 s after the Start) and
// the table's times.
inline RunTrace TraceOf(std::vector<double> edges, std::vector<double> tickTimes) {
    for (double& t : edges)
        t += 0.5;
    return testing::GateTrace(edges, std::move(tickTimes));
}

// A long run for the benchmarks: a fence speeding up slowly past the gate, its edges stamped to
// the nanosecond and its table times counted in ticks.
inline RunTrace LongRun(int points) {
    const double speed = 0.5, accel = 0.001, distance = 0.025;
    std::vector<double> edges, ticks;
    for (int n = 0; n < points; ++n) {
        const double x = n * distance;
        edges.push_back(2 * x / (speed + std::sqrt(speed * speed + 2 * accel * x)));
        ticks.push_back(tick * std::ceil(edges.back() / tick));
    }
    return TraceOf(edges, std::move(ticks));
}

// The same as a finished run's record, 2.5 cm between points.
inline RunRecord LongRecord(int points) {
    RunRecord run;
    run.parameters.points = points;
    run.parameters.distance = 0.025;
    run.trace = LongRun(points);
    run.ending = "End";
    return run;
}

} // namespace runvela::bench
