// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The texts of numbers: how a quantity is shown in the table, and how a typed number is read.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace runvela {

// A text that is not a number. message() is what the user sees, whole: the text it quotes may hold
// a NUL, which would end what() early.
class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(const std::string& message)
        : std::runtime_error(message), message_(message) {}
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

// The table's text of a value: rounded once, half away from zero on the exact binary value, at
// the 4th decimal or the 8th significant digit, whichever comes first; then exactly 4 decimals
// after decimalSeparator ("0,0155"), no sign when the rounded value is zero. Past 8 integer
// digits (after rounding) the text is scientific, trailing zeros dropped ("1,2345679E8", "1E8").
// Infinities and NaN show as "INF", "-INF", "NAN".
std::string FormatQuantity(double value, char decimalSeparator);

// Reads a typed number: blanks (space, tab) around, an optional sign, digits with at most one
// decimalSeparator (",5" and "5," too), an optional exponent ("e-3", "E+3"). The result is the
// nearest double, so a value too small for a double reads as 0. Anything else, including a value
// too large for a double, throws ConversionError("'<text>' is not a valid floating point value")
// with the text as given.
double ReadNumber(std::string_view text, char decimalSeparator);

// A count with its noun, singular for one: "1 point", "2 points", "0 points".
std::string Counted(std::size_t count, std::string_view one, std::string_view many);

} // namespace runvela
