// SPDX-License-Identifier: GPL-3.0-or-later
// What a poll of the Timing window costs on the GUI thread late in a long recording: 1,000,000
// changes recorded, then polls that each bring 100 new ones, read from a fake driver's history and
// shown in a mode's view (the table, its statistics, the rows in sight, the plot), as the window
// does.
//
//   build/default/bench/timing_poll [changes]
//
// Prints the median and the slowest of 20 polls per mode, and the process's peak memory.

#include "fake_driver.h"
#include "timing_view.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace runvela {

namespace {
constexpr std::int64_t ms = 1'000'000;
constexpr std::size_t perPoll = 100;
constexpr int polls = 20;
} // namespace

// A cart's 5 cm flag through CTS every 10 ms, blocked for 4 ms: two changes a block.
std::vector<LineChange> Changes(std::size_t count) {
    std::vector<LineChange> changes;
    changes.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto block = static_cast<std::int64_t>(i / 2);
        changes.push_back(
            {ms + block * 10 * ms + (i % 2 == 0 ? 0 : 4 * ms), i % 2 == 0 ? ctsBit : 0u});
    }
    return changes;
}

double Milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

int Main(std::size_t recorded) {
    const std::vector<LineChange> changes = Changes(recorded + perPoll * polls);
    std::printf("| mode | changes | poll of 100: median | slowest |\n|---|---|---|---|\n");
    for (TimingMode mode : {TimingMode::Changes, TimingMode::Gate, TimingMode::Pendulum}) {
        testing::FakeDriver driver;
        driver.attachHistory(0, 0, changes, 0);
        std::uint32_t handle = 0;
        driver.openByIndex(0, &handle);
        const std::vector<TimingAdapter> adapters = {{0, handle, 0}};
        TimingRecorder recorder(driver);
        driver.nowNs = ms / 2;
        recorder.start(adapters, GatesOf(adapters), 0, ms / 2);
        TimingSettings settings;
        settings.flagLength = 0.05;
        recorder.setMode(mode, settings);
        std::size_t upTo = recorded;
        driver.nowNs = changes[upTo - 1].monotonicNs;
        recorder.poll();
        std::vector<double> costs;
        for (int p = 0; p < polls; ++p) {
            upTo += perPoll;
            driver.nowNs = changes[upTo - 1].monotonicNs;
            const auto begin = std::chrono::steady_clock::now();
            recorder.poll();
            const TimingView view = ViewOf(recorder.data(), {}, ',');
            // The rows in sight, as the window's table draws them.
            const TimingTextView text(view.table, ',');
            std::size_t drawn = 0;
            for (std::size_t r = text.rowCount() - 30; r < text.rowCount(); ++r)
                for (std::size_t c = 0; c < text.columnCount(); ++c)
                    drawn += text.cell(r, c).size();
            costs.push_back(Milliseconds(std::chrono::steady_clock::now() - begin));
            if (drawn == 0)
                return 1;
        }
        std::sort(costs.begin(), costs.end());
        std::printf("| %s | %zu | %.1f ms | %.1f ms |\n", TimingModeName(mode), upTo,
                    costs[costs.size() / 2], costs.back());
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory: %.0f MB\n", static_cast<double>(usage.ru_maxrss) / 1024);
    return 0;
}

} // namespace runvela

int main(int argc, char** argv) {
    // The last poll brings the recording to its limit of 1,000,000 changes.
    return runvela::Main(argc > 1
                             ? std::strtoul(argv[1], nullptr, 10)
                             : runvela::recordingChangeLimit - runvela::perPoll * runvela::polls);
}
