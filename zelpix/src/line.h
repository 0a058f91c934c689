#pragma once

#include <cstdint>

namespace zelpix {

// One opened adapter: something whose modem lines can be read.
class Line {
public:
    virtual ~Line() = default;

    // Writes the modem-status word (ZELPIX_CTS_ON, ZELPIX_DSR_ON) and returns true, or returns
    // false when the lines cannot be read.
    virtual bool readStatus(std::uint32_t& status) = 0;
};

} // namespace zelpix
