// SPDX-License-Identifier: GPL-3.0-or-later
// The capture thread of a serial line, on a stand-in for the kernel's modem lines.
#include "fake_modem.h"
#include "serial_line.h"

#include "zelpix.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using zelpix::Lookup;
using zelpix::ModemCapture;
using zelpix::SerialLine;
using zelpix::testing::FakeModem;
using zelpix::testing::FakeModemPort;

using namespace std::chrono_literals;

constexpr std::uint32_t on = ZELPIX_CTS_ON | ZELPIX_DSR_ON;
constexpr std::uint32_t off = ZELPIX_DSR_ON;

struct Capture {
    explicit Capture(std::shared_ptr<FakeModem> m = std::make_shared<FakeModem>())
        : modem(std::move(m)),
          line(std::make_unique<SerialLine>(std::make_unique<FakeModemPort>(modem), off)),
          opened(zelpix::monotonicNs()) {}

    std::vector<ZelpixChange> changes() {
        std::vector<ZelpixChange> read(64);
        std::size_t count = 0;
        EXPECT_EQ(line->changesSince(opened, read.data(), read.size(), count), Lookup::ok);
        read.resize(count);
        return read;
    }
    // Waits until the thread waits for a change, or has had time to start polling.
    bool settled() {
        if (!modem->canWait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return true;
        }
        return modem->awaitWaits(1);
    }
    // Waits until the thread has taken the polling path; false after 5 s.
    bool polling() {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (line->capturePath() != ModemCapture::Path::polling &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(200us);
        }
        return line->capturePath() == ModemCapture::Path::polling;
    }
    // Closes the line on another thread; false when that has not returned after 5 s.
    bool closes() {
        auto closed = std::async(std::launch::async, [this] { line.reset(); });
        return closed.wait_for(5s) == std::future_status::ready;
    }
    // Waits until the history holds `count` changes; gives up after 5 s.
    std::vector<ZelpixChange> awaitChanges(std::size_t count) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::vector<ZelpixChange> seen = changes();
        while (seen.size() < count && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            seen = changes();
        }
        return seen;
    }

    std::shared_ptr<FakeModem> modem;
    std::unique_ptr<SerialLine> line;
    std::int64_t opened; // just after the line's history began
};

