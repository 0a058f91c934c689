// SPDX-License-Identifier: GPL-3.0-or-later
// Start with 1000, 10000 and 100000 points; one tick on a long table, with the test double's
// history and with the driver's own; the table of a 100000-point record.
// Start must grow linearly with the points; a tick must not depend on the table's size.

#include "driver.h"
#include "run_table.h"
#include "station.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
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

// A level for each read, alternating: every tick makes a point.
std::string Alternating(int levels) {
    std::string line;
    line.reserve(static_cast<std::size_t>(levels));
    for (int i = 0; i < levels; ++i)
        line += i % 2 == 0 ? '0' : '1';
    return line;
}

// The tick as the program runs it, on the driver's own history of a scripted line: the last 1000
// ticks of a run of `rows` points, each making one.
void BM_TickOnTheDriversHistory(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    constexpr int timed = 1000;
    setenv("ZELPIX_ADAPTERS", ("script:" + Alternating(rows + 2)).c_str(), 1);
    testing::FakeWindow window;
    AdapterTable slots{};
    InitialiseSlots(slots);
    RunState run;
    RunRecord record;
    RunContext context{run, slots, zelpixDriver(), window, ',', &record};
    ConnectCommand(slots, context.driver, window);
    window.texts[Control::CSpinEdit1] = std::to_string(rows);
    StartCommand(context, MonotonicNs());
    const auto tick = [&] { MeasurementTick(context, MonotonicNs()); };
    for (int i = 0; i < rows - timed; ++i)
        tick();
    for (auto _ : state)
        tick();
    if (run.count != rows)
        state.SkipWithError("the run did not reach its last point");
    context.driver.closeAdapter(slots[0].handle);
}
BENCHMARK(BM_TickOnTheDriversHistory)->Arg(2000)->Arg(30000)->Arg(100000)->Iterations(1000);

// The table, copy and CSV of a record: derived whole from its changes.
void BM_TableOfARecord(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    RunRecord record;
    record.parameters = {std::to_string(points), "0,1", "0,02", "0", points, 0.1, 0.02, 0.0, ','};
    record.trace.startNs = 1'000'000'000;
    record.trace.changes.push_back({record.trace.startNs, 0});
    for (int i = 1; i <= points; ++i) // a cart slowing down a little, edge by edge
        record.trace.changes.push_back(
            {record.trace.startNs + std::int64_t{i} * 20'000'000 + std::int64_t{i} * i * 10,
             i % 2 == 1 ? ctsBit : 0u});
    for (auto _ : state) {
        const ResultsGrid table = RunTable(record, ',');
        benchmark::DoNotOptimize(table.cell(8, points));
    }
}
BENCHMARK(BM_TableOfARecord)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace runvela
