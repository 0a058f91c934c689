// SPDX-License-Identifier: GPL-3.0-or-later
#include "untrusted_file.h"

#include "gcc_restrict.h"

#include "reasons.h"
#include "schema.h"

#include <sqlite3.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

namespace runvela {

namespace {

using Refused = UntrustedFile::Refused;

// A folder only this user may enter, for the copy.
std::filesystem::path PrivateFolder() {
    // A name that is already taken makes create_directory return false without throwing, so a
    // folder made by someone else is not accepted and the loop draws a new name, up to 100 times.
    std::random_device random;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path folder =
            temporary / ("runvela-import-" + std::to_string(random()) + std::to_string(random()));
        if (std::filesystem::create_directory(folder)) {
            // Replaces the rights the new folder got by default before the constructor copies a
            // file into it.
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
            return folder;
        }
    }
    throw Refused("no folder of its own could be made in " + temporary.string() + " to check it");
}

// What `file` is when it is not a regular file with something in it; empty when it is.
std::string NotAFile(const std::filesystem::path& file, const std::string& it) {
    std::error_code error;
    // symlink_status looks at the link itself; a call that followed it would report the target,
    // and the symlink case below could not be reached.
    const std::filesystem::file_status status = std::filesystem::symlink_status(file, error);
    if (error)
        return error.message();
    switch (status.type()) {
    case std::filesystem::file_type::not_found:
        return std::error_code(ENOENT, std::generic_category()).message();
    case std::filesystem::file_type::regular:
        break;
    case std::filesystem::file_type::symlink:
        return it + " is a symbolic link (import the file it points to)";
    case std::filesystem::file_type::directory:
        return it + " is a folder, not a file";
    default:
        return it + " is not a regular file";
    }
    return {};
}

} // namespace

// Percent-escapes each byte that could end the path or start the query: /tmp/a b?.db becomes
// file:/tmp/a%20b%3F.db?mode=ro. Without this, the "?" of a file name would cut the path short.
std::string ReadOnlyUri(const std::filesystem::path& file) {
    std::string uri = "file:";
    for (const char ch : std::filesystem::absolute(file).generic_string()) {
        // isalnum needs a value in the range of unsigned char, and a negative char would print as
        // more than two hex digits. Byte 0xE9 gives "%E9", which with its terminator fills the
        // four chars.
        const auto byte = static_cast<unsigned char>(ch);
        if (std::isalnum(byte) || std::strchr("/-._~:", ch) != nullptr) {
            uri += ch;
        } else {
            std::array<char, 4> hex{};
            std::snprintf(hex.data(), hex.size(), "%%%02X", byte);
            uri += hex.data();
        }
    }
#ifdef _WIN32
    RUNVELA_GCC_BUG_105329_BEGIN
    uri.insert(5, "/"); // file:/C:/...
    RUNVELA_GCC_BUG_105329_END
#endif
    return uri + "?mode=ro";
}

UntrustedFile::UntrustedFile(const std::filesystem::path& source,
                             const std::function<bool()>& goOn) {
    if (std::string why = NotAFile(source, "it"); !why.empty())
        throw Refused(why);
    std::error_code error;
    // A size that cannot be read is not taken for an empty file; the steps below go on and meet
    // the problem themselves.
    if (std::filesystem::file_size(source, error) == 0 && !error)
        throw Refused("the file is empty");
    std::filesystem::path wal = source;
    wal += "-wal";
    std::filesystem::path journal = source;
    journal += "-journal";
    // A -wal that is a dangling link counts as present too, so it reaches NotAFile and is refused
    // instead of being overlooked.
    const bool hasWal = std::filesystem::exists(std::filesystem::symlink_status(wal, error));
    if (hasWal)
        if (std::string why = NotAFile(wal, "its journal " + wal.filename().string()); !why.empty())
            throw Refused(why);
    // A rollback journal left beside it: its program stopped while writing it.
    if (std::filesystem::exists(std::filesystem::symlink_status(journal, error)))
        throw Refused("it was being written when its program stopped (" +
                      journal.filename().string() + " lies beside it)");

    // Made after the checks by name, so a refusal above leaves no folder behind.
    folder_ = PrivateFolder();
    copy_ = folder_ / "import.sqlite";
    try {
        // The -shm is only an index of the -wal: SQLite builds it again from the -wal.
        std::filesystem::copy_file(source, copy_);
        if (hasWal) {
            // SQLite finds the journal by adding "-wal" to the database's own name, so the copy is
            // named import.sqlite-wal and not after the source.
            std::filesystem::path walCopy = copy_;
            walCopy += "-wal";
            std::filesystem::copy_file(wal, walCopy);
        }
    } catch (const std::filesystem::filesystem_error& failure) {
        // The destructor does not run for an object whose constructor throws, so both failing
        // paths remove the folder themselves.
        std::filesystem::remove_all(folder_, error);
        throw Refused("it could not be copied to be checked: " + failure.code().message());
    }
    // The inner try turns SQLite's errors into Refused but lets SQLITE_INTERRUPT, the caller's own
    // stop, pass. The outer one cleans up after either; by then `db` is destroyed, so the copy is
    // no longer held open when it is removed.
    try {
        try {
            sql::Database db(uri(), sql::Database::Mode::ReadOnly);
            db.harden(limits);
            db.whileRunning(goOn);
            if (std::string why = schema::Unfit(db); !why.empty())
                throw Refused(why);
            if (std::string why = schema::BadValue(db); !why.empty())
                throw Refused(why);
            version_ = schema::VersionOf(db);
        } catch (const sql::SqliteError& failure) {
            if (failure.code() == SQLITE_INTERRUPT)
                throw;
            throw Refused(Why(failure));
        }
    } catch (...) {
        std::filesystem::remove_all(folder_, error);
        throw;
    }
}

UntrustedFile::~UntrustedFile() {
    std::error_code ignored;
    // The overload with an error code keeps a failed removal from throwing out of a destructor.
    std::filesystem::remove_all(folder_, ignored);
}

// The URI names the copy, so it is of use only while this object lives.
std::string UntrustedFile::uri() const {
    return ReadOnlyUri(copy_);
}

} // namespace runvela
