// SPDX-License-Identifier: GPL-3.0-or-later
#include "run_store.h"

#include "live_lock.h"
#include "schema.h"
#include "sqlite.h"

#include <sqlite3.h>

#include <array>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>

namespace runvela {

namespace {

using sql::Database;
using sql::SqliteError;
using sql::Statement;

// Deleted runs wait this long in "recently deleted" before the store forgets them.
constexpr std::int64_t keepDeletedMs = std::int64_t{keepDeletedDays} * 24 * 3600 * 1000;

// Cells, header texts and adapters are joined with the unit separator, which no cell shows.
constexpr char separator = '\x1f';

std::string Join(const std::vector<std::string>& texts) {
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0)
            joined += separator;
        joined += texts[i];
    }
    return joined;
}

std::vector<std::string> Split(std::string_view joined) {
    std::vector<std::string> texts;
    if (joined.empty())
        return texts;
    for (;;) {
        const std::size_t end = joined.find(separator);
        texts.emplace_back(joined.substr(0, end));
        if (end == std::string_view::npos)
            return texts;
        joined.remove_prefix(end + 1);
    }
}

CalendarTime ParseCalendarTime(const std::string& text) {
    CalendarTime time;
    std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &time.year, &time.month, &time.day, &time.hour,
                &time.minute, &time.second);
    return time;
}

std::string NewUuid() {
    std::random_device random;
    std::array<unsigned char, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const unsigned value = random();
        for (std::size_t k = 0; k < 4; ++k)
            bytes[i + k] = static_cast<unsigned char>(value >> (8 * k));
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        std::array<char, 3> hex{};
        std::snprintf(hex.data(), hex.size(), "%02x", bytes[i]);
        text += hex.data();
    }
    return text;
}

// A file name as an SQLite URI that opens it unchanged and unlocked: a file to import is read
// as it lies, a journal beside it ignored.
std::string ImmutableUri(const std::filesystem::path& file) {
    std::string uri = "file:";
    for (const char ch : std::filesystem::absolute(file).string()) {
        const auto byte = static_cast<unsigned char>(ch);
        if (std::isalnum(byte) || std::strchr("/-._~", ch) != nullptr) {
            uri += ch;
        } else {
            std::array<char, 4> hex{};
            std::snprintf(hex.data(), hex.size(), "%%%02X", byte);
            uri += hex.data();
        }
    }
    return uri + "?immutable=1";
}

// What went wrong, in the user's words.
std::string Why(const SqliteError& error) {
    std::string why;
    switch (error.code()) {
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        why = "it cannot be written (read-only)";
        break;
    case SQLITE_CANTOPEN:
        why = "it cannot be opened";
        break;
    case SQLITE_FULL:
        why = "the disk is full";
        break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        why = "another program holds it locked";
        break;
    case SQLITE_NOTADB:
        why = "it is not an SQLite database";
        break;
    case SQLITE_CORRUPT:
        why = "it is damaged (truncated or overwritten)";
        break;
    case SQLITE_IOERR:
        why = "reading or writing it failed";
        break;
    default:
        why = error.what();
        break;
    }
    if (error.systemError() != 0)
        why += " (" + std::error_code(error.systemError(), std::generic_category()).message() + ")";
    return why;
}

bool Damaged(const SqliteError& error) {
    return error.code() == SQLITE_NOTADB || error.code() == SQLITE_CORRUPT;
}

// A store file holding something else than runs is treated as damaged: moved aside, not used.
struct NotOurs : SqliteError {
    explicit NotOurs(const std::string& why) : SqliteError(SQLITE_NOTADB, 0, why) {}
};

void Configure(Database& db, std::chrono::milliseconds busyTimeout) {
    sqlite3_busy_timeout(db.handle(), static_cast<int>(busyTimeout.count()));
    db.exec("PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL");
}

std::string IdList(const std::vector<std::int64_t>& ids) {
    std::string list;
    for (const std::int64_t id : ids)
        list += (list.empty() ? "" : ",") + std::to_string(id);
    return list;
}

