// SPDX-License-Identifier: GPL-3.0-or-later
// A simulated run shared on 127.0.0.1, for the browser test and the page's screenshots: prints the
// page's address, waits for a viewer, then makes a point every given milliseconds, keeps the ended
// run on show for a while and exits.
//
//   share_demo POINTS MILLISECONDS LINGER_SECONDS [LABEL]

#include "share_session.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s POINTS MILLISECONDS LINGER_SECONDS [LABEL]\n", argv[0]);
        return 2;
    }
    const int points = std::atoi(argv[1]);
    const int every = std::atoi(argv[2]);
    const int linger = std::atoi(argv[3]);
    using namespace runvela;

    RunRecord record;
    record.label = argc > 4 ? argv[4] : "Cart on the track";
    record.started = {2026, 12, 16, 14, 3, 27};
    record.startedUtcMs = 1'797'000'000'000;
    record.parameters = {std::to_string(points), "0.05", "0.25", "0", points, 0.05, 0.25, 0, '.'};
    record.trace.startNs = 1'000'000'000;
    record.trace.changes.push_back({record.trace.startNs, 0x20});

    // The Timing window recording the same cart's flag (2 cm) through a second gate meanwhile.
    TimingRecording timing;
    timing.startNs = record.trace.startNs;
    timing.gates = {{0, true, true}};
    timing.initial = {0};
    timing.changes.resize(1);
    timing.mode = TimingMode::Gate;
    timing.settings.flagLength = 0.02;

    ShareSession session;
    std::string error;
    if (!session.server().start("127.0.0.1", 0, ShareLimits{}, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // The run and the Timing table under it, as the window shares them.
    const auto share = [&] {
        const ModeTable table = TableOf(timing);
        const SharedTiming shared{timing.mode, true, &table};
        session.update(record, Now(), &shared);
    };
    share();
    std::printf("http://127.0.0.1:%u%s\n", session.server().port(),
                session.server().pagePath().c_str());
    std::fflush(stdout);

    // The run begins once someone watches (for half a minute at most), so a viewer sees it grow.
    for (int wait = 0; wait < 300 && session.server().viewers() == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A cart from rest at 0.4 m/s², past bars 5 cm apart: x = a·t²/2.
    std::uint32_t status = 0x20;
    for (int n = 0; n < points; ++n) {
        std::this_thread::sleep_for(std::chrono::milliseconds(every));
        // ±0.4 ms of made-up jitter, as a real gate's stamps have, so the fit has an error.
        const double t = 0.3 + std::sqrt(2 * 0.05 * n / 0.4) + 0.0004 * std::sin(n * 2.7);
        status ^= 0x10;
        record.trace.changes.push_back({record.trace.startNs + std::llround(t * 1e9), status});
        if (n % 4 == 3) { // the flag through the second gate, blocked while DSR is high
            const std::int64_t middle = record.trace.changes.back().monotonicNs;
            const std::int64_t blocked = 20'000'000 + 2'000'000 * n;
            timing.changes[0].push_back({middle, 0x20});
            timing.changes[0].push_back({middle + blocked, 0});
        }
        if (n + 1 == points)
            record.ending = "End";
        share();
    }
    for (int s = 0; s < linger * 10; ++s) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (s % 50 == 0)
            session.server().heartbeat();
    }
    return 0;
}
