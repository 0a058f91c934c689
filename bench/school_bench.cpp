// SPDX-License-Identifier: GPL-3.0-or-later
// A school's server against its goals, on a real PostgreSQL started in a temporary folder (a Unix
// socket, nothing beyond this machine): 15 benches each keeping a run of 50 changes a second,
// the time from keeping a run to the server holding it; the server stopped during the lesson and
// started again; the class view over 10,000 runs.
//
//   build/default/bench/school_bench [--seconds N] [--outage-seconds N]
//
// Not a test: it takes about N + the outage + a minute, and prints one line per figure.

#include "class_view.h"
#include "postgres_server.h"
#include "run_recorder.h"
#include "sender.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace runvela {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A run of `changes` changes 20 ms apart, kept as the program keeps one.
void KeepRun(RunStore& store, int bench, int number, int changes) {
    RunRecord record;
    record.label = "bench " + std::to_string(bench) + " run " + std::to_string(number);
    record.startedUtcMs = 1'800'000'000'000 + number;
    record.parameters = {std::to_string(changes), "0,025", "0,2", "0", changes, 0.025, 0.2, 0.0, ','};
    record.trace.startNs = 1'000'000'000;
    record.trace.changes.push_back({record.trace.startNs, 0x20});
    for (int k = 1; k <= changes; ++k)
        record.trace.changes.push_back(
            {record.trace.startNs + k * 20'000'000LL, k % 2 == 1 ? 0x30u : 0x20u});
    RunRecorder recorder(&store, "bench");
    recorder.begin(record);
    recorder.end("End");
}

struct Bench {
    testing::TempFolder folder;
    std::unique_ptr<RunStore> store;
    std::unique_ptr<school::Sender> sender;
};

// Benches keeping a run each second for `seconds`; how long each run took to reach the server.
void Lesson(testing::PostgresServer& server, int benches, int seconds, int outageSeconds) {
    std::vector<Bench> bench(static_cast<std::size_t>(benches));
    for (int b = 0; b < benches; ++b) {
        pg::Connection(server.connection("runvela_admin"))
            .exec("CREATE ROLE bench" + std::to_string(b) + " LOGIN IN ROLE runvela_bench");
        bench[b].store = RunStore::open(bench[b].folder / "runs.sqlite").store;
        bench[b].sender = std::make_unique<school::Sender>(
            bench[b].folder / "runs.sqlite",
            school::Settings{server.connection("bench" + std::to_string(b)), "bench " + std::to_string(b)});
    }
    // When each run was kept, by its label; the teacher notes when each arrives.
    std::mutex mutex;
    std::map<std::string, Clock::time_point> kept;
    std::vector<double> latencies;
    std::atomic<bool> listening{true};
    // Runs kept while the server was stopped are timed by the outage's own figure.
    std::atomic<Clock::time_point> stoppedAt{Clock::time_point::max()};
    std::thread teacher([&] {
        std::unique_ptr<school::ClassView> view;
        std::map<std::string, bool> seen;
        while (listening) {
            try {
                if (!view)
                    view = std::make_unique<school::ClassView>(server.connection("teacher"));
                if (!view->waitForNews(100))
                    continue;
                for (const school::ClassRun& run : view->runs(0, 4'000'000'000'000)) {
                    if (seen[run.summary.label])
                        continue;
                    seen[run.summary.label] = true;
                    std::lock_guard lock(mutex);
                    if (const auto at = kept.find(run.summary.label);
                        at != kept.end() && at->second < stoppedAt.load())
                        latencies.push_back(MsSince(at->second));
                }
            } catch (const pg::PgError&) { // the server is stopped: listen again when it is back
                view.reset();
                std::this_thread::sleep_for(100ms);
            }
        }
    });
    const auto keepAll = [&](int round) {
        for (int b = 0; b < benches; ++b) {
            KeepRun(*bench[b].store, b, round, 50);
            bench[b].store->flush();
            {
                std::lock_guard lock(mutex);
                kept["bench " + std::to_string(b) + " run " + std::to_string(round)] = Clock::now();
            }
            bench[b].sender->wake();
        }
    };
    for (int round = 0; round < seconds; ++round) {
        keepAll(round);
        std::this_thread::sleep_for(1s);
    }
    std::this_thread::sleep_for(2s);
    {
        std::lock_guard lock(mutex);
        std::vector<double> sorted = latencies;
        std::fflush(stdout);
        std::sort(sorted.begin(), sorted.end());
        if (!sorted.empty())
            std::printf("%d benches, a run each a second for %d s: %zu of %zu runs on the server; "
                        "from kept to the class's news: median %.0f ms, 99th percentile %.0f ms, "
                        "largest %.0f ms (goal 99th < 1000 ms)\n",
                        benches, seconds, sorted.size(), kept.size(), sorted[sorted.size() / 2],
                        sorted[sorted.size() * 99 / 100], sorted.back());
    }

    // The server stops; the benches go on keeping runs; it comes back.
    stoppedAt = Clock::now();
    server.stop();
    const std::size_t before = kept.size();
    for (int second = 0; second < outageSeconds; ++second) {
        if (second % 10 == 0)
            keepAll(seconds + second / 10);
        std::this_thread::sleep_for(1s);
    }
    const std::size_t during = kept.size() - before;
    const Clock::time_point back = Clock::now();
    server.start();
    bool all = true;
    for (Bench& b : bench)
        all = all && b.sender->waitUntilSent(120s);
    pg::Connection admin(server.connection("runvela_admin"));
    const std::int64_t onServer = admin.query("SELECT count(*) FROM runvela.runs").integer(0, 0);
    const std::int64_t changes = admin.query("SELECT count(*) FROM runvela.changes").integer(0, 0);
    std::printf("server stopped for %d s, %zu runs kept meanwhile: %s on the server %.1f s after "
                "it came back; %lld runs there of %zu kept, %lld changes of %zu (none twice)\n",
                outageSeconds, during, all ? "all" : "NOT all", MsSince(back) / 1000.0,
                static_cast<long long>(onServer), kept.size(), static_cast<long long>(changes),
                kept.size() * 51);
    listening = false;
    teacher.join();
}

