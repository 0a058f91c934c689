// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A file to import, trusted in nothing: checked by name (a regular, non-empty file, not a link),
// copied with its -wal into a folder of its own where nothing else can change it, opened
// read-only with SQLite's defences, and held to our schema and to every column's rule.

#include "sqlite.h"

#include <filesystem>
#include <functional>
#include <stdexcept>

namespace runvela {

class UntrustedFile {
public:
    // Why the file is not imported, in the user's words.
    struct Refused : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    // Throws Refused; SqliteError (SQLITE_INTERRUPT) when `goOn` returns false.
    UntrustedFile(const std::filesystem::path& source, const std::function<bool()>& goOn);
    ~UntrustedFile(); // removes the copy
    UntrustedFile(const UntrustedFile&) = delete;
    UntrustedFile& operator=(const UntrustedFile&) = delete;

    // The checked copy as an SQLite URI that opens it read-only, to attach.
    std::string uri() const;
    int version() const { return version_; }

    static constexpr sql::UntrustedLimits limits{};

private:
    std::filesystem::path folder_;
    std::filesystem::path copy_;
    int version_ = 0;
};

// An SQLite URI that opens `file` read-only ("file:/path?mode=ro"), its characters escaped.
std::string ReadOnlyUri(const std::filesystem::path& file);

} // namespace runvela
