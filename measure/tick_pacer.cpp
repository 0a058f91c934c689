// SPDX-License-Identifier: GPL-3.0-or-later
#include "tick_pacer.h"

namespace runvela {

void TickPacer::start(Clock::time_point now) {
    running_ = true;
    origin_ = now;
    ticksHandedOut_ = 0;
}

std::int64_t TickPacer::takeDue(Clock::time_point now) {
    if (!running_ || now < origin_)
        return 0;
    // Counting from a fixed origin, not from the last wake-up, is what keeps the clock from
    // drifting.
    const std::int64_t dueByNow = (now - origin_) / tickLength;
    const std::int64_t due = dueByNow - ticksHandedOut_;
    if (due <= 0)
        return 0;
    ticksHandedOut_ = dueByNow;
    return due;
}

std::optional<TickPacer::Clock::time_point> TickPacer::takeNext(Clock::time_point now) {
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
