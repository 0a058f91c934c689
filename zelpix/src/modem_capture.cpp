// SPDX-License-Identifier: GPL-3.0-or-later
#include "modem_capture.h"

#include "zelpix.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace zelpix {

struct ModemCapture::Thread {
    Thread(std::shared_ptr<ModemPort> p, std::shared_ptr<LineHistory> h)
        : port(std::move(p)), history(std::move(h)), level(history->latest()),
          lastLookNs(history->observedUpTo()) {}

    // Why the thread looks at the lines, which says which changes it finds are measured.
    enum class Look {
        first,  // once, when it starts: all recovered
        woken,  // a wait ended for a change at wokeNs: the change that ended it is measured
        nudged, // a wait ended without one (the 50 ms timer, a wake): all recovered
        poll,   // a millisecond's read: the change of each line the read saw is measured
    };

    void run();
    void waitLoop();
    void pollLoop();
    // Looks at the counts and the lines and records what changed since the last look; false once
    // the port is gone.
    bool take(Look look, std::int64_t wokeNs = 0);

    const std::shared_ptr<ModemPort> port;
    const std::shared_ptr<LineHistory> history;
    std::atomic<bool> stop{false};
    std::atomic<bool> lost{false};
    std::atomic<bool> polling{false};
    std::atomic<bool> realTime{false};
    // Set last thing by the thread, so that stopping can tell it has let go.
    std::mutex mutex;
    std::condition_variable endedChanged;
    bool ended = false;
    // Only the thread touches these.
    std::uint32_t level = 0;
    ModemPort::Counts counts{};
    bool haveCounts = false;
    // Changes recorded from the level that the counts have not shown yet.
    std::uint32_t ctsAhead = 0;
    std::uint32_t dsrAhead = 0;
    // The instant just before the last look: the line was as recorded then.
    std::int64_t lastLookNs;

    // Held while a look's changes are recorded and published, and while a reader proves that
    // nothing changed since (observedUpTo()): the proof and a recording never interleave.
    std::mutex lookMutex;
    // The counts the last look read, all of whose changes are recorded; `provable` when it read
    // them, so that a reader may compare them with the port's.
    ModemPort::Counts recordedCounts{};
    bool provable = false;
};

ModemCapture::ModemCapture(std::shared_ptr<ModemPort> port, std::shared_ptr<LineHistory> history)
    : state_(std::make_shared<Thread>(std::move(port), std::move(history))) {
    thread_ = std::thread([state = state_] {
        state->run();
        state->port->releaseWaiter();
        const std::lock_guard lock(state->mutex);
        state->ended = true;
        state->endedChanged.notify_all();
    });
}

ModemCapture::~ModemCapture() {
    Thread& state = *state_;
    state.stop.store(true);
    // A wake can come just before the thread starts to wait, and be lost: it is sent again until
    // the thread has ended. One the system never lets through leaves the thread to end by itself.
    const std::int64_t until = monotonicNs() + stopLimitNs;
    std::unique_lock lock(state.mutex);
    while (!state.ended && monotonicNs() < until) {
        lock.unlock();
        state.port->wake(thread_);
        lock.lock();
        state.endedChanged.wait_for(lock, std::chrono::nanoseconds(rewakeNs),
                                    [&] { return state.ended; });
    }
    const bool ended = state.ended;
    lock.unlock();
    if (ended) {
        thread_.join();
    } else {
        thread_.detach();
    }
}

bool ModemCapture::lost() const {
    return state_->lost.load();
}

ModemCapture::Path ModemCapture::path() const {
    return state_->polling.load() ? Path::polling : Path::waiting;
}

bool ModemCapture::realTime() const {
    return state_->realTime.load();
}

std::int64_t ModemCapture::observedUpTo() {
    Thread& state = *state_;
    const std::lock_guard lock(state.lookMutex);
    // The thread cannot record while the lock is held. Counts that still are the ones the last
    // look recorded mean no change came since, so every change up to `now` is recorded, and the
    // next one, counted after the proof, is recorded after the mark is raised: stamped after it
    // (LineHistory::observe()). A polling thread looks every millisecond by itself.
    if (state.provable && !state.polling.load() && !state.lost.load()) {
        const std::int64_t now = monotonicNs();
        if (state.port->quietSince(state.recordedCounts)) {
            state.history->observe(now);
        }
    }
    return state.history->observedUpTo();
}

