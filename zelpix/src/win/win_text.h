// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Windows' UTF-16 texts and error codes, in the UTF-8 the rest of zelpix speaks.

#include <windows.h>

#include <string>
#include <string_view>

namespace zelpix {

std::string utf8(std::wstring_view text);
std::wstring utf16(std::string_view text);

// The system's own words for a Win32 error code, without the trailing full stop and line break.
std::string systemErrorText(DWORD code);

// Why a port could not be opened, for "cannot open COM3: ...": the system's words, and for a
// port held by another program (Windows opens a COM port for one program at a time) that too.
std::string openErrorText(DWORD code);

} // namespace zelpix
