// SPDX-License-Identifier: GPL-3.0-or-later
#include "reasons.h"

#include <sqlite3.h>

#include <system_error>

namespace runvela {

namespace {

// Builds a readable sentence from an SQLite error and tells whether the error means a damaged
// file. One constant table maps both primary and extended result codes to a name and words, and
// Why() looks an error up in it twice, first by its primary code and then by its extended one. The
// words form the sentence, while the names and the system's message go in the brackets. Damaged()
// does not use the table.
struct Cause {
    int code;
    const char* name;
    const char* words; // empty: the primary code's words say it all
};

// Primary codes first (their words begin the reason), then the extended codes that say more.
constexpr Cause causes[] = {
    {SQLITE_READONLY, "SQLITE_READONLY", "it cannot be written (read-only)"},
    {SQLITE_PERM, "SQLITE_PERM", "it cannot be written (read-only)"},
    {SQLITE_AUTH, "SQLITE_AUTH", "it cannot be written (read-only)"},
    {SQLITE_CANTOPEN, "SQLITE_CANTOPEN", "it cannot be opened"},
    {SQLITE_FULL, "SQLITE_FULL", "the disk is full"},
    {SQLITE_BUSY, "SQLITE_BUSY", "another program holds it locked"},
    {SQLITE_LOCKED, "SQLITE_LOCKED", "another program holds it locked"},
    {SQLITE_NOTADB, "SQLITE_NOTADB", "it is not an SQLite database"},
    {SQLITE_CORRUPT, "SQLITE_CORRUPT", "it is damaged (truncated or overwritten)"},
    {SQLITE_IOERR, "SQLITE_IOERR", "reading or writing it failed"},
    {SQLITE_NOMEM, "SQLITE_NOMEM", "the memory ran out"},
    {SQLITE_TOOBIG, "SQLITE_TOOBIG", "it holds a value too large to read"},
    {SQLITE_INTERRUPT, "SQLITE_INTERRUPT", "it was cancelled"},
    {SQLITE_CONSTRAINT, "SQLITE_CONSTRAINT", "it breaks a rule of the store's tables"},
    {SQLITE_READONLY_DIRECTORY, "SQLITE_READONLY_DIRECTORY", "its folder cannot be written"},
    {SQLITE_READONLY_DBMOVED, "SQLITE_READONLY_DBMOVED", "it was moved or deleted while open"},
    {SQLITE_READONLY_RECOVERY, "SQLITE_READONLY_RECOVERY", "its journal must be recovered"},
    {SQLITE_READONLY_CANTINIT, "SQLITE_READONLY_CANTINIT", "its -shm file cannot be written"},
    {SQLITE_READONLY_CANTLOCK, "SQLITE_READONLY_CANTLOCK", "its -shm file cannot be locked"},
    {SQLITE_READONLY_ROLLBACK, "SQLITE_READONLY_ROLLBACK", "a crash's journal must be undone"},
    {SQLITE_CANTOPEN_ISDIR, "SQLITE_CANTOPEN_ISDIR", "it is a folder"},
    {SQLITE_CANTOPEN_FULLPATH, "SQLITE_CANTOPEN_FULLPATH", "its full path cannot be found"},
    {SQLITE_CANTOPEN_NOTEMPDIR, "SQLITE_CANTOPEN_NOTEMPDIR", "there is no temporary folder"},
    {SQLITE_CANTOPEN_SYMLINK, "SQLITE_CANTOPEN_SYMLINK", "it is a symbolic link"},
    {SQLITE_IOERR_READ, "SQLITE_IOERR_READ", "reading failed"},
    {SQLITE_IOERR_SHORT_READ, "SQLITE_IOERR_SHORT_READ", "the file ends too early"},
    {SQLITE_IOERR_WRITE, "SQLITE_IOERR_WRITE", "writing failed"},
    {SQLITE_IOERR_FSYNC, "SQLITE_IOERR_FSYNC", "flushing it to the disk failed"},
    {SQLITE_IOERR_DIR_FSYNC, "SQLITE_IOERR_DIR_FSYNC", "flushing its folder to the disk failed"},
    {SQLITE_IOERR_TRUNCATE, "SQLITE_IOERR_TRUNCATE", "cutting it to size failed"},
    {SQLITE_IOERR_FSTAT, "SQLITE_IOERR_FSTAT", "its size cannot be read"},
    {SQLITE_IOERR_LOCK, "SQLITE_IOERR_LOCK", "locking it failed"},
    {SQLITE_IOERR_RDLOCK, "SQLITE_IOERR_RDLOCK", "locking it failed"},
    {SQLITE_IOERR_UNLOCK, "SQLITE_IOERR_UNLOCK", "unlocking it failed"},
    {SQLITE_IOERR_DELETE, "SQLITE_IOERR_DELETE", "deleting its journal failed"},
    {SQLITE_IOERR_ACCESS, "SQLITE_IOERR_ACCESS", "its journal cannot be looked at"},
    {SQLITE_IOERR_SHMOPEN, "SQLITE_IOERR_SHMOPEN", "its -shm file cannot be opened"},
    {SQLITE_IOERR_SHMSIZE, "SQLITE_IOERR_SHMSIZE", "its -shm file cannot grow"},
    {SQLITE_IOERR_SHMMAP, "SQLITE_IOERR_SHMMAP", "its -shm file cannot be mapped"},
    {SQLITE_IOERR_NOMEM, "SQLITE_IOERR_NOMEM", "the memory ran out"},
    {SQLITE_IOERR_CORRUPTFS, "SQLITE_IOERR_CORRUPTFS", "the file system is damaged"},
    {SQLITE_BUSY_RECOVERY, "SQLITE_BUSY_RECOVERY", "another program is recovering its journal"},
    {SQLITE_BUSY_SNAPSHOT, "SQLITE_BUSY_SNAPSHOT", "another program wrote to it meanwhile"},
    {SQLITE_CORRUPT_INDEX, "SQLITE_CORRUPT_INDEX", "an index of it is damaged"},
    {SQLITE_CONSTRAINT_UNIQUE, "SQLITE_CONSTRAINT_UNIQUE", "a value that must be unique repeats"},
    {SQLITE_CONSTRAINT_PRIMARYKEY, "SQLITE_CONSTRAINT_PRIMARYKEY", "a key repeats"},
    {SQLITE_CONSTRAINT_NOTNULL, "SQLITE_CONSTRAINT_NOTNULL",
     "a value that must be given is missing"},
    {SQLITE_CONSTRAINT_FOREIGNKEY, "SQLITE_CONSTRAINT_FOREIGNKEY", "a row belongs to nothing"},
};

// A linear search by exact code: an extended code that is not listed gives null and does not fall
// back to its primary code, which the caller must look up itself.
const Cause* CauseOf(int code) {
    for (const Cause& cause : causes)
        if (cause.code == code)
            return &cause;
    return nullptr;
}

} // namespace

// SQLITE_IOERR with the extended code SQLITE_IOERR_WRITE and no system error gives "reading or
// writing it failed: writing failed (SQLITE_IOERR_WRITE)". An extended code missing from the table
// leaves just the primary's words and name.
std::string Why(const sql::SqliteError& error) {
    const Cause* primary = CauseOf(error.code());
    // When both codes are equal there is nothing more to say, and looking the code up again would
    // repeat the words: "the disk is full: the disk is full".
    const Cause* extended =
        error.extendedCode() != error.code() ? CauseOf(error.extendedCode()) : nullptr;
    // An error of SQLite's own (a statement it refused): its message is the reason.
    std::string why = primary != nullptr ? primary->words : error.what();
    if (extended != nullptr)
        why += std::string(": ") + extended->words;
    // The brackets hold the most exact name found: the extended one, else the primary one, else
    // the bare number. An error with code 1, which the table does not list, ends in "(SQLite code
    // 1)" after SQLite's own message.
    std::string detail = extended != nullptr ? extended->name
                         : primary != nullptr
                             ? primary->name
                             : "SQLite code " + std::to_string(error.extendedCode());
    // Zero means that the system gave no reason. Any other number is read as an errno value, so 28
    // on Linux adds ": No space left on device".
    if (error.systemError() != 0)
        detail += ": " + std::error_code(error.systemError(), std::generic_category()).message();
    return why + " (" + detail + ")";
}

// Tests the primary code, so SQLITE_CORRUPT_INDEX counts as damage through its primary code
// SQLITE_CORRUPT. SQLITE_IOERR_CORRUPTFS does not, as its primary code is SQLITE_IOERR.
bool Damaged(const sql::SqliteError& error) {
    return error.code() == SQLITE_NOTADB || error.code() == SQLITE_CORRUPT;
}

} // namespace runvela
