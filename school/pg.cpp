// SPDX-License-Identifier: GPL-3.0-or-later
#include "pg.h"

#include <libpq-fe.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

#include <cstdlib>

namespace runvela::pg {

// A statement that returns no rows gives 0, which is how the sender learns that an INSERT was
// skipped.
int Result::rows() const {
    return PQntuples(result_.get());
}

// The other getters cannot tell NULL from an empty value, since libpq hands out an empty string
// for both; ask here first where the difference matters.
bool Result::isNull(int row, int column) const {
    return PQgetisnull(result_.get(), row, column) != 0;
}

// Copies the text, because libpq's pointer dies with the result.
std::string Result::text(int row, int column) const {
    return PQgetvalue(result_.get(), row, column);
}

// A NULL or empty value gives 0.
std::int64_t Result::integer(int row, int column) const {
    return std::strtoll(PQgetvalue(result_.get(), row, column), nullptr, 10);
}

double Result::real(int row, int column) const {
    return std::strtod(PQgetvalue(result_.get(), row, column), nullptr);
}

// PostgreSQL writes booleans as "t" and "f" in text results; NULL gives an empty string and so
// reads as false.
bool Result::boolean(int row, int column) const {
    return PQgetvalue(result_.get(), row, column)[0] == 't';
}

// Defined here so that the header can do with a forward declaration of pg_result and needs no
// libpq header.
void Result::Clear(pg_result* result) {
    PQclear(result);
}

namespace {
// libpq's messages end with a newline.
std::string Trimmed(const char* message) {
    std::string text = message != nullptr ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}
} // namespace

Connection::Connection(const std::string& conninfo, int timeoutSeconds) {
    // The caller's keywords win over these defaults; a password is only ever read by libpq
    // itself (from .pgpass or a service file).
    const char* keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
    // Needs a name of its own: values holds a pointer into it until the connection call returns.
    const std::string timeout = std::to_string(timeoutSeconds);
    const char* values[] = {timeout.c_str(), "runvela", conninfo.c_str(), nullptr};
    // The 1 lets libpq take dbname apart as a whole connection string. Of two settings for one
    // keyword the later wins, which is why conninfo stands last: "connect_timeout=3" in it
    // replaces the default of 10.
    conn_ = PQconnectdbParams(keywords, values, 1);
    if (conn_ == nullptr)
        throw PgError("out of memory", true);
    if (PQstatus(conn_) != CONNECTION_OK) {
        // The message belongs to the connection, so it is copied before PQfinish. The destructor
        // does not run for an object whose constructor throws, hence the explicit PQfinish.
        const std::string why = Trimmed(PQerrorMessage(conn_));
        PQfinish(conn_);
        throw PgError(why, true);
    }
}

Connection::~Connection() {
    PQfinish(conn_);
}

// An empty text means that libpq's message for the connection is used. The lost flag comes from
// the connection's state, so a statement refused over a working connection throws with lost()
// false.
void Connection::fail(const std::string& what) const {
    throw PgError(what.empty() ? Trimmed(PQerrorMessage(conn_)) : what,
                  PQstatus(conn_) != CONNECTION_OK);
}

void Connection::exec(const std::string& sql) {
    pg_result* raw = PQexec(conn_, sql.c_str());
    const ExecStatusType status = PQresultStatus(raw);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        // Copied before PQclear frees it. Without a result the text stays empty and fail() asks
        // the connection instead.
        const std::string why = raw != nullptr ? Trimmed(PQresultErrorMessage(raw)) : "";
        PQclear(raw);
        fail(why);
    }
    PQclear(raw);
}

Result Connection::query(const std::string& sql, const std::vector<Param>& params) {
    // Pointers into params, which must stay unchanged until PQexecParams returns; a null pointer
    // sends NULL.
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const Param& param : params)
        values.push_back(param ? param->c_str() : nullptr);
    // No types are passed, so the server infers them from the statement, and the last 0 asks for
    // results as text, which the getters of Result parse.
    pg_result* raw = PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                  values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(raw);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const std::string why = raw != nullptr ? Trimmed(PQresultErrorMessage(raw)) : "";
        PQclear(raw);
        fail(why);
    }
    return Result(raw);
}

std::string Connection::user() const {
    return PQuser(conn_);
}

std::string Connection::where() const {
    const char* host = PQhost(conn_);
    return host != nullptr ? host : "";
}

// LISTEN takes no parameters, so the name becomes part of the statement and must be a plain
// identifier.
void Connection::listen(const std::string& channel) {
    exec("LISTEN " + channel);
}

bool Connection::waitForNotification(int timeoutMs) {
    // Empties the whole queue, so a burst of notifications counts as one piece of news.
    const auto take = [this] {
        bool any = false;
        while (PGnotify* notify = PQnotifies(conn_)) {
            any = true;
            PQfreemem(notify);
        }
        return any;
    };
    // Looks before waiting: a notification that arrived with an earlier query's answer already
    // sits in libpq's buffer, and the socket would not become readable for it.
    if (PQconsumeInput(conn_) == 0)
        fail({});
    if (take())
        return true;
    const int socket = PQsocket(conn_);
    if (socket < 0)
        fail("the connection to the school's server is closed");
#ifdef _WIN32
    WSAPOLLFD wait{static_cast<SOCKET>(socket), POLLIN, 0};
    if (WSAPoll(&wait, 1, timeoutMs) <= 0)
        return false;
#else
    pollfd wait{socket, POLLIN, 0};
    if (::poll(&wait, 1, timeoutMs) <= 0)
        return false;
#endif
    if (PQconsumeInput(conn_) == 0)
        fail({});
    // Readable data need not be a notification, so this can return false before the time is up.
    return take();
}

// Quotes each text, so commas, braces and the word NULL inside it stay text. The elements a, null
// and an empty text give {"a",NULL,""}; no elements give {}.
std::string ArrayLiteral(const std::vector<std::optional<std::string>>& texts) {
    std::string literal = "{";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0)
            literal += ',';
        if (!texts[i]) {
            literal += "NULL";
            continue;
        }
        literal += '"';
        for (const char ch : *texts[i]) {
            if (ch == '"' || ch == '\\')
                literal += '\\';
            literal += ch;
        }
        literal += '"';
    }
    return literal + "}";
}

} // namespace runvela::pg
