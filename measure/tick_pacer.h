// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Paces the measurement tick: each tick stands for 0.0155 s of the monotonic clock. The timer that
// wakes the program takes the due ticks one by one and runs them all, so a late wake-up or a stall
// is caught up and the clock never drifts. Time is passed in, so tests drive it by hand.

#include <chrono>
#include <cstdint>
#include <optional>

namespace runvela {

class TickPacer {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::nanoseconds tickLength{15'500'000};

    // The first tick is due one tick length after now, or after the last tick handed out when that
    // lies ahead of now: ticks never go back in time.
    void start(Clock::time_point now);
    void stop() { running_ = false; }
    bool running() const { return running_; }

    // The next tick, if it is due by now: counts it as run and tells when it fell due.
    std::optional<Clock::time_point> takeNext(Clock::time_point now);
    // When the next tick falls due.
    Clock::time_point nextDue() const;
    // `now`, or the last tick handed out when that lies ahead of it (ticks run by hand): the
    // earliest instant a new run may begin at, so that it sees no change a tick already read.
    Clock::time_point notBefore(Clock::time_point now) const;

private:
    bool running_ = false;
    Clock::time_point origin_{};
    std::int64_t ticksHandedOut_ = 0;
};

} // namespace runvela
