// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A thin owner of SQLite's connection and statement handles. Every failure throws SqliteError
// carrying SQLite's extended result code and the system's errno, so a caller can tell a full disk
// from a locked, read-only or damaged file and say which.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace runvela::sql {

class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, int systemError, const std::string& message);
    int code() const { return code_ & 0xff; } // primary result code (SQLITE_FULL, SQLITE_BUSY, ...)
    int extendedCode() const { return code_; } // SQLITE_IOERR_FSYNC, SQLITE_READONLY_DIRECTORY, ...
    int systemError() const { return systemError_; } // errno of the failed call, 0 if none
    // Another connection holds the lock: waiting may help, nothing is wrong with the file.
    bool busy() const;

private:
    int code_;
    int systemError_;
};

// The most a file from outside may make SQLite hold or run (see Database::harden()).
struct UntrustedLimits {
    int valueBytes = 8 << 20; // one text or blob
    int sqlBytes = 100'000;   // one statement, the file's own CREATE statements included
    int columns = 100;
    int exprDepth = 100;
};

// How long to sleep before the `attempt`th retry of something another connection holds: 1, 2, 4
// ... 50 ms, so that a short lock costs little and a long one little CPU.
std::chrono::milliseconds BackOff(int attempt);

class Statement;

class Database {
public:
    enum class Mode { ReadWriteCreate, ReadWrite, ReadOnly };

    Database();
    // `file` may be an SQLite URI ("file:...?mode=ro").
    Database(const std::filesystem::path& file, Mode mode);
    ~Database();
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    bool isOpen() const { return db_ != nullptr; }
    sqlite3* handle() const { return db_; }
    // Runs one or more statements without results.
    void exec(std::string_view sql);
    Statement prepare(std::string_view sql);
    // The first column of the first row of a query returning one integer.
    std::int64_t queryInt(std::string_view sql);
    std::int64_t lastInsertId() const;
    int changes() const;
    void close();

    // How long a statement waits, sleeping a little longer each time, for another connection's
    // lock before it fails with SQLITE_BUSY; nullopt: as long as it takes.
    void waitForLocks(std::optional<std::chrono::milliseconds> patience);
    // Called every few thousand steps of a statement; when it returns false the statement stops
    // with SQLITE_INTERRUPT. Empty: never stopped.
    void whileRunning(std::function<bool()> goOn);
    // For a file from outside: SQLite's defensive mode, no trust in the file's schema (no
    // functions with side effects from it), no triggers or views run, and `limits`.
    void harden(const UntrustedLimits& limits);

    // Throws an SqliteError for `code`, with this connection's message.
    [[noreturn]] void fail(int code) const;

private:
    struct Handlers; // the busy and progress handlers' state, at a fixed address
    sqlite3* db_ = nullptr;
    std::unique_ptr<Handlers> handlers_;
};

class Statement {
public:
    Statement(Database& db, sqlite3_stmt* stmt) : db_(&db), stmt_(stmt) {}
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1, as in SQL.
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view text);
    Statement& bindNull(int index);
    // True while a row is available.
    bool step();
    // Runs a statement that returns no rows, then resets it for the next use.
    void run();
    void reset();

    // Columns count from 0.
    int columnCount() const;
    bool isNull(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;
    std::string text(int column) const;
    std::string_view textView(int column) const; // valid until the next step

private:
    Database* db_;
    sqlite3_stmt* stmt_;
};

// BEGIN IMMEDIATE (or a deferred BEGIN, for reading) on construction, ROLLBACK unless commit()
// was called.
class Transaction {
public:
    enum class Kind { Immediate, Deferred };
    explicit Transaction(Database& db, Kind kind = Kind::Immediate);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Database& db_;
    bool done_ = false;
};

} // namespace runvela::sql