// The columns a copy carries unchanged; point_count is counted where the source lacks it.
constexpr const char* copiedColumns =
    "uuid, started_utc_ms, started_local, start_ns, points_typed, distance_typed, mass_typed, "
    "speed_typed, points_requested, distance, mass, initial_speed, decimal_separator, adapters, "
    "program_version, label, header, table_rows, row_labels";

// Copies the runs of `from` whose ids `selection` (a SELECT of ids) gives into `to`, skipping
// those whose UUID `to` holds; returns how many it copied. Both are schema names of `db`; the
// caller holds the transaction. Export and import both copy this way.
int CopyRuns(Database& db, const std::string& from, int fromVersion, const std::string& to,
             const std::string& selection) {
    const std::int64_t before = db.queryInt("SELECT coalesce(max(id), 0) FROM " + to + ".runs");
    const std::string pointCount =
        fromVersion >= 2 ? std::string("s.point_count")
                         : "(SELECT count(*) FROM " + from + ".points p WHERE p.run_id = s.id)";
    std::string columns;
    std::string sourceColumns;
    const std::string copiedHere =
        std::string(copiedColumns) + (fromVersion >= 3 ? ", kind, settings" : "");
    for (std::string_view rest = copiedHere; !rest.empty();) {
        const std::size_t comma = rest.find(", ");
        const std::string column(rest.substr(0, comma));
        columns += column + ", ";
        sourceColumns += "s." + column + ", ";
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 2);
    }
    // A run copied while it is measured gets no more points where it goes.
    db.exec("INSERT INTO " + to + ".runs (" + columns + "ending, point_count) SELECT " +
            sourceColumns + "coalesce(s.ending, '" + ending::interrupted + "'), " + pointCount +
            " FROM " + from + ".runs s WHERE s.id IN (" + selection +
            ") AND s.uuid NOT IN (SELECT uuid FROM " + to + ".runs) ORDER BY s.id");
    const int copied = db.changes();
    const std::string newRuns = " JOIN " + from + ".runs s ON s.id = x.run_id JOIN " + to +
                                ".runs m ON m.uuid = s.uuid WHERE m.id > " + std::to_string(before);
    db.exec("INSERT INTO " + to + ".points SELECT m.id, x.number, x.tick_time, x.cells FROM " +
            from + ".points x" + newRuns);
    db.exec("INSERT INTO " + to +
            ".changes (run_id, number, monotonic_ns, status, adapter) SELECT m.id, x.number, "
            "x.monotonic_ns, x.status, " +
            (fromVersion >= 3 ? "x.adapter" : "0") + " FROM " + from + ".changes x" + newRuns);
    return copied;
}

std::string DateForFileName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::array<char, 32> text{};
    std::strftime(text.data(), text.size(), "%Y%m%d-%H%M%S", &local);
    return text.data();
}

// Whether the file is shorter than its SQLite header says it is: cut off by a full disk or an
// unfinished copy. Cheap, unlike an integrity check of the whole store at every start.
bool Truncated(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::array<unsigned char, 100> header{};
    if (!in.read(reinterpret_cast<char*>(header.data()), header.size()))
        return false; // empty, or too short to be a database: SQLite says which
    const auto word = [&](std::size_t at) {
        return std::uint32_t{header[at]} << 24 | std::uint32_t{header[at + 1]} << 16 |
               std::uint32_t{header[at + 2]} << 8 | std::uint32_t{header[at + 3]};
    };
    if (std::memcmp(header.data(), "SQLite format 3", 16) != 0 || word(24) != word(92))
        return false; // the page count in the header is not valid: SQLite does not use it
    const std::uint32_t pageSize = std::uint32_t{header[16]} << 8 | header[17];
    const std::uintmax_t claimed = std::uintmax_t{word(28)} * (pageSize == 1 ? 65536u : pageSize);
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    return !error && size < claimed;
}

