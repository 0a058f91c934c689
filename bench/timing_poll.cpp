// SPDX-License-Identifier: GPL-3.0-or-later
// What a poll of the Timing window costs on the GUI thread late in a long recording: 1,000,000
// changes recorded, then polls that each bring 100 new ones, read from a fake driver's history by
// the window's own poll (the recorder's read, the mode's table and view, the table model's new
// rows, the plot's points; the plot itself is drawn after the poll, from at most 4000 points).
//
//   build/default/bench/timing_poll [changes]
//
// Prints the first poll (the whole recording at once), the median and the slowest of 20 polls
// per mode, and the process's peak memory.

#include "TimingWindow.h"
#include "fake_driver.h"

#include <QApplication>
#include <QComboBox>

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

// A cart's 5 cm flag through CTS every 10 ms, blocked for 4 ms: two changes a block, from `fromNs`.
std::int64_t Stamp(std::size_t change, std::int64_t fromNs) {
    const auto block = static_cast<std::int64_t>(change / 2);
    return fromNs + block * 10 * ms + (change % 2 == 0 ? 0 : 4 * ms);
}
std::vector<LineChange> Changes(std::size_t count, std::int64_t fromNs) {
    std::vector<LineChange> changes;
    changes.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        changes.push_back({Stamp(i, fromNs), i % 2 == 0 ? ctsBit : 0u});
    return changes;
}

double Milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

int Main(std::size_t recorded) {
    std::printf("| mode | changes | first poll | poll of 100: median | slowest |\n"
                "|---|---|---|---|---|\n");
    for (TimingMode mode : {TimingMode::Changes, TimingMode::Gate, TimingMode::Pendulum}) {
        testing::FakeDriver driver;
        // The history begins after Start, which the window takes from the monotonic clock; the
        // driver holds it, as the real one does.
        const std::int64_t fromNs = MonotonicNs() + 1000 * ms;
        driver.attachHistory(0, 0, Changes(recorded + perPoll * polls, fromNs), 0);
        std::uint32_t handle = 0;
        driver.openByIndex(0, &handle);
        const std::vector<TimingAdapter> adapters = {{0, handle, 0}};
        TimingWindow window(
            driver, [&] { return adapters; }, ',');
        auto* modes = window.findChild<QComboBox*>(QStringLiteral("modeBox"));
        modes->setCurrentIndex(modes->findText(QString::fromLatin1(TimingModeName(mode))));
        driver.nowNs = fromNs - ms;
        window.startRecording();
        std::size_t upTo = recorded;
        driver.nowNs = Stamp(upTo - 1, fromNs);
        auto begin = std::chrono::steady_clock::now();
        window.poll();
        const double first = Milliseconds(std::chrono::steady_clock::now() - begin);
        std::vector<double> costs;
        for (int p = 0; p < polls; ++p) {
            upTo += perPoll;
            driver.nowNs = Stamp(upTo - 1, fromNs);
            begin = std::chrono::steady_clock::now();
            window.poll();
            costs.push_back(Milliseconds(std::chrono::steady_clock::now() - begin));
            QApplication::processEvents(); // the queued drawing, outside the poll
        }
        if (window.recording().changes[0].size() != upTo)
            return 1;
        window.stopRecording();
        std::sort(costs.begin(), costs.end());
        std::printf("| %s | %zu | %.1f ms | %.2f ms | %.2f ms |\n", TimingModeName(mode), upTo,
                    first, costs[costs.size() / 2], costs.back());
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory: %.0f MB\n", static_cast<double>(usage.ru_maxrss) / 1024);
    return 0;
}

} // namespace runvela

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The last poll brings the recording to its limit of 1,000,000 changes.
    return runvela::Main(argc > 1
                             ? std::strtoul(argv[1], nullptr, 10)
                             : runvela::recordingChangeLimit - runvela::perPoll * runvela::polls);
}
