// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The entries of ZELPIX_ADAPTERS: which adapter each index names.

#include "simulated_gate.h"
#include "simulated_pendulum.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zelpix {

struct NoAdapter {};
struct DeviceEntry {
    std::string path;
};
struct ScriptEntry {
    std::string levels;
};
struct MalformedEntry {
    std::string why;
};

using AdapterEntry = std::variant<NoAdapter, DeviceEntry, GateSettings, PendulumSettings,
                                  ScriptEntry, MalformedEntry>;

// Entry `index` of a ';'-separated list, without surrounding blanks; nullopt beyond the list.
std::optional<std::string_view> entryAt(std::string_view list, std::size_t index);

// What one entry names: "" no adapter, a port ("/..." on Linux, "COM3" on Windows), "sim[:...]",
// "pendulum[:...]" or "script:...".
AdapterEntry parseEntry(std::string_view entry);

} // namespace zelpix
