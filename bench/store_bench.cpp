// SPDX-License-Identifier: GPL-3.0-or-later
// The run store against its goals: appends per second, the tick's added cost, the first page of
// 10,000 runs, loading a 100,000-point run, export and import of 100 runs of 1,000 points, an
// export of 10,000 runs while a run is measured, runs killed at random moments, and the bytes kept
// per 1,000 points.
//
//   build/default/bench/store_bench [--crashes N] [--folder DIR] [--only appends|tick|list|load|
//                                    export|export-during-run|size|crashes]
//
// Not a test: it takes about a minute and prints one line per figure. DIR (a temporary folder by
// default) should be on the disk the store will live on.

#include "driver.h"
#include "run_recorder.h"
#include "run_table.h"
#include "sample_runs.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace runvela {
namespace {

using Clock = std::chrono::steady_clock;
using testing::SampleBeginning;
using testing::SamplePoint;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of the whole process (all its threads), s: on a machine shared with others it tells
// what the work costs when wall time does not.
double CpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::unique_ptr<RunStore> Open(const std::filesystem::path& file) {
    RunStore::Opening opening = RunStore::open(file);
    if (!opening.store) {
        std::fprintf(stderr, "%s\n", opening.message.c_str());
        std::exit(1);
    }
    return std::move(opening.store);
}

// Points appended one call at a time as fast as they come, until all are committed.
void Appends(const std::filesystem::path& folder) {
    auto store = Open(folder / "appends.sqlite");
    constexpr int points = 1'000'000;
    const RunStore::RunToken run = store->begin(SampleBeginning("appends", 1, points));
    const Clock::time_point start = Clock::now();
    const double cpuStart = CpuSeconds();
    for (int n = 1; n <= points; ++n) {
        store->appendPoints(run, {SamplePoint(n)});
        store->appendChanges(run, {{n * 1000LL, 0x30}, {n * 1000LL + 500, 0x20}});
    }
    store->end(run, "End");
    store->flush();
    const double ms = MsSince(start);
    std::printf("appends, sustained: %.0f points/s, %.0f per CPU second of both threads (each "
                "with 2 line changes; goal >= 100000)\n",
                points / (ms / 1000.0), points / (CpuSeconds() - cpuStart));
}

// What the tick adds on the window's thread: the recorder taking the record's new changes and
// points and queueing them, two changes (two points) a tick, with the writer committing meanwhile.
void TickCost(const std::filesystem::path& folder) {
    auto store = Open(folder / "tick.sqlite");
    RunRecorder recorder(store.get());
    constexpr int points = 100'000;
    RunRecord record;
    record.parameters.points = points;
    record.trace.startNs = 0;
    record.trace.tickOriginNs = 0;
    record.trace.changes.push_back({0, 0x20});
    recorder.begin(record);
    std::vector<double> costs;
    costs.reserve(points / 2);
    for (int n = 1; n <= points / 2; ++n) {
        record.trace.changes.push_back({n * 1000LL, 0x30});
        record.trace.changes.push_back({n * 1000LL + 500, 0x20});
        const Clock::time_point start = Clock::now();
        recorder.update(record);
        costs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (n % 64 == 0) // about a second of ticks at a time, as a gate would
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    store->flush();
    std::sort(costs.begin(), costs.end());
    std::printf("tick's added cost (window thread):  p50 %.2f us, p99 %.2f us, max %.1f us "
                "(goal p99 < 20 us)\n",
                costs[costs.size() / 2], costs[costs.size() * 99 / 100], costs.back());
}

void Listing(const std::filesystem::path& folder) {
    const auto file = folder / "list.sqlite";
    {
        auto store = Open(file);
        testing::WriteRuns(*store, "run", 10'000, 1'700'000'000'000, 10);
    }
    const Clock::time_point start = Clock::now();
    auto store = Open(file);
    const double openMs = MsSince(start);
    const Clock::time_point listStart = Clock::now();
    const int count = store->count();
    const std::vector<RunSummary> page = store->list(0, 100);
    const double listMs = MsSince(listStart);
    const Clock::time_point lastStart = Clock::now();
    const std::vector<RunSummary> last = store->list(count - 100, 100);
    std::printf("10,000 runs: open %.1f ms, count and first page of 100 %.2f ms, last page "
                "%.2f ms (goal < 200 ms)\n",
                openMs, listMs, MsSince(lastStart));
    if (page.size() != 100 || last.size() != 100)
        std::printf("  wrong page sizes %zu, %zu\n", page.size(), last.size());
}

void LoadLongRun(const std::filesystem::path& folder) {
    auto store = Open(folder / "long.sqlite");
    {
        // Kept as a run is kept: its record, every change of the gate a point.
        constexpr int points = 100'000;
        RunRecord record;
        record.parameters = {"100000", "0,1", "0,02", "0", points, 0.1, 0.02, 0.0, ','};
        record.trace.startNs = 1'000'000'000;
        record.trace.tickOriginNs = record.trace.startNs;
        record.trace.changes.push_back({record.trace.startNs, 0x20});
        for (int n = 1; n <= points; ++n)
            record.trace.changes.push_back({record.trace.startNs + n * 20'000'000LL + n * n * 10LL,
                                            n % 2 == 1 ? 0x30u : 0x20u});
        RunRecorder recorder(store.get());
        recorder.begin(record);
        recorder.end("End");
    }
    store->flush();
    const std::int64_t id = store->list(0, 1)[0].id;
    const Clock::time_point start = Clock::now();
    const double cpuStart = CpuSeconds();
    const std::optional<StoredRun> run = store->load(id);
    const double loadMs = MsSince(start);
    const ResultsGrid table = RunTable(ToRunRecord(*run), ',');
    std::printf("a 100,000-point run: loaded %.1f ms, as a table %.1f ms in all, %.1f ms of CPU "
                "(goal < 300 ms)\n",
                loadMs, MsSince(start), (CpuSeconds() - cpuStart) * 1000);
    if (table.cell(8, 100'000).empty())
        std::printf("  the table's last row is empty\n");
}

void ExportImport(const std::filesystem::path& folder) {
    auto store = Open(folder / "export.sqlite");
    testing::WriteRuns(*store, "carried", 100, 1, 1000);
    std::vector<std::int64_t> ids;
    for (const RunSummary& run : store->list(0, 100))
        ids.push_back(run.id);
    auto other = Open(folder / "import.sqlite");
    const Clock::time_point start = Clock::now();
    const double cpuStart = CpuSeconds();
    store->exportRuns(ids, folder / "lesson.runvela");
    const double exportMs = MsSince(start);
    const ImportResult result = other->importRuns(folder / "lesson.runvela");
    std::printf("100 runs x 1,000 points: export %.0f ms, import %.0f ms, together %.0f ms, "
                "%.0f ms of CPU (goal < 1000 ms); %d imported\n",
                exportMs, MsSince(start) - exportMs, MsSince(start),
                (CpuSeconds() - cpuStart) * 1000, result.imported);
}

// An export of the 10,000 runs of Listing() on a thread of its own, as the window runs it, while
// a run is measured: a tick every 0.0155 s hands the store a point. Every point must be kept, and
// no tick be late by the store's doing.
void ExportDuringARun(const std::filesystem::path& folder) {
    auto store = Open(folder / "list.sqlite");
    std::vector<std::int64_t> ids;
    for (const RunSummary& run : store->list(0, 20'000))
        ids.push_back(run.id);
    // Started after every run of the list, so that it is listed first.
    const RunStore::RunToken run =
        store->begin(SampleBeginning("during the export", 1'800'000'000'000, 0));
    store->flush();
    std::atomic<bool> exporting = true;
    double exportMs = 0;
    int reports = 0;
    std::thread exporter([&] {
        const Clock::time_point start = Clock::now();
        store->exportRuns(ids, folder / "all.runvela", [&](double) {
            ++reports;
            return true;
        });
        exportMs = MsSince(start);
        exporting = false;
    });
    const std::chrono::duration<double> tick(0.0155);
    const Clock::time_point start = Clock::now();
    int points = 0;
    double longestHandOverUs = 0;
    double latestTickMs = 0;
    while (exporting) {
        const auto due =
            start + std::chrono::duration_cast<Clock::duration>(tick * static_cast<double>(points));
        std::this_thread::sleep_until(due);
        latestTickMs = std::max(latestTickMs, MsSince(due));
        const Clock::time_point handOver = Clock::now();
        store->appendPoints(run, {SamplePoint(++points)});
        longestHandOverUs =
            std::max(longestHandOverUs,
                     std::chrono::duration<double, std::micro>(Clock::now() - handOver).count());
    }
    exporter.join();
    store->end(run, "End");
    store->flush();
    const StoredRun kept = *store->load(store->list(0, 1)[0].id);
    int same = 0;
    for (std::size_t i = 0; i < kept.points.size(); ++i)
        same += kept.points[i] == SamplePoint(static_cast<int>(i) + 1) ? 1 : 0;
    std::printf("an export of %zu runs on its own thread during a run: %.0f ms, %d progress "
                "reports; %d of %d points kept as measured (goal: all); the tick's hand-over at "
                "most %.1f us, a tick late by at most %.1f ms (goal: at most one tick, 15.5 ms)\n",
                ids.size(), exportMs, reports, same, points, longestHandOverUs, latestTickMs);
}

// Each run in a child that appends a point every millisecond, each point's time its moment on the
// monotonic clock, killed at a random moment. The loss is the time between the last point kept and
// the last point appended before the kill (which the child leaves in memory shared with us); on a
// busy machine the child may append nothing for a while, so the time to the kill itself is given
// too.
void Crashes(const std::filesystem::path& folder, int runs) {
    const auto file = folder / "crash.sqlite";
    std::mt19937 random(21);
    std::uniform_int_distribution<int> lifetimeMs(20, 400);
    std::vector<std::int64_t> killedAt;
    std::vector<std::int64_t> lastAppended;
    auto* shared = static_cast<std::int64_t*>(::mmap(
        nullptr, sizeof(std::int64_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    for (int r = 0; r < runs; ++r) {
        *shared = 0;
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        const pid_t child = ::fork();
        if (child == 0) {
            auto store = Open(file);
            RunBeginning b = SampleBeginning("crash " + std::to_string(r), r, 0);
            b.startNs = MonotonicNs();
            const RunStore::RunToken run = store->begin(b);
            store->flush();
            if (::write(ready[1], "r", 1) != 1)
                _exit(2);
            for (int n = 1;; ++n) {
                StoredPoint point = SamplePoint(n);
                const std::int64_t now = MonotonicNs();
                point.tickTime = static_cast<double>(now - b.startNs) / 1e9;
                store->appendPoints(run, {point});
                __atomic_store_n(shared, now, __ATOMIC_SEQ_CST);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        char byte = 0;
        if (::read(ready[0], &byte, 1) != 1)
            return;
        ::close(ready[0]);
        ::close(ready[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(lifetimeMs(random)));
        killedAt.push_back(MonotonicNs());
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        lastAppended.push_back(__atomic_load_n(shared, __ATOMIC_SEQ_CST));
    }
    auto store = Open(file);
    const std::vector<RunSummary> listed = store->list(0, runs + 10);
    double largest = 0;
    double total = 0;
    double largestToKill = 0;
    int interrupted = 0;
    int madeUp = 0;
    for (const RunSummary& summary : listed) {
        const StoredRun run = *store->load(summary.id);
        const int r = static_cast<int>(run.beginning.startedUtcMs);
        interrupted += summary.ending == ending::interrupted ? 1 : 0;
        for (std::size_t i = 0; i < run.points.size(); ++i)
            madeUp += run.points[i].number != static_cast<int>(i) + 1 ||
                              run.points[i].cells != SamplePoint(static_cast<int>(i) + 1).cells
                          ? 1
                          : 0;
        const double lastNs = static_cast<double>(run.beginning.startNs) +
                              (run.points.empty() ? 0.0 : run.points.back().tickTime * 1e9);
        const auto at = static_cast<std::size_t>(r);
        // A run killed before its first point was appended lost nothing.
        const double lossMs =
            lastAppended[at] == 0 ? 0.0 : (static_cast<double>(lastAppended[at]) - lastNs) / 1e6;
        largestToKill = std::max(largestToKill, (static_cast<double>(killedAt[at]) - lastNs) / 1e6);
        largest = std::max(largest, lossMs);
        total += lossMs;
    }
    std::printf("%d runs killed at random: %zu listed, %d interrupted, %d points made up; loss "
                "largest %.1f ms, mean %.1f ms (goal <= 100 ms); last kept point to the kill "
                "at most %.1f ms\n",
                runs, listed.size(), interrupted, madeUp, largest,
                listed.empty() ? 0.0 : total / static_cast<double>(listed.size()), largestToKill);
}

void Size(const std::filesystem::path& folder) {
    const auto file = folder / "size.sqlite";
    std::uintmax_t empty = 0;
    {
        auto store = Open(file);
        store->flush();
    }
    empty = std::filesystem::file_size(file);
    {
        auto store = Open(file);
        testing::WriteRuns(*store, "size", 100, 1, 1000);
    } // closing checkpoints the journal into the file
    const std::uintmax_t full = std::filesystem::file_size(file);
    std::printf("size: %.1f KiB per 1,000 points with their 2,000 line changes (100 runs, "
                "%.1f MiB)\n",
                static_cast<double>(full - empty) / 100.0 / 1024.0,
                static_cast<double>(full) / 1024.0 / 1024.0);
}

} // namespace
} // namespace runvela

int main(int argc, char** argv) {
    int crashes = 100;
    std::filesystem::path folder;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--crashes") == 0)
            crashes = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--folder") == 0)
            folder = argv[i + 1];
        else if (std::strcmp(argv[i], "--only") == 0)
            only = argv[i + 1];
    }
    runvela::testing::TempFolder temporary;
    if (folder.empty())
        folder = temporary.path();
    std::printf("store in %s\n", folder.c_str());
    const std::pair<const char*, std::function<void()>> figures[] = {
        {"appends", [&] { runvela::Appends(folder); }},
        {"tick", [&] { runvela::TickCost(folder); }},
        {"list", [&] { runvela::Listing(folder); }},
        {"load", [&] { runvela::LoadLongRun(folder); }},
        {"export", [&] { runvela::ExportImport(folder); }},
        {"export-during-run", [&] { runvela::ExportDuringARun(folder); }},
        {"size", [&] { runvela::Size(folder); }},
        {"crashes", [&] { runvela::Crashes(folder, crashes); }},
    };
    for (const auto& [name, figure] : figures)
        if (only.empty() || only == name)
            figure();
}
