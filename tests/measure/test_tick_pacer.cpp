// SPDX-License-Identifier: GPL-3.0-or-later
#include "tick_pacer.h"

#include <gtest/gtest.h>

namespace runvela {
namespace {

using namespace std::chrono_literals;
using Clock = TickPacer::Clock;

// Takes every tick due by now, as the program's timer does, and returns how many there were.
std::int64_t TakeAllDue(TickPacer& pacer, Clock::time_point now) {
    std::int64_t ticks = 0;
    // Each call hands out at most one tick, so the loop repeats with the same now until the next
    // tick lies after it.
    while (pacer.takeNext(now))
        ++ticks;
    return ticks;
}

// The first tick is due one period of 15.5 ms after the start, not at the start itself. The due
// time is inclusive: nothing 1 µs earlier, a tick exactly on it.
TEST(TickPacer, HandsOutEachTickOnceAtItsDueTime) {
    TickPacer pacer;
    const Clock::time_point t0{1h};
    pacer.start(t0);
    EXPECT_FALSE(pacer.takeNext(t0));
    EXPECT_EQ(pacer.nextDue(), t0 + 15500us);
    EXPECT_FALSE(pacer.takeNext(t0 + 15499us));
    EXPECT_EQ(pacer.takeNext(t0 + 15500us), t0 + 15500us);
    EXPECT_FALSE(pacer.takeNext(t0 + 15500us)) << "a tick is handed out once";
    EXPECT_EQ(pacer.nextDue(), t0 + 31ms);
}

TEST(TickPacer, CatchesUpAfterAStall) {
    TickPacer pacer;
    const Clock::time_point t0{};
    pacer.start(t0);
    EXPECT_EQ(TakeAllDue(pacer, t0 + 1s), 64); // 1 / 0.0155 = 64.5
    // 64 ticks reach to 992 ms and the 65th is due at 1007.5 ms, so waking at 1008 ms finds
    // exactly one. The stall has not shifted the grid.
    EXPECT_EQ(TakeAllDue(pacer, t0 + 1s + 8ms), 1);
}

TEST(TickPacer, WakeUpsAtAnyRhythmNeverDrift) {
    // A timer waking every 1 ms, or irregularly, still yields one tick per 15.5 ms in total.
    for (const auto step : {1ms, 7ms, 16ms, 40ms}) {
        TickPacer pacer;
        const Clock::time_point t0{};
        pacer.start(t0);
        std::int64_t ticks = 0;
        for (Clock::time_point now = t0; now <= t0 + 3100s; now += step)
            ticks += TakeAllDue(pacer, now);
        // Steps of 7 ms do not divide 3100 s: the last wake-up is at 3099.999 s, just before the
        // final tick. This call takes it, making 3100 s / 15.5 ms = 200000 for every step.
        ticks += TakeAllDue(pacer, t0 + 3100s);
        EXPECT_EQ(ticks, 200000) << step.count() << " ms wake-ups";
        EXPECT_EQ(pacer.nextDue(), t0 + 3100s + 15500us) << step.count() << " ms wake-ups";
    }
}

TEST(TickPacer, StoppedOrRestartedPacerCountsFromTheNewStart) {
    TickPacer pacer;
    const Clock::time_point t0{};
    EXPECT_FALSE(pacer.takeNext(t0 + 1s)) << "never started";
    pacer.start(t0);
    pacer.stop();
    EXPECT_FALSE(pacer.running());
    EXPECT_FALSE(pacer.takeNext(t0 + 1s));
    pacer.start(t0 + 1s);
    // Ticks count from the second start, so the first is due at 1015.5 ms. Had the grid of the
    // first start lived on, it would have been 1007.5 ms.
    EXPECT_EQ(pacer.takeNext(t0 + 1s + 31ms), t0 + 1s + 15500us);
    EXPECT_EQ(pacer.takeNext(t0 + 1s + 31ms), t0 + 1s + 31ms);
    EXPECT_FALSE(pacer.takeNext(t0 + 1s + 31ms));
}

TEST(TickPacer, TellsEachTickItsDueTimeHoweverLateItIsTaken) {
    TickPacer pacer;
    const Clock::time_point t0{1h};
    pacer.start(t0);
    EXPECT_FALSE(pacer.takeNext(t0 + 15499us));
    // A stall: three ticks are due by now, each handed out with its own due time.
    const Clock::time_point now = t0 + 50ms;
    // Three periods make 46.5 ms and a fourth 62 ms, so at 50 ms three ticks come out, oldest
    // first, each with its due time rather than the time of the call.
    EXPECT_EQ(pacer.takeNext(now), t0 + 15500us);
    EXPECT_EQ(pacer.takeNext(now), t0 + 31ms);
    EXPECT_EQ(pacer.takeNext(now), t0 + 46500us);
    EXPECT_FALSE(pacer.takeNext(now));
    // Two ticks are waiting at 77.5 ms: the fourth, overdue since 62 ms, comes before the fifth,
    // which is due right now.
    EXPECT_EQ(pacer.takeNext(t0 + 77500us), t0 + 62ms);
    EXPECT_EQ(pacer.takeNext(t0 + 77500us), t0 + 77500us);
    pacer.stop();
    // Many periods have passed by 1 s, yet a stopped pacer hands out none of them.
    EXPECT_FALSE(pacer.takeNext(t0 + 1s));
}

} // namespace
} // namespace runvela
