// How true are the times: runs the real pacer, the real tick and the zelpix simulated gate
// together (the window is a test double) and compares the Time column with the gate's physics.
//
//   build/default/bench/timing [--seconds N] [--all]
//
// Not a test: it takes about four times N seconds (20 by default) and prints a table.

#include "fake_window.h"
#include "quantity_text.h"
#include "run.h"
#include "simulated_gate.h"
#include "tick_pacer.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace runvela {
namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

struct Scenario {
    std::string name;
    std::string gate; // the text after "sim:"
};

// Times at which the simulated beam changes, found on the gate's own level function.
std::vector<double> GateEdges(const std::string& gateText, double until) {
    const auto parsed = zelpix::parseGateSettings(gateText);
    const zelpix::GateSettings settings = std::get<zelpix::GateSettings>(parsed);
    const zelpix::SimulatedGate gate(settings);
    std::vector<double> edges;
    constexpr double step = 0.0002;
    bool level = gate.blocked(0.0);
    for (double t = step; t < until; t += step) {
        if (gate.blocked(t) == level)
            continue;
        double low = t - step, high = t;
        while (high - low > 1e-7) {
            const double mid = (low + high) / 2;
            (gate.blocked(mid) == level ? low : high) = mid;
        }
        edges.push_back(high);
        level = !level;
    }
    return edges;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// Keeps every core busy from another process until `seconds` have passed.
pid_t StartLoad(double seconds) {
    const pid_t child = fork();
    if (child != 0)
        return child;
    const auto until = Clock::now() + Seconds(seconds);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> spinners;
    for (unsigned i = 0; i < cores; ++i)
        spinners.emplace_back([until] {
            volatile unsigned long spin = 0;
            while (Clock::now() < until)
                for (int j = 0; j < 100000; ++j)
                    spin = spin + 1;
        });
    for (std::thread& spinner : spinners)
        spinner.join();
    _exit(0);
}

struct Result {
    std::vector<double> trueTimes, shownTimes;
    int missed = 0; // changes of level that made no point
    // For every tick: when it ran by the monotonic clock, and what the run's clock counts for it.
    std::vector<double> tickRan, tickCounted;
    double cpuPerSecond = 0;
};

// One run as the program makes it: connect, Start, then a wake-up whenever a tick falls due,
// running the ticks due by then.
Result Measure(const Scenario& scenario, int points, double timeout) {
    const std::string adapters = "sim:" + scenario.gate;
    setenv("ZELPIX_ADAPTERS", adapters.c_str(), 1);

    testing::FakeWindow window;
    AdapterTable slots{};
    RunState run;
    InitialiseSlots(slots);
    RunContext context{run, slots, zelpixDriver(), window, ','};
    ConnectCommand(slots, context.driver, window);
    window.texts[Control::CSpinEdit1] = std::to_string(points);
    StartCommand(context);

    TickPacer pacer;
    const Clock::time_point started = Clock::now();
    const double cpuBefore = CpuSeconds();
    pacer.start(started);
    Result result;
    while (window.timerRunning && Clock::now() - started < Seconds(timeout)) {
        std::this_thread::sleep_until(pacer.nextDue());
        for (auto due = pacer.takeDue(Clock::now()); due > 0 && window.timerRunning; --due) {
            MeasurementTick(context);
            result.tickRan.push_back(Seconds(Clock::now() - started).count());
            result.tickCounted.push_back(double(result.tickRan.size()) * tickSeconds);
        }
    }
    const double wall = Seconds(Clock::now() - started).count();
    result.cpuPerSecond = (CpuSeconds() - cpuBefore) / wall;
    context.driver.closeAdapter(slots[0].handle);

    // Each point is matched with the nearest change of level after the one matched before it;
    // a change passed over made no point (it came and went between two ticks).
    const std::vector<double> edges = GateEdges(scenario.gate, timeout + 5.0);
    std::size_t edge = 0;
    for (int row = 1; row <= points && row < window.grid.rowCount(); ++row) {
        const std::string& text = window.grid.cell(1, row);
        if (text.empty() || edge >= edges.size())
            break;
        const double shown = ReadNumber(text, ',');
        const auto sinceFirst = [&](std::size_t i) { return edges[i] - edges[0]; };
        if (row > 1)
            ++edge;
        while (edge + 1 < edges.size() &&
               std::abs(sinceFirst(edge + 1) - shown) < std::abs(sinceFirst(edge) - shown)) {
            ++edge;
            ++result.missed;
        }
        result.shownTimes.push_back(shown);
        result.trueTimes.push_back(sinceFirst(edge));
    }
    return result;
}

// Slope of measured against true time, less one, in parts per million, with its standard error.
// For the points it is only known that well: each point's error is spread over a tick.
struct Drift {
    double ppm, standardError;
};

Drift FitDrift(const std::vector<double>& trueTimes, const std::vector<double>& measured) {
    const std::size_t n = trueTimes.size();
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < n; ++i) {
        mx += trueTimes[i];
        my += measured[i];
    }
    mx /= double(n);
    my /= double(n);
    double sxy = 0, sxx = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sxy += (trueTimes[i] - mx) * (measured[i] - my);
        sxx += (trueTimes[i] - mx) * (trueTimes[i] - mx);
    }
    const double slope = sxy / sxx;
    double residuals = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double residual = measured[i] - my - slope * (trueTimes[i] - mx);
        residuals += residual * residual;
    }
    return {(slope - 1.0) * 1e6, std::sqrt(residuals / double(n - 2) / sxx) * 1e6};
}

} // namespace
} // namespace runvela

