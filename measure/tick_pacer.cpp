// SPDX-License-Identifier: GPL-3.0-or-later
#include "tick_pacer.h"

namespace runvela {

void TickPacer::start(Clock::time_point now) {
    running_ = true;
    origin_ = now;
    ticksHandedOut_ = 0;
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
