// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings_text.h"

#include "text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace zelpix {

// Cuts a settings text into keys and values and reads the numbers in them. The walk stops at the
// first complaint, by which time `take` has already had the settings before it. The number readers
// accept a text only when it is used up to its last character.
std::string
eachSetting(std::string_view text,
            const std::function<std::string(std::string_view key, std::string_view value)>& take) {
    std::vector<std::string_view> seen;
    for (const std::string_view piece : splitAt(text, ',')) {
        const std::string_view item = trimmed(piece);
        if (item.empty()) {
            return "empty setting";
        }
        const auto equals = item.find('=');
        if (equals == std::string_view::npos) {
            return "setting " + quoted(item) + " has no '='";
        }
        const std::string_view key = trimmed(item.substr(0, equals));
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
            return std::string(key) + " is given twice";
        }
        seen.push_back(key);
        if (std::string why = take(key, trimmed(item.substr(equals + 1))); !why.empty()) {
            return why;
        }
    }
    return {};
}

std::optional<double> numberFrom(std::string_view text) {
    // from_chars takes a minus sign but no plus, so "+5" loses its plus here. "+-5" keeps it and
    // is refused, instead of being read as -5.
    if (text.starts_with('+') && !text.starts_with("+-")) {
        text.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "5m" stops short of the end; "inf" and "nan" do parse, so they need the isfinite test.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Unlike numberFrom, refuses a leading plus. A value too large for int is refused as well.
std::optional<int> wholeNumberFrom(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::string shown(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace zelpix
