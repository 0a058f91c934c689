// SPDX-License-Identifier: GPL-3.0-or-later
#include "tick_pacer.h"

namespace runvela {

void TickPacer::start(Clock::time_point now) {
    // A tick handed out ahead of the clock (run by hand) stays the last: ticks never go back.
    origin_ = notBefore(now);
    running_ = true;
    ticksHandedOut_ = 0;
}

TickPacer::Clock::time_point TickPacer::notBefore(Clock::time_point now) const {
    const Clock::time_point lastDue = nextDue() - tickLength;
    return ticksHandedOut_ > 0 && lastDue > now ? lastDue : now;
}

std::optional<TickPacer::Clock::time_point> TickPacer::takeNext(Clock::time_point now) {
    // Due times count from a fixed origin, not from the last wake-up: the clock never drifts.
    if (!running_ || now < nextDue())
        return std::nullopt;
    const Clock::time_point due = nextDue();
    ++ticksHandedOut_;
    return due;
}

TickPacer::Clock::time_point TickPacer::nextDue() const {
    return origin_ +
           std::chrono::duration_cast<Clock::duration>((ticksHandedOut_ + 1) * tickLength);
}

} // namespace runvela
