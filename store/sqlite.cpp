// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <thread>
#include <utility>

namespace runvela::sql {

// Wraps SQLite's C interface so that a failed open, prepare, bind, exec or step surfaces as an
// SqliteError, its message and errno read from the connection before another call can replace
// them. A Database owns the connection and the state its callbacks use. Statements come from
// prepare() and keep a plain pointer to that Database, so it must stay open and at its address
// while they are in use. The usual path is bind, step or run, then reset before binding again.
SqliteError::SqliteError(int code, int systemError, const std::string& message)
    : std::runtime_error(message), code_(code), systemError_(systemError) {}

bool SqliteError::busy() const {
    return code() == SQLITE_BUSY || code() == SQLITE_LOCKED;
}

std::chrono::milliseconds BackOff(int attempt) {
    // Attempts count from 0, so attempt 5 gives 32 ms and attempt 6 gives 64, cut to 50. The inner
    // min bounds the shift, which a long wait would otherwise push past the width of an int.
    return std::chrono::milliseconds(std::min(1 << std::min(attempt, 6), 50));
}

// SQLite keeps the raw address of this object as its callback argument. Held on the heap, it stays
// put when a Database is moved, so nothing has to be registered again.
struct Database::Handlers {
    std::optional<std::chrono::milliseconds> patience = std::chrono::milliseconds(0);
    std::chrono::steady_clock::time_point waitingSince;
    std::function<bool()> goOn;

    bool stopped() const { return goOn && !goOn(); }

    static int wait(void* self, int attempt) {
        Handlers& h = *static_cast<Handlers*>(self);
        const auto now = std::chrono::steady_clock::now();
        if (attempt == 0)
            h.waitingSince = now;
        // Patience is tested before each sleep: with 5 ms, sleeps of 1, 2 and 4 ms pass and the
        // next call gives up. The default of 0 gives up at once.
        if ((h.patience && now - h.waitingSince >= *h.patience) || h.stopped())
            return 0;
        std::this_thread::sleep_for(BackOff(attempt));
        return 1;
    }
    static int progress(void* self) { return static_cast<Handlers*>(self)->stopped() ? 1 : 0; }
};

Database::Database() = default;

Database::Database(const std::filesystem::path& file, Mode mode) {
    int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
    switch (mode) {
    case Mode::ReadWriteCreate:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    case Mode::ReadWrite:
        flags |= SQLITE_OPEN_READWRITE;
        break;
    case Mode::ReadOnly:
        flags |= SQLITE_OPEN_READONLY;
        break;
    }
    const int code = sqlite3_open_v2(file.string().c_str(), &db_, flags, nullptr);
    if (code != SQLITE_OK) {
        // A failed open usually still yields a handle that holds the error, so it is read before
        // closing. The close is needed here because a throwing constructor never reaches the
        // destructor.
        const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
        const int extended = db_ != nullptr ? sqlite3_extended_errcode(db_) : code;
        const int systemError = db_ != nullptr ? sqlite3_system_errno(db_) : 0;
        sqlite3_close(db_);
        db_ = nullptr;
        throw SqliteError(extended, systemError, message);
    }
    // step() throws the code it receives, which without this would be the primary code alone.
    sqlite3_extended_result_codes(db_, 1);
    handlers_ = std::make_unique<Handlers>();
    sqlite3_busy_handler(db_, &Handlers::wait, handlers_.get());
}

Database::~Database() {
    close();
}

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), handlers_(std::move(other.handlers_)) {}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
        handlers_ = std::move(other.handlers_);
    }
    return *this;
}

void Database::waitForLocks(std::optional<std::chrono::milliseconds> patience) {
    handlers_->patience = patience;
}

void Database::whileRunning(std::function<bool()> goOn) {
    handlers_->goOn = std::move(goOn);
    // The callback is registered only while there is something to ask; wait() reads goOn directly,
    // as a sleeping statement runs no steps.
    if (handlers_->goOn)
        sqlite3_progress_handler(db_, 4000, &Handlers::progress, handlers_.get());
    else
        sqlite3_progress_handler(db_, 0, nullptr, nullptr);
}

