#pragma once
// The texts of numbers: how a quantity is shown in the table, and how a typed number is read.

#include <stdexcept>
#include <string>
#include <string_view>

namespace runvela {

// A text that is not a number; what() is the message the user sees.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The table's text of a value: 4 decimals, rounded half away from zero on the exact value at the
// 4th decimal or the 8th significant digit, whichever comes first; scientific beyond 8 integer
// digits ("1,2345679E8"); "INF", "-INF", "NAN".
std::string FormatQuantity(double value, char decimalSeparator);

// Reads a typed number: blanks around, optional sign, digits with at most one decimalSeparator,
// optional exponent. Throws ConversionError("'<text>' is not a valid floating point value").
double ReadNumber(std::string_view text, char decimalSeparator);

} // namespace runvela
