// SPDX-License-Identifier: GPL-3.0-or-later
#include "modem_capture.h"

#include "zelpix.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

namespace zelpix {

ModemCapture::ModemCapture(ModemPort& port, LineHistory& history)
    : port_(port), history_(history), level_(history.latest()) {
    thread_ = std::thread([this] { run(); });
}

ModemCapture::~ModemCapture() {
    stop_.store(true);
    port_.wake(thread_);
    thread_.join();
}

void ModemCapture::run() {
    // A busy machine delays a woken thread of normal priority by tens of milliseconds; a
    // real-time thread that sleeps almost always is woken at once and takes next to nothing.
    sched_param priority{};
    priority.sched_priority = realTimePriority;
    realTime_.store(pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0);
    port_.prepareWaiter();
    haveCounts_ = port_.counts(counts_);
    if (!take(monotonicNs())) {
        return;
    }
    waitLoop();
    if (polling_.load() && !stop_.load() && !lost_.load()) {
        pollLoop();
    }
}

void ModemCapture::waitLoop() {
    pthread_setname_np(pthread_self(), "zelpix-wait");
    // A port that says "changed" again and again with nothing changed cannot wait after all.
    int idleWakes = 0;
    while (!stop_.load()) {
        const ModemPort::Wait woke = port_.waitForChange();
        const std::int64_t now = monotonicNs();
        if (woke == ModemPort::Wait::unsupported || idleWakes > 1000) {
            polling_.store(true);
            return;
        }
        if (woke == ModemPort::Wait::failed) {
            lost_.store(true);
            return;
        }
        // Woken for a change or not, a look at the counts finds any change the wait missed.
        const ModemPort::Counts before = counts_;
        const std::uint32_t levelBefore = level_;
        if (!take(now)) {
            return;
        }
        const bool nothing =
            level_ == levelBefore && counts_.cts == before.cts && counts_.dsr == before.dsr;
        idleWakes = woke == ModemPort::Wait::changed && nothing ? idleWakes + 1 : 0;
    }
}

void ModemCapture::pollLoop() {
    pthread_setname_np(pthread_self(), "zelpix-poll");
    std::int64_t due = monotonicNs();
    while (!stop_.load()) {
        due += pollNs;
        const timespec at{static_cast<time_t>(due / 1'000'000'000),
                          static_cast<long>(due % 1'000'000'000)};
        // Woken early by a signal, the thread looks at the lines anyway; that costs nothing.
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
        const std::int64_t now = monotonicNs();
        if (!take(now)) {
            return;
        }
        // After a long stall, poll from now on rather than in a burst to catch up.
        due = std::max(due, now - pollNs);
    }
}

namespace {

// How many times a line changed since the last look, from its count and its level before and
// after: an odd number goes with a changed level. The counts are read before the lines, so a change
// between the two reads shows in the level but not yet in the count: it is recorded now, and
// `ahead` remembers it until the count catches up.
std::uint32_t toggles(std::uint32_t counted, bool levelChanged, std::uint32_t& ahead) {
    const std::int64_t pending = std::int64_t{counted} - ahead;
    std::int64_t changes =
        std::min<std::int64_t>(std::max<std::int64_t>(pending, 0), ModemCapture::largestBurst);
    if ((changes % 2 == 1) != levelChanged) {
        ++changes;
    }
    ahead = static_cast<std::uint32_t>(std::max<std::int64_t>(changes - pending, 0));
    return static_cast<std::uint32_t>(changes);
}

} // namespace

bool ModemCapture::take(std::int64_t nowNs) {
    // The counts first: a change between the two reads then shows in the level now, not later.
    ModemPort::Counts counts{};
    const bool counted = haveCounts_ && port_.counts(counts);
    std::uint32_t level = 0;
    if (!port_.lines(level)) {
        lost_.store(true);
        return false;
    }
    const bool ctsChanged = ((level ^ level_) & ZELPIX_CTS_ON) != 0;
    const bool dsrChanged = ((level ^ level_) & ZELPIX_DSR_ON) != 0;
    std::uint32_t cts =
        counted ? toggles(counts.cts - counts_.cts, ctsChanged, ctsAhead_) : ctsChanged;
    std::uint32_t dsr =
        counted ? toggles(counts.dsr - counts_.dsr, dsrChanged, dsrAhead_) : dsrChanged;
    if (counted) {
        counts_ = counts;
    }
    // Changes that came and went unseen are recorded in order, the last one at now.
    const std::uint32_t steps = cts + dsr;
    std::int64_t at = nowNs - std::int64_t{steps} + 1;
    while (cts > 0 || dsr > 0) {
        if (cts > 0) {
            level_ ^= ZELPIX_CTS_ON;
            history_.record(at++, level_);
            --cts;
        }
        if (dsr > 0) {
            level_ ^= ZELPIX_DSR_ON;
            history_.record(at++, level_);
            --dsr;
        }
    }
    return true;
}

} // namespace zelpix
