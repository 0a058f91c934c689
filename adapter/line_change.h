// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One change of an adapter's modem-status word, as the driver's history holds it.

#include <cstdint>
#include <optional>

namespace runvela {

inline constexpr std::uint32_t ctsBit = 0x10;
inline constexpr std::uint32_t dsrBit = 0x20;

// Stamped on the monotonic clock (ns).
struct LineChange {
    LineChange(std::int64_t ns = 0, std::uint32_t word = 0,
               std::optional<std::int64_t> afterNs = std::nullopt)
        : monotonicNs(ns), status(word), recoveredAfterNs(afterNs) {}

    std::int64_t monotonicNs = 0;
    std::uint32_t status = 0; // the word after the change (ctsBit, dsrBit)
    // Set for a change recovered from the driver's counters: it happened after this instant and at
    // or before monotonicNs, and its own instant is unknown.
    std::optional<std::int64_t> recoveredAfterNs;

    bool operator==(const LineChange&) const = default;
};

} // namespace runvela
