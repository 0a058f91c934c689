// SPDX-License-Identifier: GPL-3.0-or-later
// How true are the times: runs the real pacer, the real tick and the zelpix simulated gate
// together (the window is a test double) and compares the Time column with the gate's physics;
// then times the capture thread of a serial line against a stand-in line that changes at known
// moments.
//
//   build/default/bench/timing [--seconds N] [--all] [--store] [--share VIEWERS] [--school]
//
// --store keeps each run in a run store in a scratch folder, as the program does, to show the
// store costs the tick nothing that matters. --share shares each run with VIEWERS viewers on
// 127.0.0.1 (another process), updated every 100 ms on the tick's thread as the window does.
// --school keeps the runs (as --store) and sends them to a school's PostgreSQL started for it in
// a scratch folder, on a Unix socket, as a bench does.
//
// Not a test: it takes about four times N seconds (20 by default), plus twice N (at most 20 s)
// for the capture path, and prints two tables.

#include "fake_modem.h"
#include "fake_window.h"
#include "quantity_text.h"
#include "run.h"
#include "run_recorder.h"
#include "run_store.h"
#ifdef RUNVELA_BENCH_SCHOOL
#include "postgres_server.h"
#include "sender.h"
#endif
#ifdef RUNVELA_BENCH_SHARE
#include "share_session.h"
#include "share_viewers.h"
#endif
#include "serial_line.h"
#include "simulated_gate.h"
#include "tick_pacer.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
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
    long rowsMissingAtViewers = 0; // with --share: rows some viewer never got, of all viewers
};

#ifdef RUNVELA_BENCH_SHARE
// The run shared as the window shares it: viewers in another process, an update every 100 ms.
class SharedRun {
public:
    SharedRun(int viewers, int points, double seconds) : viewers_(viewers), points_(points) {
        ShareLimits limits;
        limits.requestsPerSecond = 100000; // every viewer comes from 127.0.0.1 here
        std::string error;
        if (!session_.server().start("127.0.0.1", 0, limits, error)) {
            std::fprintf(stderr, "sharing: %s\n", error.c_str());
            std::exit(1);
        }
        if (::pipe(report_) != 0)
            std::exit(1);
        const std::int64_t endNs = bench::NowNs() + std::int64_t(seconds * 1e9) + 2'000'000'000;
        child_ = fork();
        if (child_ == 0) {
            bench::Viewers(session_.server().port(), session_.server().pagePath(), viewers_,
                           points_, 0, 0, endNs, report_[1]);
            _exit(0);
        }
        // Until every viewer is connected, as in a lesson before Start.
        while (session_.server().viewers() < std::size_t(viewers_))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    void update(const RunRecord& record, std::int64_t nowNs) {
        if (nowNs - lastNs_ < 100'000'000)
            return;
        lastNs_ = nowNs;
        session_.update(record, nowNs);
    }
    // The rows some viewer did not get, once the viewers have read to their end.
    long finish(const RunRecord& record) {
        session_.update(record, bench::NowNs());
        char line[256] = {};
        const ssize_t n = ::read(report_[0], line, sizeof line - 1);
        waitpid(child_, nullptr, 0);
        int points = 0, viewers = 0;
        double p50 = 0, p99 = 0, worst = 0;
        long missing = -1;
        if (n <= 0 || std::sscanf(line, "%d %d %lf %lf %lf %ld", &points, &viewers, &p50, &p99,
                                  &worst, &missing) != 6)
            return -1;
        return missing;
    }

private:
    ShareSession session_;
    int viewers_, points_;
    int report_[2] = {-1, -1};
    pid_t child_ = -1;
    std::int64_t lastNs_ = 0;
};
#else
struct SharedRun {
    SharedRun(int, int, double) {}
    void update(const RunRecord&, std::int64_t) {}
    long finish(const RunRecord&) { return 0; }
};
#endif

// One run as the program makes it: connect, Start, then a wake-up whenever a tick falls due,
// running the ticks due by then.
Result Measure(const Scenario& scenario, int points, double timeout, RunStore* store, int viewers) {
    const std::string adapters = "sim:" + scenario.gate;
    setenv("ZELPIX_ADAPTERS", adapters.c_str(), 1);

    testing::FakeWindow window;
    AdapterTable slots{};
    RunState run;
    InitialiseSlots(slots);
    // The run's record, and kept as the program keeps it: the store's steps from Start to the end.
    RunRecord record;
    RunContext context{run, slots, zelpixDriver(), window, ',', &record};
    RunRecorder recorder(store, "bench");
    if (store != nullptr)
        context.keeper = &recorder;
    ConnectCommand(slots, context.driver, window);
    window.texts[Control::CSpinEdit1] = std::to_string(points);
    std::optional<SharedRun> shared;
    if (viewers > 0)
        shared.emplace(viewers, points, timeout);
    StartCommand(context);

    TickPacer pacer;
    const Clock::time_point started = Clock::now();
    const double cpuBefore = CpuSeconds();
    pacer.start(started);
    Result result;
    while (window.timerRunning && Clock::now() - started < Seconds(timeout)) {
        std::this_thread::sleep_until(pacer.nextDue());
        const Clock::time_point now = Clock::now();
        while (window.timerRunning) {
            const std::optional<Clock::time_point> due = pacer.takeNext(now);
            if (!due)
                break;
            MeasurementTick(context, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         due->time_since_epoch())
                                         .count());
            result.tickRan.push_back(Seconds(Clock::now() - started).count());
            result.tickCounted.push_back(double(result.tickRan.size()) * tickSeconds);
        }
        if (shared)
            shared->update(record, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       Clock::now().time_since_epoch())
                                       .count());
    }
    const double wall = Seconds(Clock::now() - started).count();
    result.cpuPerSecond = (CpuSeconds() - cpuBefore) / wall;
    context.driver.closeAdapter(slots[0].handle);
    if (shared)
        result.rowsMissingAtViewers = shared->finish(record);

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

