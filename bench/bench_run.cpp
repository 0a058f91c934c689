// SPDX-License-Identifier: GPL-3.0-or-later
// Start with 1000, 10000 and 100000 points, and one tick on a 100000-row table.
// Start must grow linearly with the points; a tick must not depend on the table's size.

#include "station.h"

#include <benchmark/benchmark.h>

#include <string>

namespace runvela {
namespace {

using testing::Station;

void BM_Start(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    Station station;
    station.connect("0");
    const std::string text = std::to_string(points);
    for (auto _ : state) {
        station.start(text);
        benchmark::DoNotOptimize(station.window.grid.cell(0, points));
    }
    state.SetComplexityN(points);
}
BENCHMARK(BM_Start)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// Half the ticks complete a point and fill a row: the line alternates on every tick.
void BM_Tick(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    std::string line = "0";
    for (int i = 0; i < points; ++i)
        line += "01";
    Station station;
    station.connect(line);
    const std::string text = std::to_string(points);
    station.start(text);
    for (auto _ : state) {
        station.tick();
        if (!station.window.timerRunning) { // the run ended: begin another, untimed
            state.PauseTiming();
            station.driver.attach(0, line);
            station.start(text);
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_Tick)->Arg(1000)->Arg(100000);

} // namespace
} // namespace runvela
