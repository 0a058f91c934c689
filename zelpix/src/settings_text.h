// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The "key=value,..." settings of a simulated adapter's entry.

#include "text.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zelpix {

// Calls `take(key, value)`, both trimmed, for each setting of `text` in turn. Returns the first
// complaint, about the text's form (an empty setting, no '=', a key given twice) or from `take`,
// or "" when there is none.
std::string
eachSetting(std::string_view text,
            const std::function<std::string(std::string_view key, std::string_view value)>& take);

// A finite number with '.' as its decimal point, or nullopt.
std::optional<double> numberFrom(std::string_view text);
std::optional<int> wholeNumberFrom(std::string_view text);

// A number as a message shows it: "0.05".
std::string shown(double value);

// A setting that is a number, and the field that takes it.
template <typename Settings> struct NumberKey {
    std::string_view name;
    double Settings::*field;
};

// Sets the field `key` names to `value`, or says why not: `key` is none of `keys` (the message
// lists `known`), or `value` is no number.
template <typename Settings, std::size_t N>
std::string setNumber(Settings& settings, const std::array<NumberKey<Settings>, N>& keys,
                      std::string_view key, std::string_view value, std::string_view known) {
    for (const NumberKey<Settings>& k : keys) {
        if (k.name != key) {
            continue;
        }
        const std::optional<double> number = numberFrom(value);
        if (!number) {
            return std::string(key) + " is not a number: " + quoted(value);
        }
        settings.*(k.field) = *number;
        return {};
    }
    return "unknown setting " + quoted(key) + " (known: " + std::string(known) + ")";
}

} // namespace zelpix