TEST(Capture, RecordsEachChangeWhenTheKernelReportsIt) {
    Capture capture;
    std::vector<std::int64_t> before, after;
    const std::uint32_t levels[] = {on, off, on, on & ~ZELPIX_DSR_ON};
    for (std::size_t i = 0; i < std::size(levels); ++i) {
        ASSERT_TRUE(capture.modem->awaitWaits(int(i) + 1));
        before.push_back(zelpix::monotonicNs());
        capture.modem->change(levels[i]);
        ASSERT_EQ(capture.awaitChanges(i + 1).size(), i + 1);
        after.push_back(zelpix::monotonicNs());
    }
    EXPECT_EQ(capture.line->capturePath(), ModemCapture::Path::waiting);
    const auto changes = capture.changes();
    for (std::size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ(changes[i].status, levels[i]) << i;
        EXPECT_GE(changes[i].monotonicNs, before[i]) << i;
        EXPECT_LE(changes[i].monotonicNs, after[i]) << i;
    }
    // Read at an instant, the line is as it was then.
    std::uint32_t status = 0;
    ASSERT_EQ(capture.line->statusAt(changes[1].monotonicNs - 1, status), Lookup::ok);
    EXPECT_EQ(status, on);
    ASSERT_EQ(capture.line->statusAt(changes[1].monotonicNs, status), Lookup::ok);
    EXPECT_EQ(status, off);
    ASSERT_EQ(capture.line->statusAt(capture.opened - 1'000'000'000, status), Lookup::tooOld);
}

// Changes that came and went while the thread was not waiting show only in the counts.
TEST(Capture, ABurstShowsInTheCountsAndEveryChangeIsRecordedInOrder) {
    const struct {
        std::uint32_t level;
        int ctsChanges, dsrChanges;
        std::vector<std::uint32_t> recorded;
    } cases[] = {
        {on, 3, 0, {on, off, on}},
        {off, 2, 0, {on, off}}, // came and went: the level is as before
        {on & ~ZELPIX_DSR_ON, 1, 1, {on, on & ~ZELPIX_DSR_ON}},
        {on, 0, 0, {on}}, // a count behind the level, found by the periodic look: the level wins
    };
    for (const auto& c : cases) {
        Capture capture;
        ASSERT_TRUE(capture.modem->awaitWaits(1));
        const std::int64_t before = zelpix::monotonicNs();
        capture.modem->change(c.level, c.ctsChanges, c.dsrChanges);
        if (c.ctsChanges + c.dsrChanges == 0) {
            capture.modem->nudge();
        }
        const auto changes = capture.awaitChanges(c.recorded.size());
        ASSERT_EQ(changes.size(), c.recorded.size()) << c.ctsChanges << " CTS changes";
        for (std::size_t i = 0; i < changes.size(); ++i) {
            EXPECT_EQ(changes[i].status, c.recorded[i]) << i;
            EXPECT_GE(changes[i].monotonicNs, before - std::int64_t(changes.size()));
            if (i > 0) {
                EXPECT_GT(changes[i].monotonicNs, changes[i - 1].monotonicNs);
            }
        }
    }
}

// The counts are read just before the lines, so a change can show in the level first and in its
// count only at the next look.
TEST(Capture, ACountThatLagsTheLevelIsNeitherLostNorCountedTwice) {
    Capture capture;
    const struct {
        std::uint32_t level;
        int ctsChanges;
        std::size_t recordedInAll;
    } steps[] = {
        {on, 2, 3},  // three changes, the count shows two: on, off, on
        {on, 1, 3},  // the count catches up: nothing new
        {off, 0, 4}, // the level changes before its count
        {off, 1, 4}, // which follows
        {on, 1, 5},
    };
    int waits = 1;
    for (const auto& step : steps) {
        ASSERT_TRUE(capture.modem->awaitWaits(waits));
        capture.modem->change(step.level, step.ctsChanges, 0);
        if (step.ctsChanges == 0) {
            capture.modem->nudge(); // no count moved, so nothing wakes the waiter but its timer
        }
        // Once the thread waits again, it has looked at the change.
        ASSERT_TRUE(capture.modem->awaitWaits(++waits));
        EXPECT_EQ(capture.changes().size(), step.recordedInAll) << step.ctsChanges;
    }
    const auto changes = capture.changes();
    const std::uint32_t expected[] = {on, off, on, off, on};
    ASSERT_EQ(changes.size(), std::size(expected));
    for (std::size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ(changes[i].status, expected[i]) << i;
    }
}

TEST(Capture, WithoutAWaitItReadsTheLinesEveryMillisecond) {
    auto modem = std::make_shared<FakeModem>();
    modem->canWait = false;
    modem->canCount = false;
    Capture capture(modem);
    // Once the thread has found it cannot wait (a slow thread start must not make the change
    // below the first look's instead of a poll's).
    ASSERT_TRUE(capture.polling());
    const std::int64_t before = modem->change(on);
    const auto changes = capture.awaitChanges(1);
    const std::int64_t after = zelpix::monotonicNs();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].status, on);
    EXPECT_GE(changes[0].monotonicNs, before);
    EXPECT_LE(changes[0].monotonicNs, after);
}

TEST(Capture, AnUnpluggedPortEndsTheThreadAndLaterReadsFail) {
    for (const bool waiting : {true, false}) {
        auto modem = std::make_shared<FakeModem>();
        modem->canWait = waiting;
        Capture capture(modem);
        ASSERT_TRUE(capture.settled());
        modem->change(on);
        ASSERT_EQ(capture.awaitChanges(1).size(), 1u);
        modem->unplug();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!capture.line->lost() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_TRUE(capture.line->lost()) << (waiting ? "waiting" : "polling");
        std::uint32_t status = 0xBAD;
        EXPECT_FALSE(capture.line->readStatus(status));
        EXPECT_EQ(capture.line->statusAt(zelpix::monotonicNs(), status), Lookup::failed);
        EXPECT_EQ(status, 0xBADu);
        EXPECT_EQ(capture.changes().size(), 1u) << "the history up to the loss stays readable";
    }
}