// Renames a damaged store and its journal out of the way; returns the new name.
std::filesystem::path MoveAside(const std::filesystem::path& file) {
    std::filesystem::path aside = file;
    aside += ".corrupt-" + DateForFileName();
    std::filesystem::rename(file, aside);
    std::error_code ignored;
    std::filesystem::path wal = file;
    wal += "-wal";
    if (std::filesystem::exists(wal, ignored)) {
        std::filesystem::path walAside = aside;
        walAside += "-wal";
        std::filesystem::rename(wal, walAside, ignored);
    }
    std::filesystem::path shm = file;
    shm += "-shm";
    std::filesystem::remove(shm, ignored);
    return aside;
}

} // namespace

std::int64_t UtcNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Both connections, the liveness lock and the writer thread with its queue.
namespace {
std::int64_t PointCount(Database& db, std::int64_t id) {
    Statement count = db.prepare("SELECT point_count FROM runs WHERE id = ?");
    count.bind(1, id);
    return count.step() ? count.integer(0) : 0;
}
} // namespace

struct RunStore::Writer {
    struct Begin {
        RunToken token;
        RunBeginning beginning;
    };
    struct Points {
        RunToken token;
        std::vector<StoredPoint> points;
    };
    struct Changes {
        RunToken token;
        std::vector<LineChange> changes;
        int adapter = 0;
    };
    struct Settings {
        RunToken token;
        std::string text;
    };
    struct End {
        RunToken token;
        std::string how;
        bool keepEmpty = true;
    };
    using Command = std::variant<Begin, Points, Changes, Settings, End>;

    Database reader; // the window's thread
    Database writer; // the writer thread's
    std::unique_ptr<LiveLock> live;
    std::string session;
    std::filesystem::path file;
    std::chrono::milliseconds interval{};

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable committed;
    std::vector<Command> queue;
    std::chrono::steady_clock::time_point firstQueued;
    std::uint64_t queuedCount = 0;
    std::uint64_t committedCount = 0;
    bool stopping = false;
    bool flushing = false;
    std::atomic<bool> failed{false};
    std::string failure; // under mutex
    RunToken nextToken = 1;

    // The writer thread's own.
    std::unordered_map<RunToken, std::int64_t> runIds;
    std::unordered_map<RunToken, std::int64_t> changeCounts;
    std::unordered_map<std::int64_t, std::int64_t> newPoints; // run id → points in this batch
    std::optional<Statement> insertPoint;
    std::optional<Statement> insertChange;
    std::optional<Statement> countPoints;
    std::thread thread;

    Statement& cached(std::optional<Statement>& statement, std::string_view sql) {
        if (!statement)
            statement.emplace(writer.prepare(sql));
        return *statement;
    }

    void enqueue(Command command) {
        if (failed.load(std::memory_order_relaxed))
            return;
        std::lock_guard lock(mutex);
        const bool wasEmpty = queue.empty();
        if (wasEmpty)
            firstQueued = std::chrono::steady_clock::now();
        queue.push_back(std::move(command));
        ++queuedCount;
        if (wasEmpty)
            wake.notify_one();
    }

