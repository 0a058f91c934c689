#pragma once
// A line that plays a fixed sequence of CTS levels, for trying the program without a gate.

#include "line.h"

#include <cstddef>
#include <string>
#include <utility>

namespace zelpix {

class ScriptedLine final : public Line {
public:
    // `levels`: one '1' (CTS on) or '0' (CTS off) per read; not empty.
    explicit ScriptedLine(std::string levels) : levels_(std::move(levels)) {}

    // The next level, or the last one again once all have been read. DSR is always on.
    bool readStatus(std::uint32_t& status) override;

private:
    std::string levels_;
    std::size_t next_ = 0;
};

} // namespace zelpix
