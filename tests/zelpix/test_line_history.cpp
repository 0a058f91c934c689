// SPDX-License-Identifier: GPL-3.0-or-later
// The line's history: what it knows, how far back, and the simulated gate's and script's history.
#include "line_history.h"
#include "scripted_line.h"
#include "simulated_gate.h"

#include "zelpix.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <variant>
#include <vector>

namespace {

using zelpix::LineHistory;
using zelpix::Lookup;

// The two levels differ only in CTS; DSR is on in both, so switching between them is a change of
// one bit.
constexpr std::uint32_t on = ZELPIX_CTS_ON | ZELPIX_DSR_ON;
constexpr std::uint32_t off = ZELPIX_DSR_ON;

// Gives the changes after `since` up to `now`, at most `capacity` of them. The check is an EXPECT
// because gtest's ASSERT macros need a function returning void; `count` starts at 0, so a lookup
// that fails without setting it gives an empty vector.
std::vector<ZelpixChange> changesOf(const LineHistory& history, std::int64_t since,
                                    std::int64_t now, std::size_t capacity = 100) {
    std::vector<ZelpixChange> changes(capacity);
    std::size_t count = 0;
    EXPECT_EQ(history.changesSince(since, now, changes.data(), capacity, count), Lookup::ok);
    changes.resize(count);
    return changes;
}

TEST(LineHistory, AnswersForEveryInstantFromItsStartToNowAndNothingElse) {
    LineHistory history(1000, off);
    history.record(1500, on);
    history.record(1600, on); // no change
    history.record(2000, off);
    // With now at 3000, the rows sit on both sides of each boundary: a change holds from its own
    // instant on (1499 is still off, 1500 is on), and both the start, 1000, and now itself can be
    // asked for.
    const struct {
        std::int64_t at;
        Lookup lookup;
        std::uint32_t status;
    } cases[] = {
        {999, Lookup::tooOld, 0}, {1000, Lookup::ok, off},     {1499, Lookup::ok, off},
        {1500, Lookup::ok, on},   {1999, Lookup::ok, on},      {2000, Lookup::ok, off},
        {3000, Lookup::ok, off},  {3001, Lookup::inFuture, 0},
    };
    for (const auto& c : cases) {
        // The 0xBAD shows whether a refused lookup left the caller's word alone; `count` is set to
        // 99 below for the same reason.
        std::uint32_t status = 0xBAD;
        EXPECT_EQ(history.statusAt(c.at, 3000, status), c.lookup) << c.at;
        EXPECT_EQ(status, c.lookup == Lookup::ok ? c.status : 0xBADu) << c.at;
    }
    std::size_t count = 99;
    EXPECT_EQ(history.changesSince(999, 3000, nullptr, 0, count), Lookup::tooOld);
    EXPECT_EQ(history.changesSince(3001, 3000, nullptr, 0, count), Lookup::inFuture);
    EXPECT_EQ(count, 99u);
}

TEST(LineHistory, ChangesAfterAnInstantComeOldestFirstAndPageByTheLastTime) {
    LineHistory history(0, off);
    for (std::int64_t t = 10; t <= 50; t += 10) {
        // Gives on at 10, 30 and 50 and off at 20 and 40, so each record differs from the level
        // before it and counts as a change.
        history.record(t, t % 20 == 10 ? on : off);
    }
    const auto all = changesOf(history, 0, 100);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].monotonicNs, 10);
    EXPECT_EQ(all[0].status, on);
    EXPECT_EQ(all[4].monotonicNs, 50);
    // A page of two ends at 20. Passing that time back as `since` gives 30, 40 and 50: `since`
    // itself is excluded, so no change is repeated or lost between pages.
    const auto firstTwo = changesOf(history, 0, 100, 2);
    ASSERT_EQ(firstTwo.size(), 2u);
    const auto rest = changesOf(history, firstTwo[1].monotonicNs, 100);
    ASSERT_EQ(rest.size(), 3u);
    EXPECT_EQ(rest[0].monotonicNs, 30);
    EXPECT_TRUE(changesOf(history, 50, 100).empty());
    EXPECT_EQ(changesOf(history, 0, 35).size(), 3u) << "changes after now are not given";
}

