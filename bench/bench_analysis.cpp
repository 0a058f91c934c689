// SPDX-License-Identifier: GPL-3.0-or-later
// The analysis of a 100000-point run, and what one more live point costs.

#include "motion_analysis.h"
#include "simulated_run.h"

#include <benchmark/benchmark.h>

namespace runvela {
namespace {

// From the run's changes to both fits: what opening the window on a kept run computes.
void BM_AnalyseRun(benchmark::State& state) {
    const RunTrace trace = bench::LongRun(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        MotionAnalysis analysis(0.025);
        analysis.addPoints(PointTimes(trace, TimeSource::Edges));
        benchmark::DoNotOptimize(analysis.speedLine());
        benchmark::DoNotOptimize(analysis.positionParabola());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_AnalyseRun)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

// One more point on a 100000-point analysis, with both fits solved again: the running sums make
// it independent of the run's length.
void BM_LivePoint(benchmark::State& state) {
    const RunTrace trace = bench::LongRun(static_cast<int>(state.range(0)));
    MotionAnalysis analysis(0.025);
    analysis.addPoints(PointTimes(trace, TimeSource::Edges));
    double t = analysis.times().back();
    for (auto _ : state) {
        t += 0.05;
        analysis.addPoint(t);
        benchmark::DoNotOptimize(analysis.speedLine());
        benchmark::DoNotOptimize(analysis.positionParabola());
    }
}
BENCHMARK(BM_LivePoint)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace runvela