    void run() {
        std::vector<Command> batch;
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stopping || !queue.empty(); });
            if (queue.empty()) {
                insertPoint.reset();
                insertChange.reset();
                countPoints.reset();
                return;
            }
            // What comes within the interval goes into the same transaction.
            wake.wait_until(lock, firstQueued + interval, [&] { return stopping || flushing; });
            batch.swap(queue);
            const std::uint64_t upTo = queuedCount;
            lock.unlock();
            std::string problem;
            if (!failed.load())
                problem = writeBatch(batch);
            batch.clear();
            lock.lock();
            if (!problem.empty()) {
                failed.store(true);
                failure = "Runs are no longer being kept: " + file.string() + ": " + problem +
                          ". The program goes on measuring.";
                queue.clear();
            }
            // After a failure what was dropped counts as done, so that flush() returns.
            committedCount = failed.load() ? queuedCount : upTo;
            committed.notify_all();
        }
    }

    // Writes one batch in one transaction; says what went wrong, empty when all is committed.
    std::string writeBatch(const std::vector<Command>& batch) {
        try {
            sql::Transaction transaction(writer);
            newPoints.clear();
            for (const Command& command : batch)
                std::visit([this](const auto& c) { write(c); }, command);
            Statement& count =
                cached(countPoints, "UPDATE runs SET point_count = point_count + ? WHERE id = ?");
            for (const auto& [id, added] : newPoints)
                count.bind(1, added).bind(2, id).run();
            transaction.commit();
            return {};
        } catch (const SqliteError& error) {
            return Why(error);
        } catch (const std::exception& error) {
            return error.what();
        }
    }

    void write(const Begin& c) {
        const RunBeginning& b = c.beginning;
        const RunParameters& p = b.parameters;
        // Row labels are kept only when they are not simply 1, 2, 3...
        bool numbered = true;
        for (std::size_t i = 0; i < b.rowLabels.size() && numbered; ++i)
            numbered = b.rowLabels[i] == std::to_string(i + 1);
        Statement insert = writer.prepare(
            "INSERT INTO runs (uuid, started_utc_ms, started_local, start_ns, points_typed, "
            "distance_typed, mass_typed, speed_typed, points_requested, distance, mass, "
            "initial_speed, decimal_separator, adapters, program_version, label, header, "
            "table_rows, row_labels, session, writer_slot, kind, settings) "
            "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        insert.bind(1, b.uuid)
            .bind(2, b.startedUtcMs)
            .bind(3, ToText(b.startedLocal))
            .bind(4, b.startNs)
            .bind(5, p.pointsTyped)
            .bind(6, p.distanceTyped)
            .bind(7, p.massTyped)
            .bind(8, p.speedTyped)
            .bind(9, p.points)
            .bind(10, p.distance)
            .bind(11, p.mass)
            .bind(12, p.initialSpeed)
            .bind(13, std::string_view(&p.decimalSeparator, 1))
            .bind(14, Join(b.adapters))
            .bind(15, b.programVersion)
            .bind(16, b.label)
            .bind(17, Join(b.header))
            .bind(18, b.tableRows)
            .bind(20, session)
            .bind(21, live->slot())
            .bind(22, b.kind)
            .bind(23, b.settings);
        if (numbered)
            insert.bindNull(19);
        else
            insert.bind(19, Join(b.rowLabels));
        insert.run();
        runIds[c.token] = writer.lastInsertId();
    }

    void write(const Points& c) {
        const std::int64_t id = runIds.at(c.token);
        Statement& insert = cached(insertPoint, "INSERT INTO points (run_id, number, tick_time, "
                                                "cells) VALUES (?,?,?,?)");
        for (const StoredPoint& point : c.points) {
            insert.bind(1, id).bind(2, point.number).bind(3, point.tickTime);
            insert.bind(4, Join(point.cells));
            insert.run();
        }
        newPoints[id] += static_cast<std::int64_t>(c.points.size());
    }

    void write(const Changes& c) {
        const std::int64_t id = runIds.at(c.token);
        std::int64_t& number = changeCounts[c.token];
        Statement& insert =
            cached(insertChange, "INSERT INTO changes (run_id, number, monotonic_ns, status, "
                                 "adapter) VALUES (?,?,?,?,?)");
        for (const LineChange& change : c.changes)
            insert.bind(1, id)
                .bind(2, ++number)
                .bind(3, change.monotonicNs)
                .bind(4, static_cast<std::int64_t>(change.status))
                .bind(5, c.adapter)
                .run();
    }

    void write(const Settings& c) {
        writer.prepare("UPDATE runs SET settings = ? WHERE id = ?")
            .bind(1, c.text)
            .bind(2, runIds.at(c.token))
            .run();
    }

    void write(const End& c) {
        const std::int64_t id = runIds.at(c.token);
        if (!c.keepEmpty && newPoints[id] == 0 && PointCount(writer, id) == 0) {
            writer.prepare("DELETE FROM changes WHERE run_id = ?").bind(1, id).run();
            writer.prepare("DELETE FROM runs WHERE id = ?").bind(1, id).run();
            newPoints.erase(id);
        } else {
            writer.prepare("UPDATE runs SET ending = ? WHERE id = ?")
                .bind(1, c.how)
                .bind(2, id)
                .run();
        }
        runIds.erase(c.token);
        changeCounts.erase(c.token);
    }

    void flush() {
        std::unique_lock lock(mutex);
        const std::uint64_t target = queuedCount;
        flushing = true;
        wake.notify_one();
        committed.wait(lock, [&] { return committedCount >= target; });
        flushing = false;
    }

    void stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        if (thread.joinable())
            thread.join();
    }
};

