// SPDX-License-Identifier: GPL-3.0-or-later
// The analysis of a 100000-point run, and what one more live point costs, with and without
// solving the fits again.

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

// One more point on a long analysis, as each live tick adds it: the running sums make it
// independent of the run's length.
void BM_LivePoint(benchmark::State& state) {
    const RunTrace trace = bench::LongRun(static_cast<int>(state.range(0)));
    MotionAnalysis analysis(0.025);
    analysis.addPoints(PointTimes(trace, TimeSource::Edges));
    double t = analysis.times().back();
    for (auto _ : state) {
        t += 0.05;
        analysis.addPoint(t);
    }
}
BENCHMARK(BM_LivePoint)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Both fits of a long run solved again, as a live redraw (at most every 100 ms) asks for them
// after new points: the residuals take one pass over the points, so it grows with the run.
void BM_SolveBothFits(benchmark::State& state) {
    const RunTrace trace = bench::LongRun(static_cast<int>(state.range(0)));
    MotionAnalysis analysis(0.025);
    analysis.addPoints(PointTimes(trace, TimeSource::Edges));
    PolynomialFit line(1), parabola(2);
    for (std::size_t i = 0; i < analysis.speeds().size(); ++i)
        line.add(analysis.speedTimes()[i], analysis.speeds()[i]);
    for (std::size_t n = 0; n < analysis.times().size(); ++n)
        parabola.add(analysis.times()[n], analysis.position(n));
    for (auto _ : state) {
        line.solve();
        parabola.solve();
        benchmark::DoNotOptimize(line.derivativeError(1, 0));
        benchmark::DoNotOptimize(parabola.derivativeError(2, 0));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SolveBothFits)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

} // namespace
} // namespace runvela
