#pragma once
// The seam between the program and the adapter driver: tests put a fake behind it.

#include <cstdint>
#include <string>

namespace runvela {

inline constexpr std::uint32_t ctsBit = 0x10;
inline constexpr std::uint32_t dsrBit = 0x20;

class Driver {
public:
    virtual ~Driver() = default;
    // Each returns the driver's status code, 0 for success.
    virtual std::int32_t openByIndex(std::int32_t index, std::uint32_t* handle) = 0;
    virtual std::int32_t closeAdapter(std::uint32_t handle) = 0;
    // Leaves *status untouched when it fails.
    virtual std::int32_t readLineStatus(std::uint32_t handle, std::uint32_t* status) = 0;
    // Why the last open of this index failed, in one line for the user; empty when the driver
    // gives no reason (no adapter there, or a driver that never says).
    virtual std::string openFailure(std::int32_t /*index*/) { return {}; }
};

// The zelpix driver library.
Driver& zelpixDriver();

} // namespace runvela
