// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The capture thread of a serial line: records every change of the modem lines in the line's
// history the moment the kernel reports it. The kernel is reached through ModemPort, so tests and
// benchmarks put a stand-in line behind it.

#include "line_history.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

namespace zelpix {

// The kernel's view of a port's modem lines: the calls the capture thread makes.
class ModemPort {
public:
    virtual ~ModemPort() = default;

    // The kernel's counts of changes of each line since the port was opened (TIOCGICOUNT).
    struct Counts {
        std::uint32_t cts = 0;
        std::uint32_t dsr = 0;
    };
    // unsupported: the port cannot wait (now or any more), so the lines are polled instead.
    enum class Wait { changed, interrupted, unsupported, failed };

    // The modem-status word now (TIOCMGET); false once the port is gone.
    virtual bool lines(std::uint32_t& status) = 0;
    // False when the port keeps no counts. Called from other threads as well, through the
    // default quietSince(), unless a port overrides that.
    virtual bool counts(Counts& counts) = 0;
    // Sleeps until CTS or DSR changes after the call began (TIOCMIWAIT), or until woken.
    virtual Wait waitForChange() = 0;
    // Called once on the capture thread before it first waits.
    virtual void prepareWaiter() {}
    // Called once on the capture thread when it ends.
    virtual void releaseWaiter() {}
    // Called from another thread while the capture thread waits (or is about to wait) after a look
    // that read `seen` from counts(), and holds off recording meanwhile: true only when no change
    // of the lines can have come between that read and this call. By default the counts read
    // now are `seen` (the kernel counts a change before it ends a wait); false when they cannot
    // be read.
    virtual bool quietSince(const Counts& seen) {
        Counts now{};
        return counts(now) && now.cts == seen.cts && now.dsr == seen.dsr;
    }
    // Makes a waitForChange() in progress on `waiter`, or the next one, return soon; may be
    // called again and again until the thread has ended, as a wake can come too early to count.
    virtual void wake(std::thread& waiter) = 0;
};

class ModemCapture {
public:
    enum class Path { waiting, polling };

    // Starts the thread, which shares the port and the history with the caller. The history's
    // latest word is taken as the lines' level when the capture starts.
    ModemCapture(std::shared_ptr<ModemPort> port, std::shared_ptr<LineHistory> history);
    // Stops the thread and joins it within stopLimitNs: a thread still held in the system then
    // (a wake that cannot reach it) is left to end by itself at the line's next change.
    ~ModemCapture();
    ModemCapture(const ModemCapture&) = delete;
    ModemCapture& operator=(const ModemCapture&) = delete;

    // True once the port is gone; the thread has ended or is ending.
    bool lost() const;
    Path path() const;
    // True when the system let the thread run with real-time priority.
    bool realTime() const;

    // An instant up to which the history is complete: every change at or before it is recorded,
    // and any change recorded later is stamped after it. The instant just before the thread's
    // last look whose changes are all recorded, or, while the thread waits and the port proves
    // that nothing has changed since that look (ModemPort::quietSince()), the moment just before
    // the proof. Never goes back. Any thread; never blocks for long (a look's recording, or the
    // port's answer).
    std::int64_t observedUpTo();

    // SCHED_FIFO priority of the thread where the system allows it.
    static constexpr int realTimePriority = 10;

    // The interval of the fallback's reads.
    static constexpr std::int64_t pollNs = 1'000'000;
    // A changes count jumping by more than this between two looks is taken as this many.
    static constexpr std::uint32_t largestBurst = 100000;
    // How long stopping waits for the thread, and how often it wakes it meanwhile.
    static constexpr std::int64_t stopLimitNs = 500'000'000;
    static constexpr std::int64_t rewakeNs = 2'000'000;

    struct Thread; // what the thread works with; outlives the capture when the thread is left

private:
    std::shared_ptr<Thread> state_;
    std::thread thread_;
};

// Sleeps until `dueNs` on the monotonic clock, or a little after, never spinning; a signal may
// end it early. Once per thread that polls: it may hold a timer.
class PollSleeper {
public:
    PollSleeper();
    ~PollSleeper();
    PollSleeper(const PollSleeper&) = delete;
    PollSleeper& operator=(const PollSleeper&) = delete;
    void sleepUntil(std::int64_t dueNs);

private:
#ifdef _WIN32
    void* timer_ = nullptr;
    bool raisedResolution_ = false;
#endif
};

} // namespace zelpix