int main(int argc, char** argv) {
    using namespace runvela;
    double seconds = 20;
    bool all = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (arg == "--all")
            all = true;
        else {
            std::fprintf(stderr, "usage: %s [--seconds N] [--all]\n", argv[0]);
            return 2;
        }
    }
    if (seconds < 2) {
        std::fprintf(stderr, "--seconds must be at least 2\n");
        return 2;
    }

    // Every level lasts at least 40 ms (over two ticks), so every change of level is a point.
    const double spacing = 0.02, speed = 0.25;
    const int constantBars = int(seconds * speed / spacing);
    // From 0.1 m/s to 0.3 m/s over the run.
    const double accel = 0.2 / seconds;
    const double accelSpacing = 0.03;
    const int accelBars = int((0.1 * seconds + accel * seconds * seconds / 2) / accelSpacing);
    char constantGate[160], acceleratingGate[160];
    std::snprintf(constantGate, sizeof constantGate,
                  "spacing=%g,width=%g,speed=%g,accel=0,delay=1,bars=%d,repeat=0", spacing,
                  spacing / 2, speed, constantBars);
    std::snprintf(acceleratingGate, sizeof acceleratingGate,
                  "spacing=%g,width=%g,speed=0.1,accel=%g,delay=1,bars=%d,repeat=0", accelSpacing,
                  accelSpacing / 2, accel, accelBars);
    const Scenario scenarios[] = {{"constant speed", constantGate},
                                  {"accelerating", acceleratingGate}};
    const int points[] = {2 * constantBars, 2 * accelBars};

    // The memory a 100000-point table takes.
    {
        const long before = ResidentKiB();
        testing::FakeWindow window;
        AdapterTable slots{};
        RunState run;
        RunContext context{run, slots, zelpixDriver(), window, ','};
        window.texts[Control::CSpinEdit1] = "100000";
        StartCommand(context);
        const long started = ResidentKiB();
        for (int column = 1; column < gridColumns; ++column)
            for (int row = 1; row <= 100000; ++row)
                window.appendToGridColumn(column, "-12345,6789");
        std::printf("Resident memory: %ld KiB before, %ld KiB after a 100000-point Start, "
                    "%ld KiB with all 100000 rows filled.\n\n",
                    before, started, ResidentKiB());
    }
    std::printf(
        "| gate | machine | points | missed | largest error | in ticks | drift of the points "
        "| drift of the clock | CPU |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    std::vector<std::string> listings;
    for (const bool loaded : {false, true}) {
        for (int s = 0; s < 2; ++s) {
            const Scenario& scenario = scenarios[s];
            const pid_t load = loaded ? StartLoad(seconds + 3) : 0;
            const Result result = Measure(scenario, points[s], seconds + 3);
            if (load > 0) {
                kill(load, SIGKILL);
                waitpid(load, nullptr, 0);
            }
            double worst = 0;
            for (std::size_t i = 0; i < result.trueTimes.size(); ++i)
                worst = std::max(worst, std::abs(result.shownTimes[i] - result.trueTimes[i]));
            const Drift drift = FitDrift(result.trueTimes, result.shownTimes);
            const Drift clock = FitDrift(result.tickRan, result.tickCounted);
            std::printf(
                "| %s | %s | %zu of %d | %d | %.1f ms | %.2f | %+.0f ± %.0f ppm | %+.1f ppm "
                "| %.2f %% |\n",
                scenario.name.c_str(), loaded ? "both cores busy" : "idle", result.trueTimes.size(),
                points[s], result.missed, worst * 1e3, worst / tickSeconds, drift.ppm,
                drift.standardError, clock.ppm, result.cpuPerSecond * 100);
            std::fflush(stdout);
            std::string listing = "\n" + scenario.name + (loaded ? ", loaded" : ", idle") +
                                  ": point, true time (s), Time shown (s), error (ms)\n";
            for (std::size_t i = 0; i < result.trueTimes.size(); ++i) {
                if (!all && i >= 5 && i + 5 < result.trueTimes.size())
                    continue;
                char line[120];
                std::snprintf(line, sizeof line, "%6zu  %10.4f  %10.4f  %+7.1f\n", i + 1,
                              result.trueTimes[i], result.shownTimes[i],
                              (result.shownTimes[i] - result.trueTimes[i]) * 1e3);
                listing += line;
            }
            listings.push_back(listing);
        }
    }

    for (const std::string& listing : listings)
        std::fputs(listing.c_str(), stdout);
}