// The class view opened over `runs` runs of 15 benches.
void ClassOf(testing::PostgresServer& server, int runs) {
    pg::Connection admin(server.connection("runvela_admin"));
    admin.exec("TRUNCATE runvela.runs CASCADE");
    admin.query(
        "INSERT INTO runvela.runs (uuid, owner, bench, kind, started_utc_ms, started_local, label, "
        "ending, points_typed, distance_typed, mass_typed, speed_typed, points_requested, distance, "
        "mass, initial_speed, decimal_separator, adapters, program_version, points_rule, start_ns, "
        "header, table_rows, row_labels, point_count) SELECT gen_random_uuid(), 'bench_a', "
        "'bench ' || (n % 15), 'table', 1800000000000 + n, '2027-01-15 10:00:00', 'run ' || n, "
        "'End', '50', '0,025', '0,2', '0', 50, 0.025, 0.2, 0, ',', '{}', 'bench', 'every edge', 0, "
        "'{}', 51, '{}', 50 FROM generate_series(1, $1::integer) n",
        {std::to_string(runs)});
    admin.exec("INSERT INTO runvela.changes SELECT r.uuid, k, 1000000000 + k * 20000000, "
               "CASE WHEN k % 2 = 1 THEN 48 ELSE 32 END, 0, NULL FROM runvela.runs r, "
               "generate_series(1, 51) k");
    const Clock::time_point start = Clock::now();
    school::ClassView view(server.connection("teacher"));
    const std::vector<school::ClassRun> listed = view.runs(0, 4'000'000'000'000);
    const double listMs = MsSince(start);
    std::size_t loaded = 0;
    std::string bench;
    for (const school::ClassRun& run : listed)
        if (run.bench != bench) {
            bench = run.bench;
            loaded += view.load(run.summary.uuid).has_value();
        }
    std::printf("class view over %zu runs of 15 benches: connected and listed in %.0f ms, with a "
                "run of each bench loaded %.0f ms (goal < 300 ms)\n",
                listed.size(), listMs, MsSince(start));
    (void)loaded;
}

} // namespace
} // namespace runvela

int main(int argc, char** argv) {
    int seconds = 60;
    int outage = 60;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--outage-seconds") == 0)
            outage = std::atoi(argv[i + 1]);
    }
    runvela::testing::PostgresServer server;
    if (!server.unavailable().empty()) {
        std::fprintf(stderr, "%s\n", server.unavailable().c_str());
        return 1;
    }
    runvela::Lesson(server, 15, seconds, outage);
    runvela::ClassOf(server, 10'000);
}
