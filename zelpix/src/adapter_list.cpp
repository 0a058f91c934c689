// SPDX-License-Identifier: GPL-3.0-or-later
#include "adapter_list.h"

#include "port_names.h"
#include "text.h"

namespace zelpix {

std::optional<std::string_view> entryAt(std::string_view list, std::size_t index) {
    const auto entries = splitAt(list, ';');
    if (index >= entries.size()) {
        return std::nullopt;
    }
    return trimmed(entries[index]);
}

AdapterEntry parseEntry(std::string_view entry) {
    constexpr std::string_view simPrefix = "sim:";
    constexpr std::string_view scriptPrefix = "script:";
    if (entry.empty()) {
        return NoAdapter{};
    }
    if (isPortEntry(entry)) {
        return DeviceEntry{std::string(entry)};
    }
    if (entry == "sim") {
        return GateSettings{};
    }
    if (entry.starts_with(simPrefix)) {
        if (trimmed(entry.substr(simPrefix.size())).empty()) {
            return MalformedEntry{"no settings after \"sim:\" (plain \"sim\" takes the defaults)"};
        }
        auto parsed = parseGateSettings(entry.substr(simPrefix.size()));
        if (auto* why = std::get_if<std::string>(&parsed)) {
            return MalformedEntry{std::move(*why)};
        }
        return std::get<GateSettings>(parsed);
    }
    if (entry.starts_with(scriptPrefix)) {
        const std::string_view levels = trimmed(entry.substr(scriptPrefix.size()));
        if (levels.empty()) {
            return MalformedEntry{"no levels after \"script:\""};
        }
        if (levels.find_first_not_of("01") != std::string_view::npos) {
            return MalformedEntry{"script levels must be 0 and 1 only"};
        }
        return ScriptEntry{std::string(levels)};
    }
    return MalformedEntry{std::string("not ") + portEntryForm + ", sim, sim:... or script:..."};
}

} // namespace zelpix
