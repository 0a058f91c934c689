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

    // Records a measured change to `status` at `ns`, or nothing if the word already is `status`.
    // Times rise strictly, and a change recorded after the observed mark is stamped after it: a
    // time not after the last change's, or not after the mark, is moved to 1 ns after the later.
    void record(std::int64_t ns, std::uint32_t status);
    // Records a recovered change to `status`: it came after `afterNs`, at or before `ns` (moved
    // as record() moves it; `afterNs` is kept below the time recorded).
    void recordRecovered(std::int64_t ns, std::int64_t afterNs, std::uint32_t status);

    // Raises the observed mark to `ns`: every change at or before it is in the history, and
    // changes recorded from now on are stamped after it. A lower `ns` changes nothing.
    void observe(std::int64_t ns);
    // The observed mark: the history's start until observe() raises it.
    std::int64_t observedUpTo() const;

    // The word now, as far as the history knows.
    std::uint32_t latest() const;

    // Both answer tooOld before the oldest instant the history still knows, inFuture after `nowNs`.
    Lookup statusAt(std::int64_t ns, std::int64_t nowNs, std::uint32_t& status) const;
    Lookup changesSince(std::int64_t sinceNs, std::int64_t nowNs, ZelpixChange* changes,
                        std::size_t capacity, std::size_t& count) const;

private:
    Lookup check(std::int64_t ns, std::int64_t nowNs) const;
    void add(ZelpixChange change);

    const Bounds bounds_;
    mutable std::mutex mutex_;
    // front(): the word from the oldest instant known on; the rest: the changes since.
    std::deque<ZelpixChange> entries_;
    std::int64_t observedNs_;
};

} // namespace zelpix