RunStore::RunStore(std::filesystem::path file, Options options)
    : file_(std::move(file)), options_(options), writer_(std::make_unique<Writer>()) {
    Writer& w = *writer_;
    w.file = file_;
    w.interval = options.batchInterval;
    if (Truncated(file_))
        throw SqliteError(SQLITE_CORRUPT, 0, "shorter than its header says");
    w.reader = Database(file_, Database::Mode::ReadWriteCreate);
    Configure(w.reader, options.busyTimeout);
    // A file of someone else's at our place is not written into.
    const std::int64_t mark = w.reader.queryInt("PRAGMA application_id");
    const bool hasTables =
        w.reader.queryInt("SELECT count(*) FROM sqlite_schema WHERE type = 'table'") > 0;
    if ((mark != 0 && mark != schema::applicationId) || (mark == 0 && hasTables))
        throw NotOurs("it is not a Runvela store");
    if (schema::VersionOf(w.reader) > schema::version)
        throw StoreError("it was written by a newer Runvela (store version " +
                         std::to_string(schema::VersionOf(w.reader)) +
                         "; this one reads up to version " + std::to_string(schema::version) + ")");
    w.reader.exec("PRAGMA journal_mode = WAL");
    schema::Migrate(w.reader);

    std::filesystem::path liveFile = file_;
    liveFile += ".live";
    w.live = std::make_unique<LiveLock>(liveFile);
    w.session = NewUuid();
    w.reader.prepare("INSERT OR REPLACE INTO writers (slot, session) VALUES (?, ?)")
        .bind(1, w.live->slot())
        .bind(2, w.session)
        .run();
    markInterrupted();
    purgeDeleted(UtcNowMs() - keepDeletedMs);

    w.writer = Database(file_, Database::Mode::ReadWrite);
    Configure(w.writer, options.busyTimeout);
    w.thread = std::thread([&w] { w.run(); });
}

RunStore::~RunStore() {
    writer_->stop();
}

RunStore::Opening RunStore::open(const std::filesystem::path& file, Options options) {
    const std::string notKept = "Runs are not being kept: ";
    if (file.empty())
        return {nullptr, notKept + "no folder for them is known (set RUNVELA_DATA_DIR, "
                                   "XDG_DATA_HOME or HOME)."};
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error)
        return {nullptr, notKept + "the folder " + file.parent_path().string() +
                             " cannot be made: " + error.message() + "."};
    const auto tryOpen = [&]() -> std::unique_ptr<RunStore> {
        return std::unique_ptr<RunStore>(new RunStore(file, options));
    };
    // A damaged store shows at once (not a database) or when the runs are first read.
    const auto movedAside = [&](const std::string& why) -> Opening {
        const std::filesystem::path aside = MoveAside(file);
        return {tryOpen(), "The run store " + file.string() + " was damaged (" + why +
                               "). It was kept as " + aside.string() +
                               " and a new store was begun."};
    };
    try {
        try {
            return {tryOpen(), {}};
        } catch (const SqliteError& damage) {
            if (!Damaged(damage))
                throw;
            return movedAside(Why(damage));
        } catch (const StoreError& damage) {
            if (!damage.damaged())
                throw;
            return movedAside(Why(SqliteError(SQLITE_CORRUPT, 0, damage.what())));
        }
    } catch (const SqliteError& failure) {
        return {nullptr, notKept + file.string() + ": " + Why(failure) + "."};
    } catch (const std::system_error& failure) {
        return {nullptr, notKept + file.string() + ": " + failure.code().message() + "."};
    } catch (const std::exception& failure) {
        return {nullptr, notKept + file.string() + ": " + failure.what() + "."};
    }
}

