// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Numbers written with as many digits as they deserve: a fixed number of decimals, the decimals a
// standard error warrants, or every digit the double holds (for copies a spreadsheet refits).

#include <string>

namespace runvela {

// `value` with `decimals` digits after the separator, no sign on a zero ("0,00705").
std::string FixedText(double value, int decimals, char decimalSeparator);

// The decimals that show `standardError` to two significant digits (4.3e-5: 6); 0 for an error
// of 10 or more, and for none (0, or not finite).
int DecimalsOfError(double standardError);

// The shortest text that reads back as the same double ("0.1", "4.3e-05"), with the separator.
std::string FullText(double value, char decimalSeparator);

} // namespace runvela
