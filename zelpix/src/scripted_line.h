// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A line that plays a fixed sequence of CTS levels, for trying the program without a gate.

#include "line.h"
#include "line_history.h"

#include <cstddef>
#include <string>

namespace zelpix {

class ScriptedLine final : public Line {
public:
    // `levels`: one '1' (CTS on) or '0' (CTS off) per read; not empty. Its history starts now.
    explicit ScriptedLine(std::string levels);

    // The next level, or the last one again once all have been read. DSR is always on.
    bool readStatus(std::uint32_t& status) override;
    // Also takes the next level, and records it at `monotonicNs` (after the mark).
    Lookup statusAt(std::int64_t monotonicNs, std::uint32_t& status) override;
    // The levels as read.
    Lookup changesSince(std::int64_t sinceNs, ZelpixChange* changes, std::size_t capacity,
                        std::size_t& count) override;
    // The latest instant a read asked for (its start before the first read): a level taken
    // later is recorded after it.
    std::int64_t observedUpTo() override;

private:
    std::uint32_t take(std::int64_t readNs);

    std::string levels_;
    std::size_t next_ = 0;
    LineHistory history_;
};

} // namespace zelpix
