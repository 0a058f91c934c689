// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads one line's history from the driver in order, a piece at a time. Its mark is the last
// change it took, never the instant it read at: the driver may record a change after a read and
// stamp it before that read (a capture thread stamps a change as it wakes and records it after
// reading the line), and such a change comes after the mark, so the next read still finds it.

#include "driver.h"

#include <cstdint>
#include <vector>

namespace runvela {

class HistoryReader {
public:
    HistoryReader() = default;
    explicit HistoryReader(std::int64_t sinceNs) : markNs_(sinceNs) {}

    // Appends to `out` the changes after the mark, oldest first, stamped at or before `untilNs`
    // and at or before the instant up to which the driver's history is complete, at most `limit`
    // of them. Returns the driver's status: 0, or the failure that stopped the read (a history that
    // no longer reaches the mark, an unknown handle).
    std::int32_t read(Driver& driver, std::uint32_t handle, std::int64_t untilNs,
                      std::vector<LineChange>& out, std::size_t limit = maxChanges);

    std::int64_t mark() const { return markNs_; }
    // The instant the driver's history was complete up to at the last read.
    std::int64_t completeUpToNs() const { return completeNs_; }

    static constexpr std::size_t maxChanges = static_cast<std::size_t>(-1);

private:
    std::int64_t markNs_ = 0;
    std::int64_t completeNs_ = 0;
};

} // namespace runvela