std::uintmax_t RunStore::sizeOnDisk() const {
    std::uintmax_t size = 0;
    for (const char* suffix : {"", "-wal"}) {
        std::filesystem::path part = file_;
        part += suffix;
        std::error_code error;
        const std::uintmax_t bytes = std::filesystem::file_size(part, error);
        if (!error)
            size += bytes;
    }
    return size;
}

RunStore::RunToken RunStore::begin(RunBeginning beginning) {
    if (beginning.uuid.empty())
        beginning.uuid = NewUuid();
    const RunToken token = writer_->nextToken++;
    writer_->enqueue(Writer::Begin{token, std::move(beginning)});
    return token;
}

void RunStore::appendPoints(RunToken run, std::vector<StoredPoint> points) {
    if (!points.empty())
        writer_->enqueue(Writer::Points{run, std::move(points)});
}

void RunStore::appendChanges(RunToken run, std::vector<LineChange> changes, int adapter) {
    if (!changes.empty())
        writer_->enqueue(Writer::Changes{run, std::move(changes), adapter});
}

void RunStore::setSettings(RunToken run, std::string settings) {
    writer_->enqueue(Writer::Settings{run, std::move(settings)});
}

void RunStore::end(RunToken run, std::string how, bool keepEmpty) {
    writer_->enqueue(Writer::End{run, std::move(how), keepEmpty});
}

std::string RunStore::takeFailure() {
    if (!writer_->failed.load(std::memory_order_relaxed))
        return {};
    std::lock_guard lock(writer_->mutex);
    return std::exchange(writer_->failure, {});
}

void RunStore::flush() {
    writer_->flush();
}

namespace {

// Runs a read or an edit of the store, turning SQLite's failure into the user's words.
template <class Action> auto Guarded(const std::filesystem::path& file, Action action) {
    try {
        return action();
    } catch (const SqliteError& error) {
        throw StoreError(file.string() + ": " + Why(error), Damaged(error));
    }
}

constexpr const char* summaryColumns =
    "id, uuid, label, started_utc_ms, started_local, point_count, points_requested, ending, "
    "deleted_utc_ms, kind";

RunSummary ReadSummary(const Statement& row) {
    RunSummary summary;
    summary.id = row.integer(0);
    summary.uuid = row.text(1);
    summary.label = row.text(2);
    summary.startedUtcMs = row.integer(3);
    summary.startedLocal = ParseCalendarTime(row.text(4));
    summary.points = static_cast<int>(row.integer(5));
    summary.pointsRequested = static_cast<int>(row.integer(6));
    summary.ending = row.isNull(7) ? ending::running : row.text(7);
    if (!row.isNull(8))
        summary.deletedUtcMs = row.integer(8);
    summary.kind = row.text(9);
    return summary;
}

} // namespace

int RunStore::count(Shelf shelf) {
    return Guarded(file_, [&] {
        return static_cast<int>(writer_->reader.queryInt(
            shelf == Shelf::Kept ? "SELECT count(*) FROM runs WHERE deleted_utc_ms IS NULL"
                                 : "SELECT count(*) FROM runs WHERE deleted_utc_ms IS NOT NULL"));
    });
}

std::vector<RunSummary> RunStore::list(int offset, int limit, Shelf shelf) {
    return Guarded(file_, [&] {
        Statement query = writer_->reader.prepare(
            std::string("SELECT ") + summaryColumns + " FROM runs " +
            (shelf == Shelf::Kept
                 ? "WHERE deleted_utc_ms IS NULL ORDER BY started_utc_ms DESC, id DESC"
                 : "WHERE deleted_utc_ms IS NOT NULL ORDER BY deleted_utc_ms DESC, id DESC") +
            " LIMIT ? OFFSET ?");
        query.bind(1, limit).bind(2, offset);
        std::vector<RunSummary> runs;
        while (query.step())
            runs.push_back(ReadSummary(query));
        return runs;
    });
}

