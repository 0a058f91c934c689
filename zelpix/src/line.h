// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "zelpix.h"

#include <cstddef>
#include <cstdint>

namespace zelpix {

// The answer to a question about a line's past.
enum class Lookup { ok, tooOld, inFuture, failed };

// One opened adapter: something whose modem lines can be read, now and as they were.
class Line {
public:
    virtual ~Line() = default;

    // Writes the modem-status word (ZELPIX_CTS_ON, ZELPIX_DSR_ON) and returns true, or returns
    // false when the lines cannot be read.
    virtual bool readStatus(std::uint32_t& status) = 0;

    // The word as it was at `monotonicNs`; `status` is written only on Lookup::ok.
    virtual Lookup statusAt(std::int64_t monotonicNs, std::uint32_t& status) = 0;

    // Up to `capacity` changes after `sinceNs`, oldest first; `count` is written only on
    // Lookup::ok.
    virtual Lookup changesSince(std::int64_t sinceNs, ZelpixChange* changes, std::size_t capacity,
                                std::size_t& count) = 0;

    // An instant up to which the history is complete: every change at or before it is in the
    // history, and any change recorded later is stamped after it. Never goes back.
    virtual std::int64_t observedUpTo() = 0;
};

} // namespace zelpix
