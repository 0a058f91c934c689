// SPDX-License-Identifier: GPL-3.0-or-later
#include "line_history.h"

#include <algorithm>
#include <ctime>

namespace zelpix {

// Keeps a line's past as a deque of status words in strictly rising time order, so that the word
// at an instant is found by binary search. Changes go in through add(), which skips an unchanged
// word, moves a stamp that comes too early and trims the oldest entries. Queries first pass
// check(), which bounds the instant by the oldest entry and the caller's now. One mutex guards the
// entries and the mark; add() and check() expect it to be held already.
std::int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

LineHistory::LineHistory(std::int64_t sinceNs, std::uint32_t status, Bounds bounds)
    : bounds_(bounds), observedNs_(sinceNs) {
    // From here on the deque is never empty, which add(), latest() and check() rely on when they
    // read its ends.
    entries_.push_back({sinceNs, status, 0, sinceNs});
}

void LineHistory::record(std::int64_t ns, std::uint32_t status) {
    std::lock_guard lock(mutex_);
    add({ns, status, 0, ns});
}

void LineHistory::recordRecovered(std::int64_t ns, std::int64_t afterNs, std::uint32_t status) {
    std::lock_guard lock(mutex_);
    add({ns, status, ZELPIX_CHANGE_RECOVERED, afterNs});
}

void LineHistory::observe(std::int64_t ns) {
    std::lock_guard lock(mutex_);
    observedNs_ = std::max(observedNs_, ns);
}

std::int64_t LineHistory::observedUpTo() const {
    std::lock_guard lock(mutex_);
    return observedNs_;
}

void LineHistory::add(ZelpixChange change) {
    const ZelpixChange& last = entries_.back();
    if (last.status == change.status) {
        return;
    }
    // With the last change at 100 and the mark at 105, a change stamped 103 is stored at 106.
    change.monotonicNs =
        std::max({change.monotonicNs, last.monotonicNs + 1, observedNs_ + 1});
    change.afterNs = (change.flags & ZELPIX_CHANGE_RECOVERED) != 0
                         ? std::min(change.afterNs, change.monotonicNs - 1)
                         : change.monotonicNs;
    entries_.push_back(change);
    // Dropping the oldest entry makes the next one the start of what the history knows.
    const std::int64_t newest = entries_.back().monotonicNs;
    // The starting entry is not counted as a change. Dropping it for age needs entries_[1], the
    // next start, to be at least keepNs old, so the remaining history still spans keepNs;
    // maxChanges overrides that.
    while (entries_.size() - 1 > bounds_.maxChanges ||
           (entries_.size() - 1 > bounds_.keepChanges &&
            entries_[1].monotonicNs <= newest - bounds_.keepNs)) {
        entries_.pop_front();
    }
}

std::uint32_t LineHistory::latest() const {
    std::lock_guard lock(mutex_);
    return entries_.back().status;
}

Lookup LineHistory::check(std::int64_t ns, std::int64_t nowNs) const {
    if (ns > nowNs) {
        return Lookup::inFuture;
    }
    return ns < entries_.front().monotonicNs ? Lookup::tooOld : Lookup::ok;
}

namespace {
bool earlier(std::int64_t ns, const ZelpixChange& change) {
    return ns < change.monotonicNs;
}
} // namespace

Lookup LineHistory::statusAt(std::int64_t ns, std::int64_t nowNs, std::uint32_t& status) const {
    std::lock_guard lock(mutex_);
    if (const Lookup found = check(ns, nowNs); found != Lookup::ok) {
        return found;
    }
    // The last entry at or before ns; check() made sure there is one.
    const auto after = std::upper_bound(entries_.begin(), entries_.end(), ns, earlier);
    status = std::prev(after)->status;
    return Lookup::ok;
}

Lookup LineHistory::changesSince(std::int64_t sinceNs, std::int64_t nowNs, ZelpixChange* changes,
                                 std::size_t capacity, std::size_t& count) const {
    std::lock_guard lock(mutex_);
    if (const Lookup found = check(sinceNs, nowNs); found != Lookup::ok) {
        return found;
    }
    auto next = std::upper_bound(entries_.begin(), entries_.end(), sinceNs, earlier);
    std::size_t copied = 0;
    // A full buffer ends the copy early with the oldest changes. As times rise strictly, asking
    // again from the last copied time skips none.
    for (; next != entries_.end() && copied < capacity && next->monotonicNs <= nowNs; ++next) {
        changes[copied++] = *next;
    }
    count = copied;
    return Lookup::ok;
}

} // namespace zelpix
