// SPDX-License-Identifier: GPL-3.0-or-later
// How true is the table: the real Start and tick on the simulated gate's exact physics, its edges
// stamped late by up to `jitter` and the ticks at a random phase. Prints, for groups of rows, how
// far Speed is from the true mean speed over each row's interval and Acceleration from the gate's,
// beside what the earlier rule (2 × distance ÷ (change of period)², speed summed from it) gave on
// the same ticks; then a falling fence whose levels are shorter than a tick, with every edge and
// with leading edges only.
//
//   build/default/bench/table_accuracy [--passes N] [--jitter-ms J]

#include "motion_analysis.h"
#include "quantity_text.h"
#include "simulated_run.h"
#include "station.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace runvela {
namespace {

using bench::TrueEdges;

constexpr std::int64_t startNs = 1'000'000'000'000; // the Start, half a second before edge 0
constexpr std::uint32_t low = dsrBit;

struct Run {
    std::vector<double> times, speeds, accelerations; // as shown, rows 1..; NaN for "-"
    int points = 0;
    bool ended = false;   // by itself, "End"
    bool oneClock = true; // Speed is Distance ÷ Period in every row, to the shown digits
    RunRecord record;
};

double Number(const std::string& text) {
    return text.empty() || text == "-" ? std::nan("") : std::stod(text);
}

// The table of one pass: `stamped` edge times in s from edge 0, ticks from `phase` after Start.
Run Measure(const std::vector<double>& stamped, int points, double distance, double phase,
            PointSelection selection = PointSelection::EveryEdge) {
    testing::Station s;
    s.separator = '.';
    s.record.points = selection;
    std::vector<LineChange> changes;
    std::uint32_t status = low;
    for (double t : stamped) {
        status ^= ctsBit;
        changes.push_back({startNs + std::llround((0.5 + t) * 1e9), status});
    }
    const std::int64_t endNs = changes.back().monotonicNs + 500'000'000;
    s.driver.attachHistory(0, low, changes, startNs - tickNs);
    s.driver.nowNs = startNs;
    ConnectCommand(s.slots, s.driver, s.window);
    s.window.texts[Control::CSpinEdit1] = std::to_string(points);
    s.window.texts[Control::Edit1] = std::to_string(distance);
    s.window.texts[Control::Edit2] = "0.5";
    s.window.texts[Control::Edit3] = "0.2";
    RunContext context = s.context();
    StartCommand(context, startNs);
    const std::int64_t phaseNs = std::llround(phase * 1e9);
    for (std::int64_t due = startNs + phaseNs; due < endNs && s.run.remaining > 0; due += tickNs) {
        s.driver.nowNs = due;
        MeasurementTick(context, due);
    }
    Run run;
    run.ended = s.window.panel() == "End";
    StopCommand(context);
    run.points = s.run.count;
    const std::vector<GatePoint> found = PointsOf(s.record);
    for (int row = 1; row <= s.run.count; ++row) {
        run.times.push_back(Number(s.window.grid.cell(1, row)));
        run.accelerations.push_back(Number(s.window.grid.cell(3, row)));
        run.speeds.push_back(Number(s.window.grid.cell(4, row)));
        const auto k = static_cast<std::size_t>(row);
        if (row >= 3)
            run.oneClock = run.oneClock && s.window.grid.cell(4, row) ==
                                               FormatQuantity(distance / *PeriodOf(found, k), '.');
    }
    run.record = s.record;
    return run;
}

// The earlier rule on the table's times: acceleration 2·distance / d² from the change d of the
// period, the speed summed from the initial speed. Periods are whole ticks, as the run counted
// them.
void EarlierRule(const std::vector<double>& times, double distance, double initialSpeed,
                 std::vector<double>& speeds, std::vector<double>& accelerations) {
    double speed = initialSpeed, previousPeriod = 0;
    speeds.assign(times.size(), std::nan(""));
    accelerations.assign(times.size(), std::nan(""));
    for (std::size_t k = 1; k < times.size(); ++k) {
        const double period =
            static_cast<double>(std::llround((times[k] - times[k - 1]) / bench::tick)) *
            bench::tick;
        if (k >= 2) {
            const double d = previousPeriod - period;
            const double a = d == 0 ? 0 : 2 * distance / (d * d);
            speed += d == 0 ? 0 : (d > 0 ? a : -a) * period;
            accelerations[k] = d < 0 ? -a : a;
            speeds[k] = speed;
        }
        previousPeriod = period;
    }
}

struct Errors {
    int rows = 0, speedsWithin2 = 0, accelerationsWithin10 = 0;
    double speedSum = 0, speedWorst = 0, accelerationSum = 0, accelerationWorst = 0;

