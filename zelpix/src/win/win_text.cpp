// SPDX-License-Identifier: GPL-3.0-or-later
#include "win_text.h"

#include <climits>

namespace zelpix {

// Converts text between UTF-16 and UTF-8 and puts Win32 error codes into words. Both converters
// call the system twice, first for the size and then to fill a string of that size, and return an
// empty string for input that is empty or longer than an int can count. systemErrorText() builds
// on utf8(), and openErrorText() adds a hint to its result.
std::string utf8(std::wstring_view text) {
    if (text.empty() || text.size() > INT_MAX) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string converted(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, converted.data(), size, nullptr, nullptr);
    return converted;
}

std::wstring utf16(std::string_view text) {
    if (text.empty() || text.size() > INT_MAX) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring converted(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, converted.data(), size);
    return converted;
}

std::string systemErrorText(DWORD code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system stores its own buffer's address through the cast pointer,
    // and LocalFree() must release it. IGNORE_INSERTS leaves placeholders such as %1 alone, as no
    // arguments are passed.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 ? std::wstring(buffer, length) : std::wstring();
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                             text.back() == L'.')) {
        text.pop_back();
    }
    if (text.empty()) {
        return "Windows error " + std::to_string(code);
    }
    return utf8(text);
}

std::string openErrorText(DWORD code) {
    std::string why = systemErrorText(code);
    if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION) {
        why += "; the port is in use by another program (close it there first)";
    }
    return why;
}

} // namespace zelpix
