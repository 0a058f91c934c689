// SPDX-License-Identifier: GPL-3.0-or-later
#include "adapter_list.h"

#include "port_names.h"
#include "text.h"

namespace zelpix {

// Turns the text of an adapter list into typed entries. entryAt picks one entry by its index, and
// parseEntry sorts that text into one alternative of AdapterEntry, with a reason if it is
// malformed. parseEntry compares from the first character, so it relies on the trimming done by
// entryAt. The view returned points into the caller's list and must not outlive it.
std::optional<std::string_view> entryAt(std::string_view list, std::size_t index) {
    const auto entries = splitAt(list, ';');
    if (index >= entries.size()) {
        return std::nullopt;
    }
    return trimmed(entries[index]);
}

namespace {

// A simulated apparatus: `name` alone takes the defaults, `name:key=value,...` the settings given.
template <typename Settings, typename Parse>
std::optional<AdapterEntry> simulated(std::string_view entry, std::string_view name, Parse parse) {
    if (entry == name) {
        return Settings{};
    }
    // The colon must follow at once: "simulated" starts with "sim" but is not a gate, and ends at
    // the general complaint in parseEntry.
    if (!entry.starts_with(name) || !entry.substr(name.size()).starts_with(':')) {
        return std::nullopt;
    }
    const std::string_view settings = entry.substr(name.size() + 1);
    if (trimmed(settings).empty()) {
        return MalformedEntry{"no settings after " + quoted(std::string(name) + ":") + " (plain " +
                              quoted(name) + " takes the defaults)"};
    }
    auto parsed = parse(settings);
    if (auto* why = std::get_if<std::string>(&parsed)) {
        return MalformedEntry{std::move(*why)};
    }
    return std::get<Settings>(parsed);
}

} // namespace

AdapterEntry parseEntry(std::string_view entry) {
    constexpr std::string_view scriptPrefix = "script:";
    if (entry.empty()) {
        return NoAdapter{};
    }
    if (isPortEntry(entry)) {
        return DeviceEntry{std::string(entry)};
    }
    // An empty result means another kind of entry; bad settings come back as a MalformedEntry and
    // end the search here.
    if (auto gate = simulated<GateSettings>(entry, "sim", parseGateSettings)) {
        return std::move(*gate);
    }
    if (auto pendulum = simulated<PendulumSettings>(entry, "pendulum", parsePendulumSettings)) {
        return std::move(*pendulum);
    }
    if (entry.starts_with(scriptPrefix)) {
        const std::string_view levels = trimmed(entry.substr(scriptPrefix.size()));
        if (levels.empty()) {
            return MalformedEntry{"no levels after \"script:\""};
        }
        // Outer blanks are already gone, but an inner one is refused, as in "01 10".
        if (levels.find_first_not_of("01") != std::string_view::npos) {
            return MalformedEntry{"script levels must be 0 and 1 only"};
        }
        return ScriptEntry{std::string(levels)};
    }
    return MalformedEntry{std::string("not ") + portEntryForm +
                          ", sim, sim:..., pendulum, pendulum:... or script:..."};
}

} // namespace zelpix