void ModemCapture::Thread::run() {
    // A busy machine delays a woken thread of normal priority by tens of milliseconds; a
    // real-time thread that sleeps almost always is woken at once and takes next to nothing.
    sched_param priority{};
    priority.sched_priority = realTimePriority;
    realTime.store(pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0);
    port->prepareWaiter();
    haveCounts = port->counts(counts);
    if (!take(Look::first)) {
        return;
    }
    waitLoop();
    if (polling.load() && !stop.load() && !lost.load()) {
        pollLoop();
    }
}

void ModemCapture::Thread::waitLoop() {
    pthread_setname_np(pthread_self(), "zelpix-wait");
    // A port that says "changed" again and again with nothing changed cannot wait after all.
    int idleWakes = 0;
    while (!stop.load()) {
        const ModemPort::Wait woke = port->waitForChange();
        const std::int64_t now = monotonicNs();
        if (woke == ModemPort::Wait::unsupported || idleWakes > 1000) {
            polling.store(true);
            return;
        }
        if (woke == ModemPort::Wait::failed) {
            // Only lines that cannot be read mean the port is gone; a wait that fails while they
            // can is given up for reading them.
            std::uint32_t status = 0;
            if (port->lines(status)) {
                std::fputs("zelpix: waiting for a change of a port's modem lines failed; its lines "
                           "are read every millisecond instead\n",
                           stderr);
                polling.store(true);
            } else {
                lost.store(true);
            }
            return;
        }
        // Woken for a change or not, a look at the counts finds any change the wait missed.
        const ModemPort::Counts before = counts;
        const std::uint32_t levelBefore = level;
        if (!take(woke == ModemPort::Wait::changed ? Look::woken : Look::nudged, now)) {
            return;
        }
        const bool nothing =
            level == levelBefore && counts.cts == before.cts && counts.dsr == before.dsr;
        idleWakes = woke == ModemPort::Wait::changed && nothing ? idleWakes + 1 : 0;
    }
}

