// SPDX-License-Identifier: GPL-3.0-or-later
// How true is the analysis: the simulated gate's fence, its edges from the gate's own formula
// (stamped late by up to `jitter`, as a capture thread polling every millisecond would) and its
// points as the run's 0.0155 s ticks see them (a random phase per pass), through both fits.
// Prints, per gate and source, how far the fitted acceleration is from the gate's and how often
// the reported standard error covers the difference.
//
//   build/default/bench/analysis_accuracy [--passes N] [--jitter-ms J]

#include "motion_analysis.h"
#include "simulated_run.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace runvela {
namespace {

using bench::TickTimes;
using bench::TrueEdges;

struct Gate {
    const char* name;
    zelpix::GateSettings settings;
};

struct Tally {
    int passes = 0, covered1 = 0, covered2 = 0, points = 0;
    double sumError = 0, worstError = 0, sumSe = 0;

    void take(const MotionFit& fit, double truth, std::size_t pointCount) {
        ++passes;
        points += static_cast<int>(pointCount);
        const double error = fit.acceleration - truth;
        const double se = fit.accelerationError.value_or(0);
        sumError += std::abs(error);
        worstError = std::max(worstError, std::abs(error));
        sumSe += se;
        covered1 += std::abs(error) <= se;
        covered2 += std::abs(error) <= 2 * se;
    }
    void print(const char* gate, const char* source, const char* fit, double truth) const {
        const double n = passes;
        std::printf(
            "| %s | %s | %s | %.1f | %.4f | %.3f %% | %.3f %% | %.3f %% | %.0f %% | %.0f %% |\n",
            gate, source, fit, points / n, truth, 100 * sumError / n / std::abs(truth),
            100 * worstError / std::abs(truth), 100 * sumSe / n / std::abs(truth),
            100 * covered1 / n, 100 * covered2 / n);
    }
};

int Main(int argc, char** argv) {
    const bench::Passes args = bench::ReadPasses(argc, argv);
    const int passes = args.passes;
    const double jitter = args.jitter;
    zelpix::GateSettings defaults;
    defaults.repeat = 0;
    zelpix::GateSettings falling = defaults;
    falling.speed = 0;
    falling.accel = 9.81;
    zelpix::GateSettings fallingWide = falling;
    fallingWide.spacing = 0.1;
    fallingWide.width = 0.05;
    const Gate gates[] = {{"sim (defaults)", defaults},
                          {"sim:speed=0,accel=9.81", falling},
                          {"sim:speed=0,accel=9.81,spacing=0.1", fallingWide}};

    std::printf("%d passes each; edges stamped late by 0 to %.1f ms; ticks at a random phase\n\n",
                passes, jitter * 1000);
    std::printf(
        "| gate | times | fit | points | true a (m/s²) | mean error | worst error | mean "
        "standard error | within 1 SE | within 2 SE |\n|---|---|---|---|---|---|---|---|---|"
        "---|\n");
    std::mt19937_64 random(12);
    std::uniform_real_distribution<double> late(0, jitter), phase(0, bench::tick);
    for (const Gate& gate : gates) {
        const auto& s = gate.settings;
        const double distance = s.width; // the bars are half the spacing: every edge is width apart
        const std::vector<double> edges = TrueEdges(s);
        Tally edgeLine, edgeParabola, tickLine, tickParabola;
        for (int p = 0; p < passes; ++p) {
            std::vector<double> stamped;
            for (double t : edges)
                stamped.push_back(t + late(random));
            const double first = stamped.front(); // times from the first point, as shown
            for (double& t : stamped)
                t -= first;
            MotionAnalysis fromEdges(distance);
            fromEdges.addPoints(stamped);
            edgeLine.take(fromEdges.speedLine(), s.accel, stamped.size());
            edgeParabola.take(fromEdges.positionParabola(), s.accel, stamped.size());

            const std::vector<double> ticks = TickTimes(s, phase(random));
            MotionAnalysis fromTicks(distance);
            fromTicks.addPoints(ticks);
            tickLine.take(fromTicks.speedLine(), s.accel, ticks.size());
            tickParabola.take(fromTicks.positionParabola(), s.accel, ticks.size());
        }
        edgeLine.print(gate.name, "edges", "line v(t)", s.accel);
        edgeParabola.print(gate.name, "edges", "parabola x(t)", s.accel);
        tickLine.print(gate.name, "ticks", "line v(t)", s.accel);
        tickParabola.print(gate.name, "ticks", "parabola x(t)", s.accel);
    }
    return 0;
}

} // namespace
} // namespace runvela

int main(int argc, char** argv) {
    return runvela::Main(argc, argv);
}
