// Start with 1000, 10000 and 100000 points, and one tick on a 100000-row table.
// Start must grow linearly with the points; a tick must not depend on the table's size.

#include "fake_driver.h"
#include "fake_window.h"
#include "run.h"

#include <benchmark/benchmark.h>

#include <string>

namespace runvela {
namespace {

struct Station {
    testing::FakeDriver driver;
    testing::FakeWindow window;
    AdapterTable slots{};
    RunState run;
    RunContext context{run, slots, driver, window, ','};

    explicit Station(std::string levels) {
        InitialiseSlots(slots);
        driver.attach(0, std::move(levels));
        ConnectCommand(slots, driver, window);
    }
    void start(int points) {
        window.texts[Control::CSpinEdit1] = std::to_string(points);
        StartCommand(context);
    }
};

void BM_Start(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    Station station("0");
    for (auto _ : state) {
        station.start(points);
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
    Station station(line);
    station.start(points);
    for (auto _ : state) {
        MeasurementTick(station.context);
        if (!station.window.timerRunning) { // the run ended: begin another, untimed
            state.PauseTiming();
            station.driver.attach(0, line);
            station.start(points);
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_Tick)->Arg(1000)->Arg(100000);

} // namespace
} // namespace runvela
