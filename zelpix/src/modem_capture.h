// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The capture thread of a serial line: records every change of the modem lines in the line's
// history the moment the kernel reports it. The kernel is reached through ModemPort, so tests and
// benchmarks put a stand-in line behind it.

#include "line_history.h"

#include <atomic>
#include <cstdint>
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
    enum class Wait { changed, interrupted, unsupported, failed };

    // The modem-status word now (TIOCMGET); false once the port is gone.
    virtual bool lines(std::uint32_t& status) = 0;
    // False when the port keeps no counts.
    virtual bool counts(Counts& counts) = 0;
    // Sleeps until CTS or DSR changes after the call began (TIOCMIWAIT), or until woken.
    virtual Wait waitForChange() = 0;
    // Called once on the capture thread before it first waits.
    virtual void prepareWaiter() {}
    // Makes a waitForChange() in progress on `waiter`, or the next one, return soon.
    virtual void wake(std::thread& waiter) = 0;
};

class ModemCapture {
public:
    enum class Path { waiting, polling };

    // Starts the thread; `port` and `history` must outlive the capture. The history's latest
    // word is taken as the lines' level when the capture starts.
    ModemCapture(ModemPort& port, LineHistory& history);
    // Stops and joins the thread.
    ~ModemCapture();
    ModemCapture(const ModemCapture&) = delete;
    ModemCapture& operator=(const ModemCapture&) = delete;

    // True once the port is gone; the thread has ended or is ending.
    bool lost() const { return lost_.load(); }
    Path path() const { return polling_.load() ? Path::polling : Path::waiting; }
    // True when the system let the thread run with real-time priority.
    bool realTime() const { return realTime_.load(); }

    // SCHED_FIFO priority of the thread where the system allows it.
    static constexpr int realTimePriority = 10;

    // The interval of the fallback's reads.
    static constexpr std::int64_t pollNs = 1'000'000;
    // A changes count jumping by more than this between two looks is taken as this many.
    static constexpr std::uint32_t largestBurst = 100000;

private:
    void run();
    void waitLoop();
    void pollLoop();
    // Looks at the counts and the lines and records what changed since the last look; false
    // once the port is gone.
    bool take(std::int64_t nowNs);

    ModemPort& port_;
    LineHistory& history_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> lost_{false};
    std::atomic<bool> polling_{false};
    std::atomic<bool> realTime_{false};
    // Only the thread touches these.
    std::uint32_t level_ = 0;
    ModemPort::Counts counts_{};
    bool haveCounts_ = false;
    // Changes recorded from the level that the counts have not shown yet.
    std::uint32_t ctsAhead_ = 0;
    std::uint32_t dsrAhead_ = 0;
    std::thread thread_;
};

} // namespace zelpix
