// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The shared page's files (web/), compiled into the program: a request names one of these or
// nothing at all, never a file on disk.

#include <cstddef>
#include <span>

namespace runvela {

struct WebAsset {
    const char* name; // "index.html", "share.js", …
    const char* type; // its Content-Type
    const unsigned char* data;
    std::size_t size;
};

std::span<const WebAsset> WebAssets();

} // namespace runvela
