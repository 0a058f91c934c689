// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Names of serial ports: their order, and which ZELPIX_ADAPTERS entries name a port.

#include <string_view>

namespace zelpix {

// Port-name order: runs of digits compare as numbers, so ttyUSB2 comes before ttyUSB10 and COM3
// before COM10.
bool portNameLess(std::string_view a, std::string_view b);

// "COM" and a port number from 1 to 255, in any case and without leading zeros.
bool isComPortName(std::string_view name);

// Whether a ZELPIX_ADAPTERS entry names a serial port on this system: a device path (/...) on
// Linux, a COM port (COM3) on Windows.
bool isPortEntry(std::string_view entry);

// How such entries look, for the message about a malformed entry.
extern const char* const portEntryForm;

} // namespace zelpix