// The capture path: a stand-in modem line changes at random moments on its own thread and wakes
// the capture thread the way the kernel does; the recorded times are compared with the moments of
// the changes.
struct Spread {
    double medianUs = 0, p99Us = 0, largestUs = 0;
};

Spread SpreadOf(std::vector<double> us) {
    std::sort(us.begin(), us.end());
    if (us.empty())
        return {};
    return {us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)], us.back()};
}

struct CaptureResult {
    std::size_t changes = 0, recorded = 0;
    Spread error;
    double captureCpuPerSecond = 0; // of the capture thread, in seconds per second
    Spread machine; // how late the machine wakes a real-time thread from a sleep, meanwhile
};

// How late a real-time thread wakes from an absolute sleep on this machine: the floor under any
// capture's error.
Spread WakeLateness(double seconds) {
    sched_param priority{};
    priority.sched_priority = zelpix::ModemCapture::realTimePriority;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
    std::vector<double> late;
    const std::int64_t until = zelpix::monotonicNs() + std::int64_t(seconds * 1e9);
    for (std::int64_t next = zelpix::monotonicNs() + 3'000'000; next < until; next += 3'000'000) {
        const timespec at{time_t(next / 1'000'000'000), long(next % 1'000'000'000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
        late.push_back(double(zelpix::monotonicNs() - next) / 1e3);
    }
    return SpreadOf(late);
}

double ThreadCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

CaptureResult MeasureCapture(double seconds) {
    auto modem = std::make_shared<zelpix::testing::FakeModem>();
    const double cpuBefore = CpuSeconds();
    auto line = std::make_unique<zelpix::SerialLine>(
        std::make_unique<zelpix::testing::FakeModemPort>(modem), ZELPIX_DSR_ON);
    const std::int64_t opened = zelpix::monotonicNs(); // the history begins just before
    modem->awaitWaits(1);

    // The gate: CTS changes every 2 to 12 ms, at random.
    std::vector<std::int64_t> truth;
    double changerCpu = 0;
    std::thread changer([&] {
        // The kernel stamps and wakes from the adapter's interrupt, which no user process delays:
        // the stand-in runs above the capture thread where the system allows it.
        sched_param priority{};
        priority.sched_priority = zelpix::ModemCapture::realTimePriority + 10;
        if (std::getenv("CHANGER_FIFO"))
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
        std::mt19937 random(12345);
        std::uniform_int_distribution<std::int64_t> gap(2'000'000, 12'000'000);
        const std::int64_t until = zelpix::monotonicNs() + std::int64_t(seconds * 1e9);
        std::uint32_t level = ZELPIX_DSR_ON;
        for (std::int64_t next = zelpix::monotonicNs() + gap(random); next < until;
             next += gap(random)) {
            const timespec at{time_t(next / 1'000'000'000), long(next % 1'000'000'000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
            level ^= ZELPIX_CTS_ON;
            truth.push_back(modem->change(level));
        }
        changerCpu = ThreadCpuSeconds();
    });
    Spread machine;
    double sleeperCpu = 0;
    std::thread sleeper([&] {
        machine = WakeLateness(seconds);
        sleeperCpu = ThreadCpuSeconds();
    });
    changer.join();
    sleeper.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double cpu = CpuSeconds() - cpuBefore - changerCpu - sleeperCpu;

    std::vector<ZelpixChange> recorded(truth.size() + 16);
    std::size_t count = 0;
    if (line->changesSince(opened, recorded.data(), recorded.size(), count) != zelpix::Lookup::ok)
        std::fprintf(stderr, "the capture's history cannot be read\n");
    line.reset();
    CaptureResult result;
    result.changes = truth.size();
    result.recorded = count;
    std::vector<double> errors;
    for (std::size_t i = 0; i < std::min(count, truth.size()); ++i)
        errors.push_back(double(recorded[i].monotonicNs - truth[i]) / 1e3);
    result.error = SpreadOf(errors);
    result.machine = machine;
    result.captureCpuPerSecond = cpu / seconds;
    return result;
}

} // namespace
} // namespace runvela

int main(int argc, char** argv) {
    using namespace runvela;
    double seconds = 20;
    bool all = false;
    bool captureOnly = false;
    bool keep = false;
    bool school = false;
    int viewers = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (arg == "--all")
            all = true;
        else if (arg == "--capture-only")
            captureOnly = true;
        else if (arg == "--store")
            keep = true;
#ifdef RUNVELA_BENCH_SCHOOL
        else if (arg == "--school")
            keep = school = true;
#endif
#ifdef RUNVELA_BENCH_SHARE
        else if (arg == "--share" && i + 1 < argc)
            viewers = std::atoi(argv[++i]);
#endif
        else {
            std::fprintf(stderr,
                         "usage: %s [--seconds N] [--all] [--capture-only] [--store] "
                         "[--share VIEWERS] [--school]\n",
                         argv[0]);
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
    if (!captureOnly) {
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
    std::unique_ptr<RunStore> store;
    char folder[] = "/tmp/runvela-timing-XXXXXX";
    if (keep) {
        if (mkdtemp(folder) == nullptr) {
            std::perror("mkdtemp");
            return 1;
        }
        RunStore::Opening opening = RunStore::open(std::filesystem::path(folder) / "runs.sqlite");
        if (!opening.store) {
            std::fprintf(stderr, "%s\n", opening.message.c_str());
            return 1;
        }
        store = std::move(opening.store);
        std::printf("Each run kept in %s/runs.sqlite as it is measured.\n\n", folder);
    }
#ifdef RUNVELA_BENCH_SCHOOL
    std::optional<testing::PostgresServer> server;
    std::unique_ptr<school::Sender> sender;
    if (school) {
        server.emplace();
        if (!server->unavailable().empty()) {
            std::fprintf(stderr, "%s\n", server->unavailable().c_str());
            return 1;
        }
        pg::Connection(server->connection("runvela_admin"))
            .exec("CREATE ROLE bench LOGIN IN ROLE runvela_bench");
        sender = std::make_unique<school::Sender>(
            std::filesystem::path(folder) / "runs.sqlite",
            school::Settings{server->connection("bench"), "bench"});
        std::printf("Each run sent to a school's PostgreSQL as soon as it is kept.\n\n");
    }
#endif
    if (!captureOnly) {
        std::printf("| gate | machine | points | missed | largest error | in ticks | drift of the "
                    "points | drift of the clock | CPU |\n");
        std::printf("|---|---|---|---|---|---|---|---|---|\n");
    }
    std::vector<std::string> listings;
    for (const bool loaded : {false, true}) {
        for (int s = 0; s < 2 && !captureOnly; ++s) {
            const Scenario& scenario = scenarios[s];
            const pid_t load = loaded ? StartLoad(seconds + 3) : 0;
            const Result result = Measure(scenario, points[s], seconds + 3, store.get(), viewers);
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
            if (viewers > 0)
                std::printf("  (shared with %d viewers: %ld rows missing at them)\n", viewers,
                            result.rowsMissingAtViewers);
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

#ifdef RUNVELA_BENCH_SCHOOL
    if (sender) {
        const bool sent = sender->waitUntilSent(std::chrono::seconds(30));
        std::printf("\nThe school's server holds %s of the %zu runs kept.\n",
                    sent ? "every one" : "not all", store->list(0, 1000).size());
    }
#endif
    const double captureSeconds = std::min(seconds, 20.0);
    std::printf("\nThe capture path, %.0f s each: a stand-in line changing every 2 to 12 ms.\n\n",
                captureSeconds);
    std::printf("| machine | changes | recorded | median error | 99th percentile | largest "
                "| capture thread CPU | per change | the machine's own wake-up: median, 99th, "
                "largest |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (const bool loaded : {false, true}) {
        const pid_t load = loaded ? StartLoad(captureSeconds + 3) : 0;
        const CaptureResult r = MeasureCapture(captureSeconds);
        if (load > 0) {
            kill(load, SIGKILL);
            waitpid(load, nullptr, 0);
        }
        std::printf("| %s | %zu | %zu | %.0f µs | %.0f µs | %.0f µs | %.3f %% | %.1f µs "
                    "| %.0f, %.0f, %.0f µs |\n",
                    loaded ? "both cores busy" : "idle", r.changes, r.recorded, r.error.medianUs,
                    r.error.p99Us, r.error.largestUs, r.captureCpuPerSecond * 100,
                    r.captureCpuPerSecond * captureSeconds / double(r.changes) * 1e6,
                    r.machine.medianUs, r.machine.p99Us, r.machine.largestUs);
        std::fflush(stdout);
    }

    for (const std::string& listing : listings)
        std::fputs(listing.c_str(), stdout);
}
