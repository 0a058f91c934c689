// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The seam between the program and the adapter driver: tests put a fake behind it.

#include "line_change.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace runvela {

class Driver {
public:
    virtual ~Driver() = default;
    // Each returns the driver's status code, 0 for success.
    virtual std::int32_t openByIndex(std::int32_t index, std::uint32_t* handle) = 0;
    virtual std::int32_t closeAdapter(std::uint32_t handle) = 0;
    // Leaves *status untouched when it fails.
    virtual std::int32_t readLineStatus(std::uint32_t handle, std::uint32_t* status) = 0;
    // The word as it was at `monotonicNs` (steady_clock, ns); leaves *status untouched when it
    // fails, also for an instant before the line's history or after now.
    virtual std::int32_t readLineStatusAt(std::uint32_t handle, std::int64_t monotonicNs,
                                          std::uint32_t* status) = 0;
    // Up to `capacity` changes after `sinceNs`, oldest first, into changes[0 .. *count - 1];
    // recovered ones carry the instant they came after.
    virtual std::int32_t readLineChanges(std::uint32_t handle, std::int64_t sinceNs,
                                         LineChange* changes, std::int32_t capacity,
                                         std::int32_t* count) = 0;
    // An instant up to which the line's history is complete: every change at or before it is in
    // the history, and any change recorded later is stamped after it. Never goes back; leaves
    // *monotonicNs untouched when it fails.
    virtual std::int32_t readObservedUpTo(std::uint32_t handle, std::int64_t* monotonicNs) = 0;
    // The adapter behind an open handle as the user named it ("/dev/ttyUSB0", "COM3", "sim",
    // "script:0101"); empty when unknown.
    virtual std::string adapterName(std::uint32_t /*handle*/) { return {}; }
    // Why the last open of this index failed, in one line for the user; empty when the driver
    // gives no reason (no adapter there, or a driver that never says).
    virtual std::string openFailure(std::int32_t /*index*/) { return {}; }
};

// Now on the clock of the line's history (CLOCK_MONOTONIC), in ns.
inline std::int64_t MonotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The zelpix driver library.
Driver& zelpixDriver();

} // namespace runvela
