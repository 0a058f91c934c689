// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small helpers for reading ZELPIX_ADAPTERS.

#include <string>
#include <string_view>
#include <vector>

namespace zelpix {

inline std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The pieces between separators, untrimmed; "" gives one empty piece.
inline std::vector<std::string_view> splitAt(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const auto end = text.find(separator);
        pieces.push_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            return pieces;
        }
        text.remove_prefix(end + 1);
    }
}

inline std::string quoted(std::string_view text) {
    // Appended piece by piece: GCC 12 at -O3 takes "\"" + std::string(...) for an overlapping copy.
    std::string result;
    result.reserve(text.size() + 2);
    result += '"';
    result += text;
    result += '"';
    return result;
}

} // namespace zelpix