void ModemCapture::Thread::pollLoop() {
    pthread_setname_np(pthread_self(), "zelpix-poll");
    PollSleeper sleeper;
    std::int64_t due = monotonicNs();
    while (!stop.load()) {
        due += pollNs;
        // Woken early by a signal, the thread looks at the lines anyway; that costs nothing.
        sleeper.sleepUntil(due);
        if (!take(Look::poll)) {
            return;
        }
        const std::int64_t now = monotonicNs();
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

bool ModemCapture::Thread::take(Look look, std::int64_t wokeNs) {
    // Every change up to this instant shows in the counts or the level read below.
    const std::int64_t lookNs = monotonicNs();
    // The counts first: a change between the two reads then shows in the level now, not later.
    ModemPort::Counts now{};
    const bool counted = haveCounts && port->counts(now);
    std::uint32_t read = 0;
    if (!port->lines(read)) {
        lost.store(true);
        const std::lock_guard lock(lookMutex);
        provable = false;
        return false;
    }
    // The latest any change found now can have happened: an instant taken before the reads could
    // come before the change itself.
    const std::int64_t learntNs = monotonicNs();
    const bool ctsChanged = ((read ^ level) & ZELPIX_CTS_ON) != 0;
    const bool dsrChanged = ((read ^ level) & ZELPIX_DSR_ON) != 0;
    std::uint32_t cts = counted ? toggles(now.cts - counts.cts, ctsChanged, ctsAhead) : ctsChanged;
    std::uint32_t dsr = counted ? toggles(now.dsr - counts.dsr, dsrChanged, dsrAhead) : dsrChanged;

    // Which changes are known to their instant. The wait ends at the first change after it began:
    // when one line alone changed (and its count moved, if there are counts), its first change is
    // that one, at the wake. Changes of both lines come in an order nobody saw. A read sees the
    // last change of a line whose level it finds changed. Every other change is known only to
    // have come since the last look.
    std::uint32_t measuredFirst = 0; // the line whose first change ended the wait
    std::uint32_t measuredLast = 0;  // the lines whose last change the read saw
    if (look == Look::woken && (cts == 0) != (dsr == 0)) {
        const bool isCts = cts > 0;
        const bool moved = !counted || (isCts ? now.cts != counts.cts : now.dsr != counts.dsr);
        measuredFirst = moved ? (isCts ? ZELPIX_CTS_ON : ZELPIX_DSR_ON) : 0u;
    } else if (look == Look::poll) {
        measuredLast = (ctsChanged ? ZELPIX_CTS_ON : 0u) | (dsrChanged ? ZELPIX_DSR_ON : 0u);
    }
    if (counted) {
        counts = now;
    }

    // Recorded and published together: a reader proving that nothing changed since this look
    // compares the port's counts with these, and raises the mark, only before or after.
    const std::lock_guard lock(lookMutex);
    if (measuredFirst != 0) {
        level ^= measuredFirst;
        history->record(wokeNs, level);
        --(measuredFirst == ZELPIX_CTS_ON ? cts : dsr);
    }
    // The rest in order, the last one at learntNs, 1 ns apart: the recovered ones, then those a
    // read saw. The history moves a time past the last change's and the mark.
    const std::uint32_t ctsSeen = (measuredLast & ZELPIX_CTS_ON) != 0 ? 1u : 0u;
    const std::uint32_t dsrSeen = (measuredLast & ZELPIX_DSR_ON) != 0 ? 1u : 0u;
    std::uint32_t ctsRecovered = cts - ctsSeen;
    std::uint32_t dsrRecovered = dsr - dsrSeen;
    std::int64_t at = learntNs - std::int64_t{cts} - std::int64_t{dsr} + 1;
    while (ctsRecovered > 0 || dsrRecovered > 0) {
        if (ctsRecovered > 0) {
            level ^= ZELPIX_CTS_ON;
            history->recordRecovered(at++, lastLookNs, level);
            --ctsRecovered;
        }
        if (dsrRecovered > 0) {
            level ^= ZELPIX_DSR_ON;
            history->recordRecovered(at++, lastLookNs, level);
            --dsrRecovered;
        }
    }
    if (ctsSeen > 0) {
        level ^= ZELPIX_CTS_ON;
        history->record(at++, level);
    }
    if (dsrSeen > 0) {
        level ^= ZELPIX_DSR_ON;
        history->record(at++, level);
    }
    // Every change up to lookNs is recorded now, and the next look's are stamped after it: a
    // wake's after the wait began, the others after learntNs or after the mark.
    history->observe(lookNs);
    lastLookNs = lookNs;
    recordedCounts = counts;
    provable = counted;
    return true;
}

#ifdef _WIN32

// CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, which older headers lack.
constexpr DWORD highResolutionTimer = 0x2;

// A waitable timer of high resolution where Windows has one (10 1803 on); elsewhere a plain one,
// with the system's timer raised to 1 ms for as long as the thread polls.
PollSleeper::PollSleeper() {
    timer_ = CreateWaitableTimerExW(nullptr, nullptr, highResolutionTimer, TIMER_ALL_ACCESS);
    if (timer_ == nullptr) {
        timer_ = CreateWaitableTimerW(nullptr, TRUE, nullptr);
        raisedResolution_ = timeBeginPeriod(1) == TIMERR_NOERROR;
    }
}

PollSleeper::~PollSleeper() {
    if (timer_ != nullptr) {
        CloseHandle(timer_);
    }
    if (raisedResolution_) {
        timeEndPeriod(1);
    }
}

void PollSleeper::sleepUntil(std::int64_t dueNs) {
    const std::int64_t left = dueNs - monotonicNs();
    if (left <= 0) {
        return;
    }
    LARGE_INTEGER relative{};
    relative.QuadPart = -std::max<std::int64_t>(left / 100, 1); // in 100 ns, negative: from now
    if (timer_ != nullptr && SetWaitableTimer(timer_, &relative, 0, nullptr, nullptr, FALSE) &&
        WaitForSingleObject(timer_, INFINITE) == WAIT_OBJECT_0) {
        return;
    }
    // Without a timer the thread still sleeps, if at the system's coarser pace.
    Sleep(1);
}

#else

PollSleeper::PollSleeper() = default;
PollSleeper::~PollSleeper() = default;

void PollSleeper::sleepUntil(std::int64_t dueNs) {
    const timespec at{static_cast<time_t>(dueNs / 1'000'000'000),
                      static_cast<long>(dueNs % 1'000'000'000)};
    const int result = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    if (result == 0 || result == EINTR) {
        return;
    }
    // A system without absolute sleeps on this clock: a relative one, never a spin.
    const timespec interval{0, static_cast<long>(ModemCapture::pollNs)};
    nanosleep(&interval, nullptr);
}

#endif

} // namespace zelpix
