// SPDX-License-Identifier: GPL-3.0-or-later
// The capture thread of a serial line, on a stand-in for the kernel's modem lines.
#include "fake_modem.h"
#include "serial_line.h"

#include "zelpix.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <random>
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

    std::vector<ZelpixChange> changes(std::size_t capacity = 64) {
        std::vector<ZelpixChange> read(capacity);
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
    // The changes at or before `ns`.
    std::size_t countUpTo(std::int64_t ns) {
        std::size_t count = 0;
        for (const ZelpixChange& change : changes(1 << 20)) {
            count += change.monotonicNs <= ns ? 1u : 0u;
        }
        return count;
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

// Which changes the thread knows to their instant (measured), and which only to have come since its
// last look (recovered): their afterNs before the change, their time when the thread learnt of it.
TEST(Capture, ChangesFoundOnlyInTheCountsAreMarkedRecovered) {
    constexpr bool measured = true;
    constexpr bool recovered = false;
    const struct {
        const char* what;
        bool canWait;
        std::uint32_t level;
        int ctsChanges, dsrChanges;
        std::vector<std::uint32_t> recorded;
        std::vector<bool> known;
    } cases[] = {
        {"one change ends the wait", true, on, 1, 0, {on}, {measured}},
        {"the first of a burst ends the wait", true, on, 3, 0, {on, off, on},
         {measured, recovered, recovered}},
        {"a pulse ends the wait", true, off, 2, 0, {on, off}, {measured, recovered}},
        {"a DSR change ends the wait", true, on & ~ZELPIX_DSR_ON & ~ZELPIX_CTS_ON, 0, 1,
         {0u}, {measured}},
        {"both lines: their order is unknown", true, on & ~ZELPIX_DSR_ON, 1, 1,
         {on, on & ~ZELPIX_DSR_ON}, {recovered, recovered}},
        {"found by the periodic look", true, on, 0, 0, {on}, {recovered}},
        {"a read sees the last of a burst", false, on, 3, 0, {on, off, on},
         {recovered, recovered, measured}},
        {"a pulse between two reads", false, off, 2, 0, {on, off}, {recovered, recovered}},
    };
    for (const auto& c : cases) {
        auto modem = std::make_shared<FakeModem>();
        modem->canWait = c.canWait;
        modem->wholeLooks = true;
        Capture capture(modem);
        ASSERT_TRUE(c.canWait ? modem->awaitWaits(1) : capture.polling()) << c.what;
        const std::int64_t before = zelpix::monotonicNs();
        const std::int64_t at = modem->change(c.level, c.ctsChanges, c.dsrChanges);
        if (c.ctsChanges + c.dsrChanges == 0) {
            modem->nudge(); // no count moved: only the thread's timer finds it
        }
        const auto changes = capture.awaitChanges(c.recorded.size());
        const std::int64_t after = zelpix::monotonicNs();
        ASSERT_EQ(changes.size(), c.recorded.size()) << c.what;
        for (std::size_t i = 0; i < changes.size(); ++i) {
            const ZelpixChange& change = changes[i];
            EXPECT_EQ(change.status, c.recorded[i]) << c.what << ' ' << i;
            EXPECT_LE(change.monotonicNs, after) << c.what << ' ' << i;
            if (c.known[i]) {
                EXPECT_EQ(change.flags, 0u) << c.what << ' ' << i;
                EXPECT_EQ(change.afterNs, change.monotonicNs) << c.what << ' ' << i;
                EXPECT_GE(change.monotonicNs, before) << c.what << ' ' << i;
            } else {
                EXPECT_EQ(change.flags, ZELPIX_CHANGE_RECOVERED) << c.what << ' ' << i;
                // Honest bounds: the line was as before at afterNs, and the change came by
                // monotonicNs, which is when the thread learnt of it.
                EXPECT_LT(change.afterNs, at) << c.what << ' ' << i;
                EXPECT_LT(change.afterNs, change.monotonicNs) << c.what << ' ' << i;
                EXPECT_GE(change.monotonicNs, before) << c.what << ' ' << i;
            }
            if (i > 0) {
                EXPECT_GT(change.monotonicNs, changes[i - 1].monotonicNs) << c.what << ' ' << i;
            }
        }
        // The one the thread learnt of last is stamped when it learnt of it, after the change.
        if (!c.known.back()) {
            EXPECT_GE(changes.back().monotonicNs, at) << c.what;
        }
    }
}

// While the thread waits on a quiet line, the mark is the moment of asking: the kernel's counts
// (not the lines: that would cost a transfer to the adapter) show nothing has changed.
TEST(Capture, TheMarkIsNowWhileTheThreadWaitsOnAQuietLine) {
    Capture capture;
    ASSERT_TRUE(capture.modem->awaitWaits(1));
    const int reads = capture.modem->reads();
    const int countReads = capture.modem->countReads();
    const std::int64_t before = zelpix::monotonicNs();
    const std::int64_t mark = capture.line->observedUpTo();
    const std::int64_t after = zelpix::monotonicNs();
    EXPECT_GE(mark, before);
    EXPECT_LE(mark, after);
    EXPECT_EQ(capture.modem->reads(), reads) << "the lines are left alone";
    EXPECT_GT(capture.modem->countReads(), countReads);
    EXPECT_LE(mark, capture.line->observedUpTo()) << "never back";
}

// Without counts nothing proves the line quiet: the mark is the thread's last look; a thread that
// reads the lines every millisecond keeps it within a few.
TEST(Capture, WithoutCountsTheMarkIsTheLastLook) {
    for (const bool waiting : {true, false}) {
        auto modem = std::make_shared<FakeModem>();
        modem->canCount = false;
        modem->canWait = waiting;
        Capture capture(modem);
        ASSERT_TRUE(waiting ? modem->awaitWaits(1) : capture.polling());
        std::this_thread::sleep_for(20ms);
        const std::int64_t before = zelpix::monotonicNs();
        const std::int64_t mark = capture.line->observedUpTo();
        EXPECT_GE(mark, capture.opened - 1'000'000'000) << waiting;
        EXPECT_LT(mark, before) << waiting;
        if (waiting) {
            EXPECT_LT(mark, before - 15'000'000) << "the look before the wait began";
        } else {
            EXPECT_GT(mark, before - 15'000'000) << "a look every millisecond";
        }
    }
}

// The race the mark is made for: the thread stamps a change when its wait ends and records it
// only after reading the counts and the lines. A reader that asks for the mark in between must be
// given one before the stamp, or it would go on past a change it never saw; and the change keeps
// the stamp of its wake (a mark given past it would have pushed it later).
TEST(Capture, AChangeStampedBeforeTheMarkIsAskedForAndRecordedAfterIsNeverBehindIt) {
    Capture capture;
    ASSERT_TRUE(capture.modem->awaitWaits(1));
    capture.modem->holdReads(true);
    const std::int64_t changed = capture.modem->change(on);
    // The thread has woken, stamped the change and read the counts; the lines' read is held.
    ASSERT_TRUE(capture.modem->awaitHeldRead());
    const std::int64_t held = zelpix::monotonicNs();
    std::vector<std::int64_t> marks;
    for (int i = 0; i < 200; ++i) {
        marks.push_back(capture.line->observedUpTo());
        std::this_thread::sleep_for(50us);
    }
    const std::int64_t asked = zelpix::monotonicNs();
    EXPECT_TRUE(capture.changes().empty()) << "not recorded yet";
    capture.modem->holdReads(false);
    const auto changes = capture.awaitChanges(1);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].flags, 0u) << "measured at the wake";
    EXPECT_GE(changes[0].monotonicNs, changed) << "the wake comes after the change";
    EXPECT_LT(changes[0].monotonicNs, held) << "stamped at the wake, before the reader asked";
    EXPECT_LT(held, asked);
    for (const std::int64_t mark : marks) {
        ASSERT_LT(mark, changes[0].monotonicNs);
    }
    // Recorded, the change is soon behind the mark.
    ASSERT_TRUE(capture.modem->awaitWaits(2));
    EXPECT_GT(capture.line->observedUpTo(), changes[0].monotonicNs);
}

// The other side: a mark given while nothing was pending, then a burst that the thread records
// with times ending when it learnt of it, 1 ns apart. However many, they come after the mark, and
// what was at or before the mark stays all there is.
TEST(Capture, ChangesCountedAfterAMarkAreStampedAfterIt) {
    Capture capture;
    constexpr std::size_t burst = 2 * 99999;
    std::uint32_t level = off;
    for (std::size_t round = 0; round < 3; ++round) {
        ASSERT_TRUE(capture.modem->awaitWaits(int(round) + 1));
        // Every change so far is recorded, at or before the mark.
        const std::int64_t mark = capture.line->observedUpTo();
        // Both lines, so that all are recovered and stamped back from when the thread learnt of
        // them, 1 ns apart: 200000 changes reach 200 us back, more than a wake takes.
        level ^= ZELPIX_CTS_ON | ZELPIX_DSR_ON;
        capture.modem->change(level, 99999, 99999);
        ASSERT_TRUE(capture.modem->awaitWaits(int(round) + 2));
        const auto all = capture.changes(1 << 20);
        ASSERT_EQ(all.size(), (round + 1) * burst);
        std::size_t upToMark = 0;
        for (const ZelpixChange& change : all) {
            upToMark += change.monotonicNs <= mark ? 1u : 0u;
        }
        EXPECT_EQ(upToMark, round * burst) << "round " << round;
        EXPECT_GT(all[round * burst].monotonicNs, mark) << "round " << round;
        EXPECT_EQ(all[round * burst].flags, ZELPIX_CHANGE_RECOVERED) << "round " << round;
    }
}

// A reader that follows the mark, as the header says, against a line that changes at random:
// singles, bursts, pulses and changes only a periodic look finds. Whatever it kept is what the
// history holds up to its last mark, change for change.
TEST(Capture, AReaderThatFollowsTheMarkSeesEveryChangeOnceAndInOrder) {
    Capture capture;
    ASSERT_TRUE(capture.modem->awaitWaits(1));
    std::atomic<bool> done{false};
    std::vector<ZelpixChange> kept;
    std::int64_t lastMark = capture.opened;
    std::thread reader([&] {
        std::vector<ZelpixChange> read(4096);
        while (!done.load()) {
            const std::int64_t mark = capture.line->observedUpTo();
            EXPECT_GE(mark, lastMark) << "never back";
            std::int64_t since = lastMark;
            for (;;) {
                std::size_t count = 0;
                ASSERT_EQ(capture.line->changesSince(since, read.data(), read.size(), count),
                          Lookup::ok);
                for (std::size_t i = 0; i < count && read[i].monotonicNs <= mark; ++i) {
                    kept.push_back(read[i]);
                }
                if (count < read.size() || read[count - 1].monotonicNs > mark) {
                    break;
                }
                since = read[count - 1].monotonicNs;
            }
            lastMark = mark;
        }
    });
    std::mt19937 random(2024);
    std::uint32_t level = off;
    // So many steps, not so long: where a sleep under a millisecond returns at once (wine), a
    // timed loop made over a million changes, more than the history keeps.
    for (int step = 0; step < 2000; ++step) {
        switch (random() % 5) {
        case 0:
        case 1:
            level ^= ZELPIX_CTS_ON;
            capture.modem->change(level);
            break;
        case 2:
            level ^= ZELPIX_DSR_ON;
            capture.modem->change(level, int(random() % 4) * 2, 1 + int(random() % 3) * 2);
            break;
        case 3:
            capture.modem->change(level, 2, 0); // a pulse
            break;
        default:
            level ^= ZELPIX_CTS_ON;
            capture.modem->change(level, 0, 0); // its count lags: found by the periodic look
            capture.modem->nudge();
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
    }
    capture.modem->nudge();
    std::this_thread::sleep_for(20ms);
    done.store(true);
    reader.join();
    const auto all = capture.changes(1 << 20);
    std::vector<ZelpixChange> expected;
    for (const ZelpixChange& change : all) {
        if (change.monotonicNs <= lastMark) {
            expected.push_back(change);
        }
    }
    ASSERT_GT(expected.size(), 100u);
    ASSERT_EQ(kept.size(), expected.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        ASSERT_EQ(kept[i].monotonicNs, expected[i].monotonicNs) << i;
        ASSERT_EQ(kept[i].status, expected[i].status) << i;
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
