// SPDX-License-Identifier: GPL-3.0-or-later
// How long closing a serial line takes: 1000 opens and closes of the real tty port on a quiet
// pseudo-terminal, closed at once (the wake may come before the thread waits) or once the thread
// waits, and with the program handling the wake signal itself (the port polls). Prints the
// median, the 99th percentile and the worst close of each.
#include "pty_line.h"
#include "serial_line.h"

#include "zelpix.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

void programHandler(int) {}

struct Figures {
    double medianMs = 0, p99Ms = 0, worstMs = 0;
};

Figures closeTimes(std::chrono::microseconds settle, int rounds) {
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        zelpix::testing::PtyPair pty;
        if (!pty.opened()) {
            std::fprintf(stderr, "no pseudo-terminal\n");
            break;
        }
        auto line = std::make_unique<zelpix::SerialLine>(
            zelpix::ttyModemPort(pty.take(), zelpix::testing::ptyIoctl), ZELPIX_DSR_ON);
        std::this_thread::sleep_for(settle);
        const auto began = std::chrono::steady_clock::now();
        line.reset();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
                .count());
    }
    if (ms.empty()) {
        return {};
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back()};
}

} // namespace

int main() {
    constexpr int rounds = 1000;
    std::printf("Closing a quiet line, %d opens and closes each (ms)\n\n", rounds);
    std::printf("%-44s %8s %8s %8s\n", "", "median", "99th", "worst");
    const auto row = [](const char* what, Figures f) {
        std::printf("%-44s %8.3f %8.3f %8.3f\n", what, f.medianMs, f.p99Ms, f.worstMs);
    };
    row("waiting, closed at once", closeTimes(std::chrono::microseconds(0), rounds));
    row("waiting, closed 2 ms after the open", closeTimes(std::chrono::milliseconds(2), rounds));
    struct sigaction own {};
    own.sa_handler = programHandler;
    own.sa_flags = SA_RESTART;
    sigemptyset(&own.sa_mask);
    sigaction(zelpix::wakeSignal(), &own, nullptr);
    row("the program's SA_RESTART handler: polling",
        closeTimes(std::chrono::milliseconds(2), rounds));
    return 0;
}
