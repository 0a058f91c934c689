// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The four adapter slots and the connect command.

#include "driver.h"
#include "window_ops.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace runvela {

// One adapter slot; the fields stand in this order in memory. Fields 2..14 and the two time-outs
// are the slot's settings block: their indexes are positions in the configuration dialog's lists.
struct AdapterSlot {
    std::int32_t inUse;             // 1
    std::int32_t baudRateIndex;     // 2
    std::int32_t dataBitsIndex;     // 3
    std::int32_t stopBitsIndex;     // 4
    std::int32_t parityIndex;       // 5
    std::int32_t flowControlIndex;  // 6
    std::uint8_t xonChar;           // 7
    std::uint8_t xoffChar;          // 8
    std::uint8_t eventChar;         // 9
    std::uint8_t errorChar;         // 10
    std::int32_t eventCharEnabled;  // 11
    std::int32_t errorCharEnabled;  // 12
    std::int32_t rtsOn;             // 13
    std::int32_t dtrOn;             // 14
    std::int32_t ctsState;          // 15
    std::int32_t dsrState;          // 16
    std::int32_t spare17;           // 17
    std::int32_t spare18;           // 18
    std::int32_t rxTimeoutMs;       // 19
    std::int32_t txTimeoutMs;       // 20
    std::int32_t spare21;           // 21
    std::uint32_t handle;           // 22: 0 while the slot was never connected
    std::int32_t spare23;           // 23
    std::int32_t spare24;           // 24
};

inline constexpr int slotCount = 4;
using AdapterTable = std::array<AdapterSlot, slotCount>;

// Settings a connected slot starts with; they mirror the configuration dialog's initial texts.
namespace slotDefaults {
inline constexpr std::int32_t baudRateIndex = 10; // "115200"
inline constexpr std::int32_t dataBitsIndex = 1;  // "8 bits"
inline constexpr std::int32_t stopBitsIndex = 0;  // "1 bit"
inline constexpr std::int32_t parityIndex = 0;    // "None"
inline constexpr std::int32_t flowControlIndex = 0; // "None"
inline constexpr std::uint8_t xonChar = 0x11;
inline constexpr std::uint8_t xoffChar = 0x13;
inline constexpr std::int32_t rxTimeoutMs = 300;
inline constexpr std::int32_t txTimeoutMs = 300;
} // namespace slotDefaults

// When the main window is created: clears each slot's in-use flag and field 23.
void InitialiseSlots(AdapterTable& slots);

// Where the slot's settings would be sent to the adapter; the adapter keeps its own settings.
bool ConfigureAdapter(std::uint32_t handle, const AdapterSlot& settings);

// Opens "DEVn" into slot n. False when the slot is in use, the name is not DEV0..DEV3, the open
// fails or the line state cannot be read (then the new handle is closed again). On failure, why
// (when given) receives the reason for the user, or stays empty when there is none to tell.
bool OpenAdapter(std::string_view name, AdapterTable& slots, Driver& driver,
                 std::string* why = nullptr);

// The connect command ("Connetc devise"): opens DEV0..DEV3, then readies the window for a run.
// When no adapter opened and no slot holds one from an earlier connect, it also shows a warning
// saying so, why, and what to do.
void ConnectCommand(AdapterTable& slots, Driver& driver, WindowOps& window);

// The warning of a connect that opened no adapter; reasons are "DEVn: why", one per adapter that
// failed with a reason.
std::vector<std::string> NoAdapterWarning(const std::vector<std::string>& reasons);

} // namespace runvela
