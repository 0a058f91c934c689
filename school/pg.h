// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A thin owner of libpq's connection and results. Failures throw PgError with the server's or
// libpq's message, which never holds a password.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace runvela::pg {

class PgError : public std::runtime_error {
public:
    // `lost`: the connection is gone (server stopped, network cut): connect again.
    PgError(const std::string& message, bool lost) : std::runtime_error(message), lost_(lost) {}
    bool lost() const { return lost_; }

private:
    bool lost_;
};

class Result {
public:
    explicit Result(pg_result* result) : result_(result, &Clear) {}
    int rows() const;
    bool isNull(int row, int column) const;
    std::string text(int row, int column) const;
    std::int64_t integer(int row, int column) const;
    double real(int row, int column) const;
    bool boolean(int row, int column) const;

private:
    static void Clear(pg_result* result);
    std::unique_ptr<pg_result, void (*)(pg_result*)> result_;
};

// A parameter of a query: text as PostgreSQL reads it, or NULL.
using Param = std::optional<std::string>;

class Connection {
public:
    // `conninfo`: a libpq connection string or "service=NAME"; waits at most `timeoutSeconds` for
    // the server. Throws PgError.
    explicit Connection(const std::string& conninfo, int timeoutSeconds = 10);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs `sql` (several statements, no parameters).
    void exec(const std::string& sql);
    // One statement with $1, $2... as `params`.
    Result query(const std::string& sql, const std::vector<Param>& params = {});

    // The login role, and where the server is ("/run/postgresql" or "school.lan"), for the user.
    std::string user() const;
    std::string where() const;

    // LISTEN on `channel`, then: waits at most `timeoutMs` for a notification; true when one (or
    // more) came. Throws PgError when the connection is lost.
    void listen(const std::string& channel);
    bool waitForNotification(int timeoutMs);

private:
    [[noreturn]] void fail(const std::string& what) const;
    pg_conn* conn_;
};

// `texts` as a PostgreSQL array literal: {"a","b\"c"}; a null element as NULL.
std::string ArrayLiteral(const std::vector<std::optional<std::string>>& texts);

} // namespace runvela::pg
