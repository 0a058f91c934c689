// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bounded history of one line's modem-status word, shared by the thread that records it and
// the callers that read it.

#include "line.h"

#include <cstdint>
#include <deque>
#include <mutex>

namespace zelpix {

// Now on CLOCK_MONOTONIC, in nanoseconds.
std::int64_t monotonicNs();

// How far back a history reaches: at least `keepChanges` changes and at least `keepNs`, whichever
// reaches further, and never more than `maxChanges` changes.
struct HistoryBounds {
    std::size_t keepChanges = 100000;
    std::int64_t keepNs = 60'000'000'000;
    std::size_t maxChanges = 1u << 20;
};

class LineHistory {
public:
    using Bounds = HistoryBounds;

    // The word is `status` from `sinceNs` on, as far as the history knows.
    LineHistory(std::int64_t sinceNs, std::uint32_t status, Bounds bounds = {});

    // Records a change to `status` at `ns`, or nothing if the word already is `status`. Times rise
    // strictly: a time not after the last change's is moved to 1 ns after it.
    void record(std::int64_t ns, std::uint32_t status);

    // The word now, as far as the history knows.
    std::uint32_t latest() const;

    // Both answer tooOld before the oldest instant the history still knows, inFuture after `nowNs`.
    Lookup statusAt(std::int64_t ns, std::int64_t nowNs, std::uint32_t& status) const;
    Lookup changesSince(std::int64_t sinceNs, std::int64_t nowNs, ZelpixChange* changes,
                        std::size_t capacity, std::size_t& count) const;

private:
    Lookup check(std::int64_t ns, std::int64_t nowNs) const;

    const Bounds bounds_;
    mutable std::mutex mutex_;
    // front(): the word from the oldest instant known on; the rest: the changes since.
    std::deque<ZelpixChange> entries_;
};

} // namespace zelpix