TEST(LineHistory, TimesRiseStrictlyEvenWhenChangesArriveTogether) {
    LineHistory history(100, off);
    // The times given are 200, 200 and 150. A change not later than the one before it is moved to
    // 1 ns after it, giving 200, 201 and 202. Paging by the last time depends on no two changes
    // sharing one.
    history.record(200, on);
    history.record(200, off);
    history.record(150, on);
    const auto changes = changesOf(history, 100, 1000);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].monotonicNs, 200);
    EXPECT_EQ(changes[1].monotonicNs, 201);
    EXPECT_EQ(changes[2].monotonicNs, 202);
}

// A measured change is known at its time; a recovered one only between two instants, kept when
// its time is moved.
TEST(LineHistory, MeasuredAndRecoveredChangesKeepWhatIsKnownOfTheirInstants) {
    LineHistory history(100, off);
    history.record(200, on);
    history.recordRecovered(300, 150, off);
    history.recordRecovered(300, 150, on); // learnt of together: moved 1 ns on
    history.record(300, off);              // moved too: its time is still its only instant
    const auto changes = changesOf(history, 100, 1000);
    ASSERT_EQ(changes.size(), 4u);
    // For a measured change `after` equals `at`, even when it was moved, as 300 to 302 here. A
    // recovered change keeps its lower limit of 150 while its own time moves from 300 to 301.
    const struct {
        std::int64_t at, after;
        std::uint32_t flags;
    } expected[] = {
        {200, 200, 0},
        {300, 150, ZELPIX_CHANGE_RECOVERED},
        {301, 150, ZELPIX_CHANGE_RECOVERED},
        {302, 302, 0},
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ(changes[i].monotonicNs, expected[i].at) << i;
        EXPECT_EQ(changes[i].afterNs, expected[i].after) << i;
        EXPECT_EQ(changes[i].flags, expected[i].flags) << i;
    }
}

// The observed mark: changes recorded after it was raised are stamped after it, however early
// they say they came, so a reader that went on from the mark finds them.
TEST(LineHistory, ChangesRecordedAfterTheMarkAreStampedAfterIt) {
    LineHistory history(100, off);
    EXPECT_EQ(history.observedUpTo(), 100) << "the start until raised";
    history.record(200, on);
    history.observe(500);
    history.observe(400); // never back
    EXPECT_EQ(history.observedUpTo(), 500);
    // 450 lies before the mark at 500, so the change is stamped 501 and keeps its lower limit of
    // 300. The next, at 480, must follow both the mark and that change, so it becomes 502.
    history.recordRecovered(450, 300, off);
    history.record(480, on);
    const auto changes = changesOf(history, 100, 1000);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].monotonicNs, 200) << "recorded before the mark: left as it was";
    EXPECT_EQ(changes[1].monotonicNs, 501);
    EXPECT_EQ(changes[1].afterNs, 300);
    EXPECT_EQ(changes[2].monotonicNs, 502);
    EXPECT_EQ(changes[2].afterNs, 502);
    EXPECT_EQ(changesOf(history, 500, 1000).size(), 2u);
}

TEST(LineHistory, DropsTheOldestOnlyBeyondBothTheCountAndTheSpanKept) {
    // At least 4 changes are kept however old, those within 100 ns are kept beyond that, and 10 is
    // the limit in any case.
    const LineHistory::Bounds bounds{4, 100, 10};
    LineHistory history(0, off, bounds);
    std::uint32_t level = off;
    const auto flip = [&](std::int64_t t) {
        level = level == off ? on : off;
        history.record(t, level);
    };
    for (std::int64_t t = 1; t <= 8; ++t) {
        flip(t); // 8 changes within the span kept: none dropped
    }
    std::uint32_t status = 0;
    EXPECT_EQ(history.statusAt(0, 300, status), Lookup::ok);
    // Now changes 1..8 are more than 100 ns old: the 4 newest changes are kept, and the word from
    // the change before them on.
    flip(200);
    // Of the changes 1 to 8 and 200, the four newest are 6, 7, 8 and 200. The level set at 5 is
    // still known, so 5 is the earliest instant that can be answered and 4 is too old.
    EXPECT_EQ(history.statusAt(4, 300, status), Lookup::tooOld);
    EXPECT_EQ(history.statusAt(5, 300, status), Lookup::ok);
    EXPECT_EQ(changesOf(history, 5, 300).size(), 4u);
    EXPECT_EQ(history.latest(), level);

    // Whatever the span, never more than the most kept.
    LineHistory busy(0, off, bounds);
    // The flips above left `level` on, while `busy` starts off. Without this reset its first
    // record would be no change.
    level = off;
    for (std::int64_t t = 1; t <= 30; ++t) {
        level = level == off ? on : off;
        busy.record(t, level);
    }
    // All 30 changes lie within the 100 ns span, so only the limit of 10 drops any. Changes 21 to
    // 30 remain, with the level from 20 on.
    EXPECT_EQ(busy.statusAt(19, 30, status), Lookup::tooOld);
    EXPECT_EQ(changesOf(busy, 20, 30).size(), 10u);
    EXPECT_EQ(busy.latest(), level) << "the newest change is never dropped";
}

