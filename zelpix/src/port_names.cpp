// SPDX-License-Identifier: GPL-3.0-or-later
#include "port_names.h"

#include <cctype>
#include <cstddef>

namespace zelpix {
namespace {

// Orders port names with digit runs taken as numbers, and tells which strings name a port on this
// system. portNameLess() builds on comparePortNames() and settles its ties by plain text.
// isPortEntry() and its matching portEntryForm are chosen at compile time, the Windows one resting
// on isComPortName().
bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// <0, 0 or >0 as a orders before, with or after b, comparing digit runs by value.
int comparePortNames(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t endA = i;
            std::size_t endB = j;
            while (endA < a.size() && isDigit(a[endA])) {
                ++endA;
            }
            while (endB < b.size() && isDigit(b[endB])) {
                ++endB;
            }
            // Leading zeros go, but the last digit stays, so "000" becomes "0". The longer run is
            // then the larger number, and equal lengths compare as text, so no run is too long to
            // convert.
            while (i + 1 < endA && a[i] == '0') {
                ++i;
            }
            while (j + 1 < endB && b[j] == '0') {
                ++j;
            }
            const std::string_view numberA = a.substr(i, endA - i);
            const std::string_view numberB = b.substr(j, endB - j);
            if (numberA.size() != numberB.size()) {
                return numberA.size() < numberB.size() ? -1 : 1;
            }
            if (const int order = numberA.compare(numberB); order != 0) {
                return order;
            }
            i = endA;
            j = endB;
        } else if (a[i] != b[j]) {
            return a[i] < b[j] ? -1 : 1;
        } else {
            ++i;
            ++j;
        }
    }
    // The name with characters left orders after the other: "tty" comes before "tty1".
    return (a.size() - i > 0 ? 1 : 0) - (b.size() - j > 0 ? 1 : 0);
}

} // namespace

bool portNameLess(std::string_view a, std::string_view b) {
    const int order = comparePortNames(a, b);
    // "ttyUSB01" and "ttyUSB1" tie by value; the text comparison puts the first one ahead, so only
    // identical names are equivalent.
    return order != 0 ? order < 0 : a < b;
}

bool isComPortName(std::string_view name) {
    // At most three digits follow the prefix, so the value below stays within 999 and cannot
    // overflow.
    if (name.size() < 4 || name.size() > 6) {
        return false;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) {
            return false;
        }
    }
    const std::string_view number = name.substr(3);
    // Turns away "COM0" as well as "COM01".
    if (number.front() == '0') {
        return false;
    }
    int value = 0;
    for (const char c : number) {
        if (!isDigit(c)) {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return value <= 255;
}

#ifdef _WIN32
bool isPortEntry(std::string_view entry) {
    return isComPortName(entry);
}
const char* const portEntryForm = "a port (COM3)";
#else
bool isPortEntry(std::string_view entry) {
    return entry.starts_with('/');
}
const char* const portEntryForm = "a device path (/...)";
#endif

} // namespace zelpix
