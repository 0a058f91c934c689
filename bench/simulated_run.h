// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A pass of the simulated gate's fence as the analysis sees it: the true times of its edges from
// the gate's formula, and the points the run's ticks find.

#include "gate_trace.h"
#include "run_trace.h"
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

// The table's times: the run's rule on ticks `phase` + j·tick after the gate opened (a point when
// both levels have been seen since the last one, the first tick's level counting as seen).
inline std::vector<double> TickTimes(const zelpix::GateSettings& s, double phase) {
    const zelpix::SimulatedGate gate(s);
    const double end = s.delay + zelpix::SimulatedGate::passDuration(s) + 0.2;
    std::vector<double> times;
    bool seenHigh = false, seenLow = false;
    long firstTick = -1;
    for (long j = 0; phase + static_cast<double>(j) * tick < end; ++j) {
        const bool high = gate.blocked(phase + static_cast<double>(j) * tick);
        (high ? seenHigh : seenLow) = true;
        if (seenHigh && seenLow) {
            seenHigh = seenLow = false;
            if (firstTick < 0)
                firstTick = j;
            times.push_back(static_cast<double>(j - firstTick) * tick);
        }
    }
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

} // namespace runvela::bench