TEST(Capture, ClosingWhileTheThreadWaitsStopsItAtOnce) {
    for (const bool waiting : {true, false}) {
        auto modem = std::make_shared<FakeModem>();
        modem->canWait = waiting;
        Capture capture(modem);
        ASSERT_TRUE(capture.settled());
        capture.line.reset(); // must return: the test would hang otherwise
        EXPECT_EQ(modem->waits(), waiting ? 1 : 0);
    }
}

// A poll every millisecond, asleep in between: on Windows too, where a failed sleep once left
// the thread spinning on the lines.
TEST(Capture, ThePollingThreadSleepsBetweenReads) {
    auto modem = std::make_shared<FakeModem>();
    modem->canWait = false;
    Capture capture(modem);
    ASSERT_TRUE(capture.polling());
    const int firstReads = modem->reads();
    const std::int64_t firstCpuNs = modem->captureCpuNs();
    const auto began = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1s);
    const int reads = modem->reads() - firstReads;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const double pollsPerSecond = reads / seconds;
    const double cpuShare = double(modem->captureCpuNs() - firstCpuNs) / 1e9 / seconds;
    EXPECT_GT(pollsPerSecond, 200) << "the lines are read about every millisecond";
    EXPECT_LT(pollsPerSecond, 2000) << "a thread that does not sleep reads them far more often";
    EXPECT_LT(cpuShare, 0.25) << "of one core, over " << seconds << " s";
}

// A wait that fails while the lines still read is no unplug: the thread polls them instead, says
// so once, and reads through the line's history go on.
TEST(Capture, AFailedWaitWithLinesThatReadFallsBackToPolling) {
    auto modem = std::make_shared<FakeModem>();
    modem->waitFails = true;
    ::testing::internal::CaptureStderr();
    Capture capture(modem);
    ASSERT_TRUE(capture.polling());
    modem->change(on);
    ASSERT_EQ(capture.awaitChanges(1).size(), 1u);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(capture.line->lost());
    std::uint32_t status = 0;
    EXPECT_EQ(capture.line->statusAt(zelpix::monotonicNs(), status), Lookup::ok);
    EXPECT_EQ(status, on);
    EXPECT_EQ(said.find("zelpix: "), 0u) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
}

// A tick's read of the past takes the history only: the capture thread finds an unplug itself.
TEST(Capture, AReadAtAnInstantLeavesThePortAlone) {
    Capture capture;
    ASSERT_TRUE(capture.settled());
    const int before = capture.modem->reads();
    std::uint32_t status = 0;
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(capture.line->statusAt(zelpix::monotonicNs(), status), Lookup::ok);
    }
    EXPECT_EQ(capture.modem->reads(), before);
}

// A wake that comes before the thread waits is lost, as a signal is; closing sends it again
// until the thread has ended.
TEST(Capture, ClosingEndsAWaitThatBeganAfterTheFirstWake) {
    auto modem = std::make_shared<FakeModem>();
    modem->wakeNeedsWaiter = true;
    modem->holdWaits(true);
    Capture capture(modem);
    auto closed = std::async(std::launch::async, [&] { capture.line.reset(); });
    std::this_thread::sleep_for(20ms); // the first wake finds no wait
    modem->holdWaits(false);
    const bool ended = closed.wait_for(5s) == std::future_status::ready;
    if (!ended) {
        modem->change(on); // lets the test end
    }
    EXPECT_TRUE(ended);
}

// A thread no wake reaches (the system holds it in a wait a program's signal handler restarts)
// is left to end by itself, and closing returns.
TEST(Capture, ClosingReturnsWhenNoWakeReachesTheThread) {
    auto modem = std::make_shared<FakeModem>();
    modem->deaf = true;
    Capture capture(modem);
    ASSERT_TRUE(capture.settled());
    const bool closed = capture.closes();
    modem->change(on); // the left thread ends now, and lets go of the port
    ASSERT_TRUE(closed);
    const auto until = std::chrono::steady_clock::now() + 5s;
    // Held by the test and by the Capture, no longer by the port.
    while (modem.use_count() > 2 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(modem.use_count(), 2) << "the port is released when the thread ends";
}

} // namespace
