// SPDX-License-Identifier: GPL-3.0-or-later
// How true are the timing modes: the simulated apparatus's exact edge times, each stamped late by
// up to `jitter` (uniformly at random), through GateEvents and the mode a teacher would use, over
// many passes. Prints, per experiment, the worst and the root-mean-square error against the
// apparatus's truth, beside the floor a stamping that late allows: each edge's lateness moves the
// result by its own share (found by moving that edge alone), so the worst is every edge late or
// on time as makes the error largest, and the RMS that of independent uniform lateness.
//
//   build/default/bench/timing_accuracy [--passes N] [--jitter-ms J]

#include "motion_analysis.h"
#include "simulated_pendulum.h"
#include "simulated_run.h"
#include "timing_modes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace runvela {
namespace {

using Edge = zelpix::SimulatedGate::Edge;
using Estimate = std::function<std::vector<double>(const std::vector<GateEvent>&)>;

// DEV0's two lines, blocked while high as the simulated lines are.
const std::vector<Gate> gates = {Gate{0, false, true}, Gate{0, true, true}};

struct Experiment {
    const char* name;
    std::string settings; // as ZELPIX_ADAPTERS would say it
    std::vector<Edge> edges;
    std::uint32_t initial; // the word before the first edge
    double truth;
    double goal; // relative
    Estimate estimate;
};

// The events GateEvents makes of the driver's changes, when the edges are stamped as given.
std::vector<GateEvent> EventsOf(std::vector<Edge> edges, std::uint32_t initial) {
    std::stable_sort(edges.begin(), edges.end(),
                     [](const Edge& a, const Edge& b) { return a.seconds < b.seconds; });
    std::vector<LineChange> changes;
    std::uint32_t word = initial;
    for (const Edge& e : edges) {
        const std::uint32_t bit = e.second ? dsrBit : ctsBit;
        word = e.blocks ? word | bit : word & ~bit;
        changes.push_back({std::llround((1000 + e.seconds) * 1e9), word});
    }
    return GateEvents(gates, {initial}, {changes});
}

std::vector<double> Column(const ModeTable& table, std::size_t column) {
    std::vector<double> values;
    for (std::size_t r = 0; r < table.rowCount(); ++r)
        if (const std::optional<double> v = table.number(r, column))
            values.push_back(*v);
    return values;
}

std::vector<Edge> Repeated(const std::vector<Edge>& pass, int times, double every) {
    std::vector<Edge> edges;
    for (int k = 0; k < times; ++k)
        for (Edge e : pass) {
            e.seconds += k * every;
            edges.push_back(e);
        }
    return edges;
}

// The edges of one pass of a "sim:..." entry's fence.
std::vector<Edge> FenceEdges(const std::string& entry) {
    const auto parsed = zelpix::parseGateSettings(std::string_view(entry).substr(4));
    return zelpix::SimulatedGate(std::get<zelpix::GateSettings>(parsed)).passEdges();
}

struct Figures {
    std::size_t values = 0;
    double worst = 0, rms = 0, floorWorst = 0, floorRms = 0;
};

Figures Measure(const Experiment& x, int passes, double jitter, std::mt19937_64& random) {
    Figures f;
    // The floor: each edge's share of the error when it alone is stamped `jitter` late.
    const std::vector<double> exact = x.estimate(EventsOf(x.edges, x.initial));
    std::vector<double> up(exact.size()), down(exact.size()), squares(exact.size()),
        bias(exact.size());
    for (std::size_t i = 0; i < x.edges.size(); ++i) {
        std::vector<Edge> moved = x.edges;
        moved[i].seconds += jitter;
        const std::vector<double> shifted = x.estimate(EventsOf(moved, x.initial));
        for (std::size_t j = 0; j < exact.size() && j < shifted.size(); ++j) {
            const double share = shifted[j] - exact[j];
            (share > 0 ? up : down)[j] += share;
            squares[j] += share * share / 12; // a uniform lateness's variance
            bias[j] += share / 2;             // and its mean
        }
    }
    double floorSquares = 0;
    for (std::size_t j = 0; j < exact.size(); ++j) {
        f.floorWorst = std::max({f.floorWorst, up[j], -down[j]});
        floorSquares += squares[j] + bias[j] * bias[j];
    }
    f.floorWorst /= std::abs(x.truth);
    f.floorRms = std::sqrt(floorSquares / double(exact.size())) / std::abs(x.truth);

    std::uniform_real_distribution<double> late(0, jitter);
    double sumSquares = 0;
    for (int p = 0; p < passes; ++p) {
        std::vector<Edge> stamped = x.edges;
        for (Edge& e : stamped)
            e.seconds += late(random);
        for (double value : x.estimate(EventsOf(stamped, x.initial))) {
            const double error = (value - x.truth) / x.truth;
            f.worst = std::max(f.worst, std::abs(error));
            sumSquares += error * error;
            ++f.values;
        }
    }
    f.rms = std::sqrt(sumSquares / double(f.values));
    return f;
}

int Main(int argc, char** argv) {
    const bench::Passes args = bench::ReadPasses(argc, argv);
    std::mt19937_64 random(22);
    const std::uint32_t dsrOn = zelpix::simulatedStatus(false, false, false);
    const std::uint32_t bothClear = zelpix::simulatedStatus(false, false, true);

    std::vector<Experiment> experiments;

    // The pendulum: 41 passes make 20 periods end to end.
    const zelpix::PendulumSettings pendulum{.length = 0.5, .amplitude = 10, .flag = 0.02};
    experiments.push_back(
        {"pendulum, mean period of 20", "pendulum:length=0.5,amplitude=10,flag=0.02",
         zelpix::SimulatedPendulum(pendulum).edges(41), dsrOn,
         zelpix::SimulatedPendulum::period(0.5, 9.81, 10 * std::numbers::pi / 180), 0.0005,
         [](const std::vector<GateEvent>& events) {
             return std::vector<double>{ColumnStatistics(PendulumMode(gates, events, 0), 0).mean};
         }});

    // One gate: ten passes of a 5 cm flag at 0.5 m/s, two seconds apart.
    const std::string flag = "sim:speed=0.5,accel=0,bars=1,width=0.05,delay=0.5,repeat=0";
    const std::vector<Edge> tenPasses = Repeated(FenceEdges(flag), 10, 2.0);
    experiments.push_back({"gate speed, each pass", flag, tenPasses, dsrOn, 0.5, 0.02,
                           [](const std::vector<GateEvent>& events) {
                               return Column(GateMode(gates, events, 0, 0.05), 1);
                           }});
    experiments.push_back({"gate speed, mean of 10 passes", flag, tenPasses, dsrOn, 0.5, 0.005,
                           [](const std::vector<GateEvent>& events) {
                               return std::vector<double>{
                                   ColumnStatistics(GateMode(gates, events, 0, 0.05), 1).mean};
                           }});

    // Two gates: the acceleration between them from the flag's speed at each.
    const auto twoGates = [&](const char* name, const std::string& settings, double flagLength,
                              double truth) {
        experiments.push_back({name, settings, FenceEdges(settings), bothClear, truth, 0.01,
                               [flagLength](const std::vector<GateEvent>& events) {
                                   return Column(TwoGatesMode(gates, events, 0, 1, flagLength), 5);
                               }});
    };
    const std::string drop =
        "sim:speed=0,accel=9.81,bars=1,width=0.02,gate2=0.40,delay=0.5,repeat=0";
    twoGates("drop, g, let go at gate 1", drop, 0.02, 9.81);
    // Let go 10 cm above gate 1: sqrt(2 × 9.81 × 0.1) = 1.4007 m/s there.
    twoGates("drop, g, let go 10 cm above",
             "sim:speed=1.40071,accel=9.81,bars=1,width=0.02,gate2=0.40,delay=0.5,repeat=0", 0.02,
             9.81);
    // The same drop by the pulse mode: from the flag entering gate 1 as it is let go to its
    // entering gate 2, 0.40 m below, g = 2 × 0.40 m / t².
    experiments.push_back({"drop, g = 2D/t² from the pulse time, let go at gate 1", drop,
                           FenceEdges(drop), bothClear, 9.81, 0.01,
                           [](const std::vector<GateEvent>& events) {
                               std::vector<double> g;
                               for (double t : Column(PulseMode(gates, events, 0, 1, 0.40), 0))
                                   g.push_back(2 * 0.40 / (t * t));
                               return g;
                           }});
    twoGates("cart, 10 cm flag, 0.1 m/s, gates 1 m apart",
             "sim:speed=0.1,accel=0.2,bars=1,width=0.10,gate2=1.0,delay=0.5,repeat=0", 0.10, 0.2);
    twoGates("cart, 5 cm flag, 0.1 m/s, gates 1 m apart",
             "sim:speed=0.1,accel=0.2,bars=1,width=0.05,gate2=1.0,delay=0.5,repeat=0", 0.05, 0.2);
    twoGates("cart, 5 cm flag, 0.3 m/s, gates 0.5 m apart",
             "sim:speed=0.3,accel=0.2,bars=1,width=0.05,gate2=0.5,delay=0.5,repeat=0", 0.05, 0.2);

    // Seven runs of a cart down the track, its fence through gate 1: a recording split into its
    // passes by a 1 s gap, each pass's edges fitted on their own as "Analyse fence…" fits them.
    const std::string fence =
        "sim:speed=0.3,accel=0.2,bars=10,spacing=0.05,width=0.025,delay=0.5,repeat=0";
    experiments.push_back(
        {"cart's fence, a of each of 7 passes (pass gap 1 s)", fence,
         Repeated(FenceEdges(fence), 7, 3.0), bothClear, 0.2, 0.01,
         [](const std::vector<GateEvent>& events) {
             std::vector<double> accelerations;
             for (const Pass& pass : PassesOf(events, 1.0)) {
                 std::vector<double> times;
                 for (const GateEvent& e : events)
                     if (e.gate == 0 && e.seconds >= pass.start && e.seconds <= pass.end)
                         times.push_back(e.seconds);
                 const double first = times.front();
                 for (double& t : times)
                     t -= first;
                 MotionAnalysis analysis(0.025);
                 analysis.addPoints(times);
                 accelerations.push_back(analysis.positionParabola().acceleration);
             }
             return accelerations;
         }});

    std::printf("%d passes, edges stamped up to %.2f ms late\n\n", args.passes, args.jitter * 1000);
    std::printf("| experiment | apparatus | values | goal | worst | RMS | floor: worst | floor: "
                "RMS | goal met |\n|---|---|---|---|---|---|---|---|---|\n");
    for (const Experiment& x : experiments) {
        const Figures f = Measure(x, args.passes, args.jitter, random);
        std::printf("| %s | `%s` | %zu | %.2f %% | %.3f %% | %.3f %% | %.3f %% | %.3f %% | %s |\n",
                    x.name, x.settings.c_str(), f.values, 100 * x.goal, 100 * f.worst, 100 * f.rms,
                    100 * f.floorWorst, 100 * f.floorRms, f.worst <= x.goal ? "yes" : "no");
    }
    return 0;
}

} // namespace
} // namespace runvela

int main(int argc, char** argv) {
    return runvela::Main(argc, argv);
}
