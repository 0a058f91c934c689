// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One change of an adapter's modem-status word, as the driver's history gives it.

#include <cstdint>
#include <optional>

namespace runvela {

// The bits of the modem-status word.
inline constexpr std::uint32_t ctsBit = 0x10;
inline constexpr std::uint32_t dsrBit = 0x20;

// One change of an adapter's modem-status word, stamped on the monotonic clock. Written
// {monotonicNs, status} for a measured change.
struct LineChange {
    std::int64_t monotonicNs = 0;
    std::uint32_t status = 0; // the word after the change (ctsBit, dsrBit)
    // Set for a change recovered from the driver's counters: it happened after this instant and at
    // or before monotonicNs, and its own instant is unknown.
    std::optional<std::int64_t> recoveredAfterNs = std::nullopt;

    bool operator==(const LineChange&) const = default;
};

} // namespace runvela
