// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A stand-in for the kernel's side of a serial port's modem lines: the lines, the change counts,
// and a wait that ends at the next change, as TIOCMIWAIT does. The test or benchmark keeps the
// FakeModem and changes its lines; the capture thread reads it through a FakeModemPort.

#include "line_history.h"
#include "modem_capture.h"
#include "zelpix.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <time.h>
#ifdef _WIN32
#include <windows.h>
#endif

namespace zelpix::testing {

class FakeModem {
public:
    bool canWait = true;    // false: the wait is not supported, so the capture polls
    bool canCount = true;   // false: no change counts
    bool waitFails = false; // true: every wait fails at once, though the lines still read
    // true: a wake reaches only a wait in progress, as a signal does; one sent before is lost.
    bool wakeNeedsWaiter = false;
    bool deaf = false; // true: nothing but a change ends a wait
    // true: a change waits until the capture thread has read the lines after it read the counts,
    // so that a look sees it whole or not at all (a look between a count and its level is the
    // test of its own)
    bool wholeLooks = false;
    // Set before the capture starts.

    // Changes the lines to `status`, counting `ctsChanges` and `dsrChanges` (by default one for
    // each line whose level differs), and wakes a waiter; returns the moment it happened.
    std::int64_t change(std::uint32_t status, int ctsChanges = -1, int dsrChanges = -1) {
        std::int64_t at = 0;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !lookOpen_; });
            const std::uint32_t differs = status ^ status_;
            counts_.cts +=
                ctsChanges >= 0 ? std::uint32_t(ctsChanges) : (differs & ZELPIX_CTS_ON) != 0;
            counts_.dsr +=
                dsrChanges >= 0 ? std::uint32_t(dsrChanges) : (differs & ZELPIX_DSR_ON) != 0;
            status_ = status;
            at = monotonicNs();
        }
        // Outside the lock, so the woken waiter does not wait for this thread to let it go.
        changed_.notify_all();
        return at;
    }

    // Ends a wait in progress without a change, as a real port's own timer does every 50 ms.
    void nudge() {
        std::lock_guard lock(mutex_);
        wakeAsked_ = true;
        changed_.notify_all();
    }

    void unplug() {
        std::lock_guard lock(mutex_);
        gone_ = true;
        changed_.notify_all();
    }

    // Waits until the capture thread has begun waiting `waits` times in all; false after 5 s.
    bool awaitWaits(int waits) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return waits_ >= waits; });
    }
    int waits() {
        std::lock_guard lock(mutex_);
        return waits_;
    }

    // Reads of the lines so far.
    int reads() {
        std::lock_guard lock(mutex_);
        return reads_;
    }

    // The CPU time the capture thread has used so far, read from any thread; 0 before it started.
    std::int64_t captureCpuNs() {
        std::lock_guard lock(mutex_);
        if (!captureStarted_) {
            return 0;
        }
#ifdef _WIN32
        FILETIME created{}, exited{}, kernel{}, user{};
        GetThreadTimes(captureThread_, &created, &exited, &kernel, &user);
        const auto ticks = [](FILETIME t) {
            return std::int64_t{t.dwHighDateTime} << 32 | t.dwLowDateTime;
        };
        return (ticks(kernel) + ticks(user)) * 100;
#else
        timespec cpu{};
        clock_gettime(captureClock_, &cpu);
        return std::int64_t{cpu.tv_sec} * 1'000'000'000 + cpu.tv_nsec;
#endif
    }
    ~FakeModem() {
#ifdef _WIN32
        if (captureStarted_) {
            CloseHandle(captureThread_);
        }
#endif
    }

    // Holds the next waits before they begin, until let go.
    void holdWaits(bool hold) {
        std::lock_guard lock(mutex_);
        held_ = hold;
        changed_.notify_all();
    }

    // Holds the next reads of the lines before they read, until let go: the capture thread then
    // stands between a look's counts and its lines, its changes stamped and not yet recorded.
    void holdReads(bool hold) {
        std::lock_guard lock(mutex_);
        readsHeld_ = hold;
        changed_.notify_all();
    }
    // Waits until a read of the lines is held; false after 5 s.
    bool awaitHeldRead() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return readHeld_; });
    }

    // Reads of the counts so far, by the capture thread and by any other.
    int countReads() {
        std::lock_guard lock(mutex_);
        return countReads_;
    }