std::optional<StoredRun> RunStore::load(std::int64_t id) {
    return Guarded(file_, [&]() -> std::optional<StoredRun> {
        Database& db = writer_->reader;
        // One snapshot: a run being written is read as it was at one commit.
        db.exec("BEGIN");
        struct EndRead {
            Database& db;
            ~EndRead() { sqlite3_exec(db.handle(), "COMMIT", nullptr, nullptr, nullptr); }
        } endRead{db};
        Statement row = db.prepare(
            std::string("SELECT ") + summaryColumns +
            ", start_ns, points_typed, distance_typed, mass_typed, speed_typed, distance, mass, "
            "initial_speed, decimal_separator, adapters, program_version, header, table_rows, "
            "row_labels, settings FROM runs WHERE id = ?");
        row.bind(1, id);
        if (!row.step())
            return std::nullopt;
        StoredRun run;
        run.summary = ReadSummary(row);
        RunBeginning& b = run.beginning;
        b.uuid = run.summary.uuid;
        b.startedUtcMs = run.summary.startedUtcMs;
        b.startedLocal = run.summary.startedLocal;
        b.label = run.summary.label;
        b.startNs = row.integer(10);
        RunParameters& p = b.parameters;
        p.pointsTyped = row.text(11);
        p.distanceTyped = row.text(12);
        p.massTyped = row.text(13);
        p.speedTyped = row.text(14);
        p.points = run.summary.pointsRequested;
        p.distance = row.real(15);
        p.mass = row.real(16);
        p.initialSpeed = row.real(17);
        const std::string separatorText = row.text(18);
        p.decimalSeparator = separatorText.empty() ? '.' : separatorText[0];
        b.adapters = Split(row.textView(19));
        b.programVersion = row.text(20);
        b.header = Split(row.textView(21));
        b.tableRows = static_cast<int>(row.integer(22));
        if (row.isNull(23)) {
            for (int label = 1; label < b.tableRows; ++label)
                b.rowLabels.push_back(std::to_string(label));
        } else {
            b.rowLabels = Split(row.textView(23));
        }
        b.kind = run.summary.kind;
        if (!row.isNull(24))
            b.settings = row.text(24);

        Statement points = db.prepare(
            "SELECT number, tick_time, cells FROM points WHERE run_id = ? ORDER BY number");
        points.bind(1, id);
        run.points.reserve(static_cast<std::size_t>(run.summary.points));
        while (points.step())
            run.points.push_back(
                {static_cast<int>(points.integer(0)), points.real(1), Split(points.textView(2))});
        Statement changes = db.prepare(
            "SELECT monotonic_ns, status, adapter FROM changes WHERE run_id = ? ORDER BY number");
        changes.bind(1, id);
        while (changes.step()) {
            run.changes.push_back(
                {changes.integer(0), static_cast<std::uint32_t>(changes.integer(1))});
            run.changeAdapters.push_back(static_cast<int>(changes.integer(2)));
        }
        return run;
    });
}

void RunStore::rename(std::int64_t id, const std::string& label) {
    Guarded(file_, [&] {
        writer_->reader.prepare("UPDATE runs SET label = ? WHERE id = ?")
            .bind(1, label)
            .bind(2, id)
            .run();
    });
}

void RunStore::remove(const std::vector<std::int64_t>& ids) {
    Guarded(file_, [&] {
        writer_->reader
            .prepare("UPDATE runs SET deleted_utc_ms = ? WHERE id IN (" + IdList(ids) + ")")
            .bind(1, UtcNowMs())
            .run();
    });
}

void RunStore::restore(const std::vector<std::int64_t>& ids) {
    Guarded(file_, [&] {
        writer_->reader.exec("UPDATE runs SET deleted_utc_ms = NULL WHERE id IN (" + IdList(ids) +
                             ")");
    });
}

int RunStore::purgeDeleted(std::int64_t beforeUtcMs) {
    return Guarded(file_, [&] {
        writer_->reader.prepare("DELETE FROM runs WHERE deleted_utc_ms < ?")
            .bind(1, beforeUtcMs)
            .run();
        return writer_->reader.changes();
    });
}

