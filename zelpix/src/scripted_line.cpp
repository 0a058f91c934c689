// SPDX-License-Identifier: GPL-3.0-or-later
#include "scripted_line.h"

#include "zelpix.h"

#include <utility>

namespace zelpix {

namespace {
std::uint32_t statusOf(char level) {
    return ZELPIX_DSR_ON | (level == '1' ? ZELPIX_CTS_ON : 0u);
}
} // namespace

// Before the first read the line stands at its first level.
ScriptedLine::ScriptedLine(std::string levels)
    : levels_(std::move(levels)), history_(monotonicNs(), statusOf(levels_.front())) {}

std::uint32_t ScriptedLine::take(std::int64_t readNs) {
    const char level = levels_[next_];
    if (next_ + 1 < levels_.size()) {
        ++next_;
    }
    // Recorded after the latest instant read before, which is the mark then raised to this one.
    history_.record(readNs, statusOf(level));
    history_.observe(readNs);
    return statusOf(level);
}

bool ScriptedLine::readStatus(std::uint32_t& status) {
    status = take(monotonicNs());
    return true;
}

Lookup ScriptedLine::statusAt(std::int64_t instantNs, std::uint32_t& status) {
    std::uint32_t before = 0;
    if (const Lookup known = history_.statusAt(instantNs, monotonicNs(), before);
        known != Lookup::ok) {
        return known;
    }
    status = take(instantNs);
    return Lookup::ok;
}

Lookup ScriptedLine::changesSince(std::int64_t sinceNs, ZelpixChange* changes, std::size_t capacity,
                                  std::size_t& count) {
    return history_.changesSince(sinceNs, monotonicNs(), changes, capacity, count);
}

std::int64_t ScriptedLine::observedUpTo() {
    return history_.observedUpTo();
}

} // namespace zelpix