private:
    friend class FakeModemPort;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint32_t status_ = ZELPIX_DSR_ON;
    ModemPort::Counts counts_{};
    bool gone_ = false;
    bool wakeAsked_ = false;
    bool held_ = false;
    bool readsHeld_ = false;
    bool readHeld_ = false;
    int countReads_ = 0;
    bool lookOpen_ = false; // the capture thread has read the counts, not yet the lines
    std::thread::id captureId_;
    bool inWait_ = false;
    int waits_ = 0;
    int reads_ = 0;
    bool captureStarted_ = false;
#ifdef _WIN32
    HANDLE captureThread_{};
#else
    clockid_t captureClock_{};
#endif
};

class FakeModemPort final : public ModemPort {
public:
    explicit FakeModemPort(std::shared_ptr<FakeModem> modem) : modem_(std::move(modem)) {}

    // Keeps a way to the capture thread's CPU time.
    void prepareWaiter() override {
        std::lock_guard lock(modem_->mutex_);
        modem_->captureId_ = std::this_thread::get_id();
#ifdef _WIN32
        modem_->captureStarted_ =
            DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(),
                            &modem_->captureThread_, THREAD_QUERY_INFORMATION, FALSE, 0) != FALSE;
#else
        modem_->captureStarted_ =
            pthread_getcpuclockid(pthread_self(), &modem_->captureClock_) == 0;
#endif
    }

    bool lines(std::uint32_t& status) override {
        std::unique_lock lock(modem_->mutex_);
        if (modem_->readsHeld_) {
            modem_->readHeld_ = true;
            modem_->changed_.notify_all();
            modem_->changed_.wait(lock, [&] { return !modem_->readsHeld_; });
            modem_->readHeld_ = false;
        }
        ++modem_->reads_;
        if (modem_->lookOpen_) {
            modem_->lookOpen_ = false;
            modem_->changed_.notify_all();
        }
        if (modem_->gone_) {
            return false;
        }
        status = modem_->status_;
        return true;
    }

    bool counts(Counts& counts) override {
        std::lock_guard lock(modem_->mutex_);
        ++modem_->countReads_;
        if (modem_->wholeLooks && std::this_thread::get_id() == modem_->captureId_) {
            modem_->lookOpen_ = true; // another thread's read of the counts is no look
        }
        if (!modem_->canCount || modem_->gone_) {
            return false;
        }
        counts = modem_->counts_;
        return true;
    }

    // Like the kernel: the counts when the wait begins are the ones a change must move.
    Wait waitForChange() override {
        FakeModem& m = *modem_;
        std::unique_lock lock(m.mutex_);
        if (!m.canWait) {
            return Wait::unsupported;
        }
        if (m.waitFails && !m.gone_) {
            return Wait::failed;
        }
        const Counts before = m.counts_;
        m.changed_.wait(lock, [&] { return !m.held_; });
        ++m.waits_;
        m.inWait_ = true;
        m.changed_.notify_all();
        m.changed_.wait(lock, [&] {
            return m.gone_ || m.wakeAsked_ || m.counts_.cts != before.cts ||
                   m.counts_.dsr != before.dsr;
        });
        m.inWait_ = false;
        if (m.wakeAsked_) {
            m.wakeAsked_ = false;
            return Wait::interrupted;
        }
        return m.gone_ ? Wait::failed : Wait::changed;
    }

    void wake(std::thread&) override {
        std::lock_guard lock(modem_->mutex_);
        if (modem_->deaf || (modem_->wakeNeedsWaiter && !modem_->inWait_)) {
            return;
        }
        modem_->wakeAsked_ = true;
        modem_->changed_.notify_all();
    }

private:
    std::shared_ptr<FakeModem> modem_;
};

} // namespace zelpix::testing
