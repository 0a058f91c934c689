// SPDX-License-Identifier: GPL-3.0-or-later
// What sharing costs the window's thread on a long run: one update with a new point (rows, fit,
// plots), and one that also makes the CSV file (once a second at most), at 100 000 points; and the
// Timing window's table for the page at 500 000 rows (1 000 000 changes).
#include "share_session.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace runvela;

RunRecord LongRun(int points) {
    RunRecord record;
    record.started = {2026, 12, 16, 14, 3, 27};
    record.parameters = {
        std::to_string(points + 1), "0.05", "0.25", "0", points + 1, 0.05, 0.25, 0, '.'};
    record.trace.startNs = 1'000'000'000;
    record.trace.changes.push_back({record.trace.startNs, 0x20});
    std::uint32_t status = 0x20;
    for (int n = 0; n < points; ++n) {
        status ^= 0x10;
        record.trace.changes.push_back(
            {record.trace.startNs + std::llround((0.3 + 0.02 * n) * 1e9), status});
    }
    return record;
}

void Update(benchmark::State& state, bool csv) {
    RunRecord record = LongRun(99'000); // and a point more at each update, up to 100 000
    ShareSession session;               // not started: what it sends is made all the same
    std::int64_t now = 0;
    session.update(record, now);
    for (auto _ : state) {
        state.PauseTiming();
        LineChange next = record.trace.changes.back();
        next.monotonicNs += 20'000'000;
        next.status ^= 0x10;
        record.trace.changes.push_back(next);
        now += csv ? ShareSession::csvEveryNs : 1;
        state.ResumeTiming();
        session.update(record, now);
    }
}

void BM_UpdateWithAPointAt100000(benchmark::State& state) {
    Update(state, false);
}
void BM_UpdateWithAPointAndTheCsvAt100000(benchmark::State& state) {
    Update(state, true);
}
// The CSV file alone, for comparison.
void BM_CsvOf100000(benchmark::State& state) {
    ShareFeed feed('.');
    feed.follow(LongRun(99'999));
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes = feed.csv().size();
    state.counters["bytes"] = static_cast<double>(bytes);
}
// A Gate recording of 500 000 blocks, its table made once as the window keeps it.
void BM_TimingTableForThePageAt500000Rows(benchmark::State& state) {
    TimingRecording r;
    r.gates = {{0, false, true}};
    r.initial = {0};
    r.changes.resize(1);
    for (std::int64_t n = 1; n <= 500'000; ++n) {
        r.changes[0].push_back({n * 50'000'000, 0x10});
        r.changes[0].push_back({n * 50'000'000 + 20'000'000, 0});
    }
    r.mode = TimingMode::Gate;
    r.settings.flagLength = 0.02;
    const ModeTable table = TableOf(r);
    std::size_t bytes = 0;
    for (auto _ : state)
        bytes = TimingViewJson({r.mode, true, &table}, ',').size();
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TimingTableForThePageAt500000Rows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvOf100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateWithAPointAt100000)->Unit(benchmark::kMillisecond)->Iterations(500);
BENCHMARK(BM_UpdateWithAPointAndTheCsvAt100000)->Unit(benchmark::kMillisecond)->Iterations(500);

} // namespace
