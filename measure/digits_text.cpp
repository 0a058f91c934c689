// SPDX-License-Identifier: GPL-3.0-or-later
#include "digits_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace runvela {

namespace {

// Writes doubles with std::to_chars, which ignores the locale and uses a point, and lets
// WithSeparator put in the caller's separator. DecimalsOfError and FixedText share this limit, so
// a count from the first passes through the second unchanged. FullText has no such limit.
constexpr int mostDecimals = 15;

std::string WithSeparator(const char* begin, const char* end, char decimalSeparator) {
    std::string text(begin, end);
    std::replace(text.begin(), text.end(), '.', decimalSeparator);
    return text;
}

} // namespace

std::string FixedText(double value, int decimals, char decimalSeparator) {
    if (!std::isfinite(value))
        return std::isnan(value) ? "NAN" : value < 0 ? "-INF" : "INF";
    decimals = std::clamp(decimals, 0, mostDecimals);
    // The largest double has 309 digits before the point; with a sign, the point and 15 decimals
    // that makes 326 characters.
    char text[400];
    const auto end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    const char* begin = text;
    // "-0,000": the value rounds to zero, and a zero has no sign.
    if (text[0] == '-' &&
        std::all_of(text + 1, end.ptr, [](char c) { return c == '0' || c == '.'; }))
        ++begin;
    return WithSeparator(begin, end.ptr, decimalSeparator);
}

int DecimalsOfError(double standardError) {
    // Written as a negation so that NaN, which fails every comparison, is caught as well.
    if (!(standardError > 0) || !std::isfinite(standardError))
        return 0;
    // For 4.3e-5 the logarithm is about -4.37, its floor -5, and 1 + 5 gives 6 decimals.
    int decimals = 1 - static_cast<int>(std::floor(std::log10(standardError)));
    // 9.96e-5 rounds to 1.0e-4 at 6 decimals: two digits of it need one decimal less.
    const double scaled = std::round(standardError * std::pow(10.0, decimals));
    if (scaled >= 100)
        --decimals;
    // An error of 250 arrives here as -1 and becomes 0.
    return std::clamp(decimals, 0, mostDecimals);
}

std::string FullText(double value, char decimalSeparator) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value);
    return WithSeparator(text, end.ptr, decimalSeparator);
}

} // namespace runvela