// Call it before the first statement: opening does not yet parse the file's schema, so the limits
// then already hold for its CREATE statements.
void Database::harden(const UntrustedLimits& limits) {
    for (const int option : {SQLITE_DBCONFIG_TRUSTED_SCHEMA, SQLITE_DBCONFIG_ENABLE_TRIGGER,
                             SQLITE_DBCONFIG_ENABLE_VIEW, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION})
        sqlite3_db_config(db_, option, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, limits.valueBytes);
    sqlite3_limit(db_, SQLITE_LIMIT_SQL_LENGTH, limits.sqlBytes);
    sqlite3_limit(db_, SQLITE_LIMIT_COLUMN, limits.columns);
    sqlite3_limit(db_, SQLITE_LIMIT_EXPR_DEPTH, limits.exprDepth);
    sqlite3_limit(db_, SQLITE_LIMIT_TRIGGER_DEPTH, 1);
    // Every cell's size checked as it is read; no memory map of a file that may change.
    exec("PRAGMA cell_size_check = ON; PRAGMA mmap_size = 0");
}

void Database::close() {
    // Statements are finalised by their owners first; close_v2 defers whatever is left.
    if (db_ != nullptr)
        sqlite3_close_v2(std::exchange(db_, nullptr));
}

// Call it right after the failing call, since the connection only remembers its latest error.
// `code` serves when the connection has recorded none.
void Database::fail(int code) const {
    throw SqliteError(sqlite3_extended_errcode(db_) != SQLITE_OK ? sqlite3_extended_errcode(db_)
                                                                 : code,
                      sqlite3_system_errno(db_), sqlite3_errmsg(db_));
}

void Database::exec(std::string_view sql) {
    // sqlite3_exec needs a terminating zero, which a string_view does not promise.
    const std::string text(sql);
    const int code = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
    if (code != SQLITE_OK)
        fail(code);
}

Statement Database::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    const int code =
        sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (code != SQLITE_OK)
        fail(code);
    return Statement(*this, stmt);
}

std::int64_t Database::queryInt(std::string_view sql) {
    Statement statement = prepare(sql);
    // No row and a NULL both give 0, so a caller cannot tell them from a stored 0.
    return statement.step() ? statement.integer(0) : 0;
}

std::int64_t Database::lastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}

int Database::changes() const {
    return sqlite3_changes(db_);
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::bind(int index, std::int64_t value) {
    if (const int code = sqlite3_bind_int64(stmt_, index, value); code != SQLITE_OK)
        db_->fail(code);
    return *this;
}

Statement& Statement::bind(int index, double value) {
    if (const int code = sqlite3_bind_double(stmt_, index, value); code != SQLITE_OK)
        db_->fail(code);
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view may end after the call. A view with
    // a null data() binds NULL, not an empty text.
    const int code =
        sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (code != SQLITE_OK)
        db_->fail(code);
    return *this;
}

Statement& Statement::bindNull(int index) {
    if (const int code = sqlite3_bind_null(stmt_, index); code != SQLITE_OK)
        db_->fail(code);
    return *this;
}

bool Statement::step() {
    const int code = sqlite3_step(stmt_);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    // The statement is reset so that a retry or the next use starts clean.
    const int systemError = sqlite3_system_errno(db_->handle());
    const std::string message = sqlite3_errmsg(db_->handle());
    sqlite3_reset(stmt_);
    throw SqliteError(code, systemError, message);
}

// Success clears the bindings, so the next use must bind every parameter again or it is NULL. When
// step() throws, they are kept and run() can simply be repeated.
void Statement::run() {
    while (step()) {
    }
    reset();
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int Statement::columnCount() const {
    return sqlite3_column_count(stmt_);
}

bool Statement::isNull(int column) const {
    // Ask this before reading the value: integer() and real() turn NULL into 0.
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

double Statement::real(int column) const {
    return sqlite3_column_double(stmt_, column);
}

std::string Statement::text(int column) const {
    return std::string(textView(column));
}

std::string_view Statement::textView(int column) const {
    // The text is fetched before its size because fetching may convert the value, and the size
    // must be that of the converted text.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (data == nullptr)
        return {};
    return {data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

Transaction::Transaction(Database& db, Kind kind) : db_(db) {
    // Immediate takes the write lock here, so a busy store shows up before any work is done.
    db_.exec(kind == Kind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
    // The result is ignored: a destructor must not throw, and SQLite may already have rolled back
    // after an error.
    if (!done_)
        sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    db_.exec("COMMIT");
    // Set only once COMMIT has succeeded; if it throws, the destructor still rolls back.
    done_ = true;
}

} // namespace runvela::sql