int RunStore::markInterrupted() {
    return Guarded(file_, [&] {
        Writer& w = *writer_;
        std::vector<std::int64_t> gone;
        {
            Statement open = w.reader.prepare(
                "SELECT r.id, r.session, r.writer_slot, w.session FROM runs r LEFT JOIN writers w "
                "ON w.slot = r.writer_slot WHERE r.ending IS NULL");
            while (open.step()) {
                const std::string session = open.text(1);
                const bool alive = session == w.session ||
                                   (!open.isNull(2) && session == open.text(3) &&
                                    w.live->heldElsewhere(static_cast<int>(open.integer(2))));
                if (!alive)
                    gone.push_back(open.integer(0));
            }
        }
        if (gone.empty())
            return 0;
        w.reader
            .prepare("UPDATE runs SET ending = ? WHERE ending IS NULL AND id IN (" + IdList(gone) +
                     ")")
            .bind(1, ending::interrupted)
            .run();
        return w.reader.changes();
    });
}

void RunStore::exportRuns(const std::vector<std::int64_t>& ids,
                          const std::filesystem::path& target) {
    std::filesystem::path part = target;
    part += ".part";
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    try {
        {
            Database out(part, Database::Mode::ReadWriteCreate);
            Configure(out, options_.busyTimeout);
            schema::Migrate(out);
            out.prepare("ATTACH ? AS store").bind(1, file_.string()).run();
            sql::Transaction transaction(out);
            CopyRuns(out, "store", schema::version, "main", IdList(ids));
            transaction.commit();
            out.exec("DETACH store");
        }
        std::filesystem::rename(part, target);
    } catch (const SqliteError& error) {
        std::filesystem::remove(part, ignored);
        throw StoreError(target.string() + ": the runs could not be written: " + Why(error) + ".");
    } catch (const std::filesystem::filesystem_error& error) {
        std::filesystem::remove(part, ignored);
        throw StoreError(target.string() +
                         ": the runs could not be written: " + error.code().message() + ".");
    }
}

ImportResult RunStore::importRuns(const std::filesystem::path& source) {
    const auto refuse = [&](const std::string& why) {
        return StoreError(source.string() + ": nothing was imported: " + why + ".");
    };
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(source, error);
    if (error)
        throw refuse(error.message());
    if (size == 0)
        throw refuse("the file is empty");
    const std::string uri = ImmutableUri(source);
    int version = 0;
    try {
        Database probe(uri, Database::Mode::ReadOnly);
        if (const std::string unfit = schema::Unfit(probe); !unfit.empty())
            throw refuse(unfit);
        version = schema::VersionOf(probe);
    } catch (const SqliteError& failure) {
        throw refuse(Why(failure));
    }
    Database& db = writer_->reader;
    try {
        db.prepare("ATTACH ? AS source").bind(1, uri).run();
    } catch (const SqliteError& failure) {
        throw refuse(Why(failure));
    }
    struct Detach {
        Database& db;
        ~Detach() { sqlite3_exec(db.handle(), "DETACH source", nullptr, nullptr, nullptr); }
    } detach{db};
    try {
        sql::Transaction transaction(db);
        const std::string selection =
            version >= 2 ? "SELECT id FROM source.runs WHERE deleted_utc_ms IS NULL"
                         : "SELECT id FROM source.runs";
        const int offered =
            static_cast<int>(db.queryInt("SELECT count(*) FROM (" + selection + ")"));
        ImportResult result;
        // A run deleted here and imported again comes back from "Recently deleted".
        db.exec("UPDATE main.runs SET deleted_utc_ms = NULL WHERE deleted_utc_ms IS NOT NULL AND "
                "uuid IN (SELECT uuid FROM source.runs WHERE id IN (" +
                selection + "))");
        const int restored = db.changes();
        result.imported = CopyRuns(db, "source", version, "main", selection) + restored;
        result.alreadyKept = offered - result.imported;
        transaction.commit();
        return result;
    } catch (const SqliteError& failure) {
        throw refuse(Why(failure));
    }
}

} // namespace runvela