TEST(SimulatedGateHistory, HoldsTheEdgesOfTheMotionUpToNowAndNoFurther) {
    using namespace std::chrono;
    // At 0.5 m/s the bars, 0.1 m apart, come 0.2 s apart, and each 0.05 m bar blocks the beam for
    // 0.1 s.
    zelpix::GateSettings settings;
    settings.spacing = 0.1;
    settings.width = 0.05;
    settings.speed = 0.5;
    settings.accel = 0;
    settings.delay = 1;
    settings.bars = 2;
    settings.repeat = 2;
    // The line reads this variable through the lambda below, so the test moves time by assigning
    // to it, without sleeping. It must not move before the line is built, or `opened` would no
    // longer be the line's start.
    steady_clock::time_point now{hours(100)};
    const std::int64_t opened = duration_cast<nanoseconds>(now.time_since_epoch()).count();
    zelpix::SimulatedGateLine line(settings, [&] { return now; });

    // Bars at 1.0-1.1 s and 1.2-1.3 s, again 2 s later.
    now += milliseconds(3250);
    std::vector<ZelpixChange> changes(20);
    std::size_t count = 0;
    ASSERT_EQ(line.changesSince(opened, changes.data(), changes.size(), count), Lookup::ok);
    // At 3.25 s the second bar of the second pass is still in the beam, so its edge at 3.2 is
    // listed and the one at 3.3 is not.
    const double expected[] = {1.0, 1.1, 1.2, 1.3, 3.0, 3.1, 3.2};
    ASSERT_EQ(count, std::size(expected));
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_NEAR(double(changes[i].monotonicNs - opened) / 1e9, expected[i], 1e-9) << i;
        EXPECT_EQ(changes[i].status, i % 2 == 0 ? on : off) << i;
        EXPECT_EQ(changes[i].flags, 0u) << "known from the motion";
        EXPECT_EQ(changes[i].afterNs, changes[i].monotonicNs) << i;
    }
    // Its history is known in advance: complete up to now.
    EXPECT_EQ(line.observedUpTo(), opened + 3'250'000'000);
    std::uint32_t status = 0;
    EXPECT_EQ(line.statusAt(opened + 1'050'000'000, status), Lookup::ok);
    EXPECT_EQ(status, on);
    EXPECT_EQ(line.statusAt(opened - 1, status), Lookup::tooOld);
    EXPECT_EQ(line.statusAt(opened + 3'250'000'001, status), Lookup::inFuture);
}

// The edges agree with the level the gate's motion gives, for every kind of motion.
TEST(SimulatedGateHistory, EdgesAgreeWithTheBeamBetweenThem) {
    // In turn: constant speed, a start from rest, a fence that stops and turns back (0.4² / (2 ·
    // 0.5) = 0.16 m, after 0.8 s), and many narrow bars at rising speed.
    const char* motions[] = {"speed=0.3,accel=0", "speed=0,accel=0.5", "speed=0.4,accel=-0.5",
                             "spacing=0.02,width=0.015,speed=0.1,accel=0.3,bars=40"};
    for (const char* motion : motions) {
        const auto parsed = zelpix::parseGateSettings(motion);
        ASSERT_TRUE(std::holds_alternative<zelpix::GateSettings>(parsed)) << motion;
        const zelpix::SimulatedGate gate(std::get<zelpix::GateSettings>(parsed));
        const auto edges = gate.passEdges();
        ASSERT_FALSE(edges.empty());
        bool level = false;
        double from = 0;
        for (const auto& edge : edges) {
            ASSERT_NE(edge.blocks, level) << motion;
            // Samples each stretch between edges every millisecond, staying 1 µs clear of both
            // ends, where rounding could put the sample on the other side of the edge.
            for (double t = from + 1e-6; t < edge.seconds - 1e-6; t += 1e-3) {
                ASSERT_EQ(gate.blocked(t), level) << motion << " at " << t;
            }
            level = edge.blocks;
            from = edge.seconds;
        }
        EXPECT_FALSE(level) << "the beam is clear after the fence has passed";
    }
}

TEST(ScriptedLineHistory, IsTheLevelsAsReadAtTheInstantsRead) {
    const std::int64_t beforeOpening = zelpix::monotonicNs();
    // Each successful read takes the next level of the script: 0 at now - 100, 1 at now - 50, 1 at
    // now - 60, and 0 for readStatus. The refused read in the future must take none, or the levels
    // below would be shifted by one.
    zelpix::ScriptedLine line("0110");
    std::this_thread::sleep_for(std::chrono::milliseconds(1)); // so `now - 100` follows the opening
    const std::int64_t now = zelpix::monotonicNs();
    const std::int64_t opening = line.observedUpTo();
    EXPECT_GE(opening, beforeOpening) << "the opening, before any read";
    EXPECT_LT(opening, now);
    std::uint32_t status = 0;
    ASSERT_EQ(line.statusAt(now + 1'000'000'000, status), Lookup::inFuture);
    EXPECT_EQ(line.observedUpTo(), opening) << "a failed read asks for nothing";
    ASSERT_EQ(line.statusAt(now - 100, status), Lookup::ok);
    EXPECT_EQ(status, off);
    EXPECT_EQ(line.observedUpTo(), now - 100);
    ASSERT_EQ(line.statusAt(now - 50, status), Lookup::ok);
    EXPECT_EQ(status, on);
    ASSERT_EQ(line.statusAt(now - 60, status), Lookup::ok); // asked out of order
    EXPECT_EQ(status, on);
    EXPECT_EQ(line.observedUpTo(), now - 50) << "the latest instant asked for";
    ASSERT_TRUE(line.readStatus(status));
    EXPECT_EQ(status, off);
    EXPECT_GE(line.observedUpTo(), now) << "a read now asks for now";

    std::vector<ZelpixChange> changes(4);
    std::size_t count = 0;
    // The first level read equals the one the line opened with, and the read at now - 60 repeats
    // the level already on, so four reads leave only two changes.
    ASSERT_EQ(line.changesSince(now - 100, changes.data(), changes.size(), count), Lookup::ok);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(changes[0].monotonicNs, now - 50);
    EXPECT_EQ(changes[0].status, on);
    EXPECT_GE(changes[1].monotonicNs, now);
    EXPECT_EQ(changes[1].status, off);
    EXPECT_EQ(changes[0].flags | changes[1].flags, 0u) << "read at their instants";
}

// A level read at an instant before the mark, once the mark is passed on, is recorded after it.
TEST(ScriptedLineHistory, ALevelReadBeforeTheMarkIsRecordedAfterIt) {
    // The two reads at now - 10 take the zeros, leaving the 1 for the read at now - 500. The sleep
    // puts that earlier instant after the opening, so it is not refused as too old.
    zelpix::ScriptedLine line("001");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::int64_t now = zelpix::monotonicNs();
    std::uint32_t status = 0;
    ASSERT_EQ(line.statusAt(now - 10, status), Lookup::ok);
    ASSERT_EQ(line.statusAt(now - 10, status), Lookup::ok); // the same instant, no change
    const std::int64_t mark = line.observedUpTo();
    EXPECT_EQ(mark, now - 10);
    ASSERT_EQ(line.statusAt(now - 500, status), Lookup::ok); // the level changes now
    EXPECT_EQ(status, on);
    std::vector<ZelpixChange> changes(4);
    std::size_t count = 0;
    ASSERT_EQ(line.changesSince(mark, changes.data(), changes.size(), count), Lookup::ok);
    ASSERT_EQ(count, 1u) << "a reader that went on from the mark finds it";
    EXPECT_EQ(changes[0].monotonicNs, mark + 1);
    EXPECT_EQ(line.observedUpTo(), mark) << "and the mark does not go back";
}

} // namespace