    void take(double speed, double trueSpeed, double acceleration, double trueAcceleration) {
        const double sv = std::abs(speed - trueSpeed) / trueSpeed;
        const double sa = std::abs(acceleration - trueAcceleration) / trueAcceleration;
        ++rows;
        speedSum += sv;
        speedWorst = std::max(speedWorst, sv);
        speedsWithin2 += sv <= 0.02;
        accelerationSum += sa;
        accelerationWorst = std::max(accelerationWorst, sa);
        accelerationsWithin10 += sa <= 0.10;
    }
    void print(const char* rule, const char* rowsText) const {
        const double n = rows;
        std::printf("| %s | %s | %.2f %% | %.2f %% | %.0f %% | %.1f %% | %.1f %% | %.0f %% |\n",
                    rule, rowsText, 100 * speedSum / n, 100 * speedWorst, 100 * speedsWithin2 / n,
                    100 * accelerationSum / n, 100 * accelerationWorst,
                    100 * accelerationsWithin10 / n);
    }
};

int Main(int argc, char** argv) {
    const bench::Passes args = bench::ReadPasses(argc, argv);
    const int passes = args.passes;
    const double jitter = args.jitter;
    std::mt19937_64 random(19);
    std::uniform_real_distribution<double> late(0, jitter), phase(0, bench::tick);
    const auto stamp = [&](const std::vector<double>& edges) {
        std::vector<double> stamped;
        for (double t : edges)
            stamped.push_back(t + late(random));
        return stamped;
    };

    // The cart: 0.2 m/s² from 0.2 m/s, 2.5 cm bars and gaps, every edge 2.5 cm from the next.
    zelpix::GateSettings cart;
    cart.bars = 20;
    const double distance = cart.width;
    const std::vector<double> edges = TrueEdges(cart);
    const struct {
        const char* text;
        std::size_t first, last; // rows, from 1
    } groups[] = {{"3 to 10", 3, 10}, {"11 to 20", 11, 20}, {"21 to 40", 21, 40}};
    Errors now[3], earlier[3];
    for (int p = 0; p < passes; ++p) {
        const Run run = Measure(stamp(edges), 40, distance, phase(random));
        std::vector<double> oldSpeeds, oldAccelerations;
        EarlierRule(run.times, distance, cart.speed, oldSpeeds, oldAccelerations);
        for (std::size_t g = 0; g < 3; ++g)
            for (std::size_t row = groups[g].first; row <= groups[g].last; ++row) {
                if (row > run.times.size())
                    break;
                const std::size_t k = row - 1; // point k is edge k
                const double trueSpeed = distance / (edges[k] - edges[k - 1]);
                now[g].take(run.speeds[k], trueSpeed, run.accelerations[k], cart.accel);
                earlier[g].take(oldSpeeds[k], trueSpeed, oldAccelerations[k], cart.accel);
            }
    }
    std::printf("%d passes each; edges stamped late by 0 to %.1f ms; ticks at a random phase\n\n",
                passes, jitter * 1000);
    std::printf("The cart (sim: 0.2 m/s² from 0.2 m/s, distance 0.025 m, 40 points)\n\n");
    std::printf("| rule | rows | Speed: mean error | worst | within 2 %% | Acceleration: mean "
                "error | worst | within 10 %% |\n|---|---|---|---|---|---|---|---|\n");
    for (std::size_t g = 0; g < 3; ++g) {
        now[g].print("mean speed over each interval, edge times", groups[g].text);
        earlier[g].print("earlier rule, tick times", groups[g].text);
    }

    // The falling fence: 1 cm bars 2 cm apart, levels from 64 ms down to 5 ms, most of them
    // shorter than a tick. Lateness either the same for a pass (the adapter's latency) or drawn
    // anew for each edge.
    zelpix::GateSettings falling;
    falling.speed = 0;
    falling.accel = 9.81;
    falling.spacing = 0.02;
    falling.width = 0.01;
    falling.bars = 10;
    const std::vector<double> fallingEdges = TrueEdges(falling);
    std::printf("\nThe falling fence (sim:speed=0,accel=9.81,spacing=0.02,width=0.01,bars=10), "
                "Points 20, Distance 0.01:\n\n| lateness | ended by itself with 20 of 20 | "
                "every Speed within 1 %% of the true mean speed | Speed = Distance ÷ Period in "
                "every row | worst Speed error |\n|---|---|---|---|---|\n");
    for (const bool perEdge : {false, true}) {
        int whole = 0, within = 0, oneClock = 0;
        double worst = 0;
        for (int p = 0; p < passes; ++p) {
            std::vector<double> stamped = fallingEdges;
            const double shift = late(random);
            for (double& t : stamped)
                t += perEdge ? late(random) : shift;
            const Run run = Measure(stamped, 20, falling.width, phase(random));
            whole += run.ended && run.points == 20;
            oneClock += run.oneClock;
            bool all = true;
            for (std::size_t k = 2; k < run.speeds.size(); ++k) {
                const double truth = falling.width / (fallingEdges[k] - fallingEdges[k - 1]);
                const double error = std::abs(run.speeds[k] - truth) / truth;
                worst = std::max(worst, error);
                all = all && error <= 0.01;
            }
            within += all;
        }
        std::printf("| %s, 0 to %.1f ms | %d of %d | %d of %d | %d of %d | %.2f %% |\n",
                    perEdge ? "drawn for each edge" : "the same for a pass", jitter * 1000, whole,
                    passes, within, passes, oneClock, passes, 100 * worst);
    }

    // Free fall through a fence of 1 cm bars 5 cm apart, leading edges only, Distance 0.05.
    zelpix::GateSettings fence = falling;
    fence.spacing = 0.05;
    fence.bars = 12;
    const std::vector<double> fenceEdges = TrueEdges(fence);
    double meanSum = 0, worstMean = 0, worstFit = 0;
    for (int p = 0; p < passes; ++p) {
        std::vector<double> stamped = fenceEdges;
        const double shift = late(random);
        for (double& t : stamped)
            t += shift;
        const Run run =
            Measure(stamped, 12, fence.spacing, phase(random), PointSelection::LeadingEdges);
        double sum = 0;
        int rows = 0;
        for (std::size_t k = 3; k < run.accelerations.size(); ++k, ++rows)
            sum += run.accelerations[k];
        const double mean = sum / rows;
        meanSum += mean;
        worstMean = std::max(worstMean, std::abs(mean - 9.81) / 9.81);
        MotionAnalysis analysis(fence.spacing);
        analysis.addPoints(
            PointTimes(run.record.trace, TimeSource::Edges, PointSelection::LeadingEdges));
        worstFit = std::max(worstFit, std::abs(analysis.speedLine().acceleration - 9.81) / 9.81);
    }
    std::printf("\nFree fall through 1 cm bars 5 cm apart, leading edges only, Distance 0.05, 12 "
                "points: the table's acceleration, mean of rows 4 to 12: %.4f m/s² on average, "
                "worst pass %.2f %% from 9.81; the analysis window's g: worst pass %.3f %% from "
                "9.81\n",
                meanSum / passes, 100 * worstMean, 100 * worstFit);
    return 0;
}

} // namespace
} // namespace runvela

int main(int argc, char** argv) {
    return runvela::Main(argc, argv);
}
