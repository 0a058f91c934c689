// SPDX-License-Identifier: GPL-3.0-or-later
#include "history_reader.h"

#include <algorithm>
#include <array>

namespace runvela {

// Copies changes from the driver in chunks and advances the mark with each one it appends, so a
// later call resumes after the last change taken. The instant the history is complete up to caps
// the caller's bound before the first chunk is read.
std::int32_t HistoryReader::read(Driver& driver, std::uint32_t handle, std::int64_t untilNs,
                                 std::vector<LineChange>& out, std::size_t limit) {
    std::int64_t complete = 0;
    if (const std::int32_t status = driver.readObservedUpTo(handle, &complete); status != 0)
        return status;
    completeNs_ = complete;
    const std::int64_t until = std::min(untilNs, complete);
    constexpr std::int32_t chunk = 256;
    std::array<LineChange, chunk> read{};
    std::size_t taken = 0;
    while (markNs_ < until && taken < limit) {
        std::int32_t count = 0;
        // A failure after the first chunk leaves the changes already appended in `out` and the
        // mark past them.
        if (const std::int32_t status =
                driver.readLineChanges(handle, markNs_, read.data(), chunk, &count);
            status != 0)
            return status;
        for (std::int32_t i = 0; i < count; ++i) {
            const LineChange& change = read[static_cast<std::size_t>(i)];
            // The mark stays before this change, so the next read asks for it again.
            if (change.monotonicNs > until || taken == limit)
                return 0;
            out.push_back(change);
            markNs_ = change.monotonicNs;
            ++taken;
        }
        if (count < chunk)
            break;
    }
    return 0;
}

} // namespace runvela
