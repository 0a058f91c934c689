// SPDX-License-Identifier: GPL-3.0-or-later
#include "run_store.h"

#include "gcc_restrict.h"
#include "live_lock.h"
#include "reasons.h"
#include "run.h"
#include "run_list.h"
#include "schema.h"
#include "sqlite.h"
#include "untrusted_file.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace runvela {

namespace {

using sql::Database;
using sql::SqliteError;
using sql::Statement;
using Clock = std::chrono::steady_clock;

// Deleted runs wait this long in "recently deleted" before the store forgets them.
constexpr std::int64_t keepDeletedMs = std::int64_t{keepDeletedDays} * 24 * 3600 * 1000;

const char* PointsRuleText(PointSelection selection) {
    return selection == PointSelection::LeadingEdges ? schema::pointsRule::leadingEdges
                                                     : schema::pointsRule::everyEdge;
}

PointSelection ReadPointsRule(std::string_view text) {
    return text == schema::pointsRule::leadingEdges ? PointSelection::LeadingEdges
                                                    : PointSelection::EveryEdge;
}

// Fills 16 bytes from four draws of the system's random source, 4 bytes a draw, then prints them
// as 8-4-4-4-12 hex digits. The text is a run's identity across files: CopyRuns() skips a run
// whose UUID the target holds, and keptIdOf() finds an ended run by it. The RunStore constructor
// also names its session with one.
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

// A store file holding something else than runs is treated as damaged: moved aside, not used.
struct NotOurs : SqliteError {
    // SQLITE_NOTADB makes this travel the same paths as SQLite's own complaint about a file that
    // is no database, so callers need no separate catch.
    explicit NotOurs(const std::string& why) : SqliteError(SQLITE_NOTADB, 0, why) {}
};

// `patience`: how long to wait for another connection's lock; nullopt: as long as it takes.
void Configure(Database& db, std::optional<std::chrono::milliseconds> patience) {
    db.waitForLocks(patience);
    // SQLite holds both settings per connection, not in the file, so a connection opened without
    // this call runs without them. FULL syncs at commit, so in WAL mode a committed batch outlasts
    // a power cut, not just a crash of the program.
    db.exec("PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL");
}

// Gives "3,7,12" for splicing into IN (...). The ids are integers, so nothing needs quoting; no
// ids give an empty text, and SQLite accepts IN () as matching no row.
std::string IdList(const std::vector<std::int64_t>& ids) {
    std::string list;
    RUNVELA_GCC_BUG_105329_BEGIN
    for (const std::int64_t id : ids)
        list += (list.empty() ? "" : ",") + std::to_string(id);
    RUNVELA_GCC_BUG_105329_END
    return list;
}

// Runs `step` again while another connection's lock stands in its way (SQLite's busy handler
// waits in most such cases, not in all), until `deadline`.
template <class Step> auto Retrying(Clock::time_point deadline, Step step) {
    for (int attempt = 0;; ++attempt) {
        try {
            return step();
        } catch (const SqliteError& error) {
            // Errors other than a lock pass straight through, and so does a lock once the deadline
            // is reached; the step runs at least once even when the deadline has passed. The step
            // is run again from its beginning, so it must bear being repeated after it stopped
            // halfway.
            if (!error.busy() || Clock::now() >= deadline)
                throw;
        }
        std::this_thread::sleep_for(sql::BackOff(attempt));
    }
}

// Copies the runs of `from` whose ids `selection` (a SELECT of ids) gives into `to`, skipping
// those whose UUID `to` holds, with their points and line changes; returns how many it copied.
// Both are schema names of `db`; the caller holds the transaction. Export, import and a store
// begun again all copy this way.
int CopyRuns(Database& db, const std::string& from, int fromVersion, const std::string& to,
             const std::string& selection) {
    // The highest id before the copy marks the border: rows inserted below get larger ids, so m.id
    // > before picks just the new runs. Without it, a run the target already held would match by
    // UUID and be given its points and changes a second time.
    const std::int64_t before = db.queryInt("SELECT coalesce(max(id), 0) FROM " + to + ".runs");
    const schema::CopiedColumns runs = schema::Copied("runs", fromVersion, from);
    db.exec("INSERT INTO " + to + ".runs (" + runs.columns + ") SELECT " + runs.values + " FROM " +
            from + ".runs s WHERE s.id IN (" + selection +
            ") AND s.uuid NOT IN (SELECT uuid FROM " + to + ".runs) ORDER BY s.id");
    // Read at once, since each later INSERT would replace the count.
    const int copied = db.changes();
    // Ids differ between the two files, so a row finds its new run through the UUID: run 5 in the
    // source may be run 42 in the target, and its points are then written with run_id 42.
    for (const std::string table : {"points", "changes"}) {
        const schema::CopiedColumns rows = schema::Copied(table, fromVersion, from);
        db.exec("INSERT INTO " + to + "." + table + " (run_id, " + rows.columns +
                ") SELECT m.id, " + rows.values + " FROM " + from + "." + table + " s JOIN " +
                from + ".runs r ON r.id = s.run_id JOIN " + to +
                ".runs m ON m.uuid = r.uuid WHERE m.id > " + std::to_string(before));
    }
    return copied;
}

// How many runs go into one transaction of a copy between progress reports.
constexpr std::size_t runsPerChunk = 100;

// The ids of `query`'s rows.
std::vector<std::int64_t> Ids(Database& db, const std::string& query) {
    std::vector<std::int64_t> ids;
    Statement rows = db.prepare(query);
    while (rows.step())
        ids.push_back(rows.integer(0));
    return ids;
}

// CopyRuns() over `ids` a chunk at a time, telling `progress` from `start` to 1 as it goes.
int CopyInChunks(Database& db, const std::string& from, int fromVersion, const std::string& to,
                 const std::vector<std::int64_t>& ids, const std::function<bool(double)>& progress,
                 double start) {
    int copied = 0;
    // Works in slices so that progress can be told and a cancel noticed between them: 250 ids go
    // as 100, 100 and 50, and from a start of 0 the fractions told are 0.4, 0.8 and 1. Both
    // callers commit after the last slice, so a cancel after the second leaves none of them
    // committed.
    for (std::size_t first = 0; first < ids.size(); first += runsPerChunk) {
        const std::size_t end = std::min(ids.size(), first + runsPerChunk);
        copied += CopyRuns(db, from, fromVersion, to,
                           IdList({ids.begin() + static_cast<std::ptrdiff_t>(first),
                                   ids.begin() + static_cast<std::ptrdiff_t>(end)}));
        if (progress && !progress(start + (1.0 - start) * static_cast<double>(end) /
                                              static_cast<double>(ids.size())))
            throw SqliteError(SQLITE_INTERRUPT, 0, "cancelled");
    }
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
// unfinished copy. Only true while nothing writes it (a checkpoint writes the header first):
// read under the store's exclusive lock, its journal checkpointed.
bool Truncated(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::array<unsigned char, 100> header{};
    if (!in.read(reinterpret_cast<char*>(header.data()), header.size()))
        return false; // empty, or too short to be a database: SQLite says which
    const auto word = [&](std::size_t at) {
        return std::uint32_t{header[at]} << 24 | std::uint32_t{header[at + 1]} << 16 |
               std::uint32_t{header[at + 2]} << 8 | std::uint32_t{header[at + 3]};
    };
    // The 16 bytes compared include the text's closing zero byte. The page count is used only when
    // two counters in the header agree, as a writer that does not maintain it leaves them apart.
    if (std::memcmp(header.data(), "SQLite format 3", 16) != 0 || word(24) != word(92))
        return false; // the page count in the header is not valid: SQLite does not use it
    // Two bytes cannot hold 65536, so the header writes that page size as 1. With 4096-byte pages
    // and a count of 10 the file should have 40960 bytes; 36864 on disk means it was cut off.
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
    // This rename throws when it fails, so the journal is touched only once the store itself has
    // its new name. The handling of the journal below reports nothing: its errors are dropped.
    std::filesystem::rename(file, aside);
    std::error_code ignored;
    std::filesystem::path wal = file;
    wal += "-wal";
    // On an error file_size() returns the largest value, which is above 0, hence the second test.
    // A journal with content follows the store under the matching name, since it may hold commits
    // the file lacks; an empty one is removed, because a journal left at the old name would be
    // taken for the new store's.
    if (std::filesystem::file_size(wal, ignored) > 0 && !ignored) {
        std::filesystem::path walAside = aside;
        walAside += "-wal";
        std::filesystem::rename(wal, walAside, ignored);
    } else {
        std::filesystem::remove(wal, ignored);
    }
    std::filesystem::path shm = file;
    shm += "-shm";
    std::filesystem::remove(shm, ignored);
    return aside;
}

struct Damage {
    std::string why;
    std::filesystem::path aside;
};

// Takes the store's exclusive lock (which no other connection may hold, nor have the store open
// at all), checks the store (unless `knownWhy` says already what is wrong with it) and, when it
// is damaged, moves it aside still holding the lock. nullopt: the store is sound, or another
// program has it open and it is not ours to judge. Call it only with no other Runvela alive.
std::optional<Damage> MoveAsideIfDamaged(const std::filesystem::path& file, std::string why) {
    std::error_code error;
    if (std::filesystem::file_size(file, error) == 0 || error)
        return std::nullopt;
    Database probe;
    try {
        probe = Database(file, Database::Mode::ReadWrite);
        // In exclusive locking mode the lock taken by the next statement is not given back at
        // COMMIT; it lasts as long as probe is open. That keeps other programs out through the
        // checks and the rename below, except on Windows, where probe is closed just before the
        // rename.
        probe.exec("PRAGMA locking_mode = EXCLUSIVE");
        probe.exec("BEGIN EXCLUSIVE; COMMIT");
        if (why.empty()) {
            // Whatever its journal holds is in the file now, so the file must be whole.
            probe.queryInt("PRAGMA wal_checkpoint(TRUNCATE)");
            if (Truncated(file))
                why = "it is shorter than its header says";
        }
    } catch (const SqliteError& failure) {
        // Only an error that speaks of damage condemns the file. With a lock held elsewhere or no
        // permission the store stays in place, even when the caller passed in a reason.
        if (!Damaged(failure))
            return std::nullopt; // locked by another program, or not to be opened: said later
        if (why.empty())
            why = Why(failure);
    }
    if (why.empty())
        return std::nullopt;
#ifdef _WIN32
    probe.close(); // Windows renames no file that is open
#endif
    return Damage{why, MoveAside(file)};
}

// Holds the store's gate (see LiveLock) while a store is opened or begun again.
class Gate {
public:
    Gate(LiveLock& live, std::optional<Clock::time_point> deadline) : live_(live) {
        // Tries at least once, even past the deadline, and pauses between tries. If it throws, the
        // destructor does not run, so a gate that was not obtained is not released.
        for (int attempt = 0; !live_.tryHoldGate(); ++attempt) {
            if (deadline && Clock::now() >= *deadline)
                throw SqliteError(SQLITE_BUSY, 0, "another Runvela is opening it");
            std::this_thread::sleep_for(sql::BackOff(attempt));
        }
    }
    ~Gate() { live_.releaseGate(); }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

private:
    LiveLock& live_;
};

// Makes `db`, just opened, a store of this version: ours (or new), in WAL mode, migrated.
void Prepare(Database& db) {
    // A file of someone else's at our place is not written into.
    const std::int64_t mark = db.queryInt("PRAGMA application_id");
    const bool hasTables =
        db.queryInt("SELECT count(*) FROM sqlite_schema WHERE type = 'table'") > 0;
    if ((mark != 0 && mark != schema::applicationId) || (mark == 0 && hasTables))
        throw NotOurs("it is not a Runvela store");
    if (schema::VersionOf(db) > schema::version)
        throw StoreError("it was written by a newer Runvela (store version " +
                         std::to_string(schema::VersionOf(db)) + "; this one reads up to version " +
                         std::to_string(schema::version) + ")");
    db.exec("PRAGMA journal_mode = WAL");
    schema::Migrate(db);
}

// Which file a path names now: a store whose folder was removed, or replaced, is no longer the
// file its connections write.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Device and inode together tell one file from another put at the same path, which the path alone
// cannot. nullopt means nothing can be looked at there; it compares unequal to a known identity,
// so writeBatch() goes on to beginAgain().
std::optional<FileIdentity> Identify(const std::filesystem::path& file) {
#ifdef _WIN32
    // Windows removes no folder holding an open file: a store stays where it was opened.
    std::error_code error;
    return std::filesystem::exists(file, error) ? std::optional(FileIdentity{}) : std::nullopt;
#else
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
#endif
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

// The window's thread puts commands on the queue and goes on; the writer thread takes them in
// batches, each batch one transaction on its own connection. `mutex` guards the queue, the
// counters, the flags and the news; the maps and cached statements after `identity` belong to the
// writer thread and need no lock. A caller knows a run by its token, since the row's id exists
// only after its Begin is written.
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
    struct TickOrigin {
        RunToken token;
        std::int64_t ns = 0;
    };
    struct PointsChosen {
        RunToken token;
        PointSelection selection = PointSelection::EveryEdge;
        std::vector<StoredPoint> points;
    };
    using Command = std::variant<Begin, Points, Changes, Settings, End, TickOrigin, PointsChosen>;

    // The window's thread's connection; opened again when the store was begun again.
    Database reader;
    // The generation `reader` was opened for; when it differs from fileGeneration,
    // RunStore::reader() opens the store anew.
    std::uint64_t readerGeneration = 0;
    std::atomic<std::uint64_t> fileGeneration{0};

    Database writer; // the writer thread's
    std::mutex liveMutex;
    std::shared_ptr<LiveLock> live; // under liveMutex: the writer thread replaces it
    std::atomic<int> slot{-1};
    std::string session;
    std::filesystem::path file;
    std::chrono::milliseconds interval{};

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable attempted;
    std::vector<Command> queue;
    // When the queue last went from empty to filled; the batch's wait is counted from here, so a
    // steady stream of commands cannot put off the write.
    Clock::time_point firstQueued;
    // Counts commands over the Writer's life and does not go down. flush() notes its value and
    // waits for attemptedCount to reach it.
    std::uint64_t queuedCount = 0;
    std::uint64_t attemptedCount = 0; // committed, or met a failure that was said
    bool stopping = false;
    bool flushing = false;
    Keeping keeping;
    std::uint64_t seenByTakeFailure = 0;
    RunToken nextToken = 1;

    // The writer thread's own.
    std::optional<FileIdentity> identity;
    std::unordered_map<RunToken, std::int64_t> runIds;
    std::unordered_map<RunToken, std::string> uuids; // every run begun here, ended ones too
    std::unordered_map<RunToken, std::int64_t> changeCounts;
    std::unordered_map<std::int64_t, std::int64_t> newPoints; // run id → points in this batch
    std::set<RunToken> lost; // runs whose beginning went with a removed folder
    std::optional<Statement> insertPoint;
    std::optional<Statement> insertChange;
    std::optional<Statement> countPoints;
    std::thread thread;

    // The text is used on the first call alone, so each optional must be asked for with one fixed
    // text. A statement belongs to the connection that prepared it: forgetStatements() has to run
    // before `writer` is replaced.
    Statement& cached(std::optional<Statement>& statement, std::string_view sql) {
        if (!statement)
            statement.emplace(writer.prepare(sql));
        return *statement;
    }

    void forgetStatements() {
        insertPoint.reset();
        insertChange.reset();
        countPoints.reset();
    }

    // Wakes the thread only for the first command. A thread woken by it then waits out the
    // interval, and one busy with a batch finds the queue when it comes back, so later commands
    // need no signal.
    void enqueue(Command command) {
        std::lock_guard lock(mutex);
        const bool wasEmpty = queue.empty();
        if (wasEmpty)
            firstQueued = Clock::now();
        queue.push_back(std::move(command));
        ++queuedCount;
        if (wasEmpty)
            wake.notify_one();
    }

    std::deque<std::pair<std::uint64_t, std::string>> said; // the last news, under `mutex`

    // Under `mutex`.
    void say(std::string message) {
        // The generation grows with each message and is stored beside it, so a reader can ask
        // takeNews() for what is newer than it has seen. The last 8 are held; older ones are
        // dropped.
        ++keeping.generation;
        keeping.message = message;
        said.emplace_back(keeping.generation, std::move(message));
        if (said.size() > 8)
            said.pop_front();
    }

    enum class Outcome { Committed, Busy, Failed };

    // The writer thread's loop: collects a batch, writes it with the mutex released, then judges
    // the outcome with the mutex held again. A batch that did not commit stays in hand and is
    // tried again together with what has been queued since.
    void run() {
        std::vector<Command> batch; // kept, and tried again, until it is committed
        std::chrono::milliseconds delay{0};
        std::unique_lock lock(mutex);
        for (;;) {
            if (batch.empty()) {
                wake.wait(lock, [&] { return stopping || !queue.empty(); });
                // The wait ended with nothing queued, so it was stop() that ended it. Commands
                // queued before stop() still get an attempt, since the loop is left only with the
                // queue empty.
                if (queue.empty())
                    break;
                // What comes within the interval goes into the same transaction.
                wake.wait_until(lock, firstQueued + interval, [&] { return stopping || flushing; });
            } else {
                wake.wait_for(lock, delay, [&] { return stopping || flushing; });
            }
            if (batch.empty()) {
                batch.swap(queue);
            } else {
                // New commands go behind the ones in hand: a run's points must not be written
                // before the Begin that gives it a row.
                std::move(queue.begin(), queue.end(), std::back_inserter(batch));
                queue.clear();
            }
            // Taken while the queue is empty and the lock still held, so it counts exactly the
            // commands the batch ends with. Commands that arrive during the write raise
            // queuedCount further and are not claimed as attempted.
            const std::uint64_t upTo = queuedCount;
            const bool last = stopping;
            lock.unlock();
            std::string why;
            const Outcome outcome = writeBatch(batch, why);
            lock.lock();
            switch (outcome) {
            case Outcome::Committed:
                batch.clear();
                delay = {};
                if (!keeping.keeping) {
                    keeping.keeping = true;
                    say("Runs are being kept again in " + file.string() +
                        ": what was measured meanwhile is written.");
                }
                attemptedCount = upTo;
                break;
            case Outcome::Busy:
                // Another connection's lock, in a way SQLite's busy handler does not wait out.
                delay = std::chrono::milliseconds(10);
                break;
            case Outcome::Failed:
                if (keeping.keeping) {
                    keeping.keeping = false;
                    say("Runs are no longer being kept: " + file.string() + ": " + why +
                        ". The program goes on measuring and holds the runs until they can be "
                        "written.");
                }
                // Doubles from one failure to the next within 100 ms and 5 s: 0 gives 100, then
                // 200, 400, 800, 1600, 3200 and 5000. A commit sets it back to 0.
                delay = std::clamp(delay * 2, std::chrono::milliseconds(100),
                                   std::chrono::milliseconds(5000));
                // Closing with the failure still there: what could not be written is given up
                // (the failure was said).
                if (last)
                    batch.clear();
                // A failure counts as attempted, or flush() without a deadline would wait as long
                // as the disk stays full.
                attemptedCount = upTo;
                break;
            }
            attempted.notify_all();
        }
        forgetStatements();
    }

    // Writes the batch in one transaction, the store's file checked first.
    Outcome writeBatch(const std::vector<Command>& batch, std::string& why) {
        // On POSIX a removed file can still be written through an open connection, and the commits
        // would go into a file no path leads to. The check runs ahead of each transaction for that
        // reason.
        if (Identify(file) != identity) {
            why = beginAgain();
            if (!why.empty())
                return Outcome::Failed;
        }
        // A failed attempt leaves nothing written: the runs' ids and counts as they were.
        const auto idsBefore = runIds;
        const auto countsBefore = changeCounts;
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
            return Outcome::Committed;
        } catch (const SqliteError& error) {
            runIds = idsBefore;
            changeCounts = countsBefore;
            why = Why(error);
            return error.busy() ? Outcome::Busy : Outcome::Failed;
        } catch (const std::exception& error) {
            runIds = idsBefore;
            changeCounts = countsBefore;
            why = error.what();
            return Outcome::Failed;
        }
    }

    // The store's file is no longer the one opened (its folder was removed, or replaced): begins
    // the store again in its place, with the runs of this session read from the old file, which
    // is still open here, and says so. Returns why it cannot yet, empty when it is done.
    std::string beginAgain() {
        const std::filesystem::path folder = file.parent_path();
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error)
            return "its folder " + folder.string() + " is gone and cannot be made again (" +
                   error.message() + ")";
        if (Identify(file) == identity)
            return {}; // it was there all along (it could not be looked at for a moment)
        try {
            std::filesystem::path liveFile = file;
            liveFile += ".live";
            // A second lock object, as the old one is tied to the lock file that was there before.
            // Its gate is held while the new store is made, so that another Runvela opening a
            // store at that path waits until this one is done.
            auto newLive = std::make_shared<LiveLock>(liveFile);
            Gate gate(*newLive, std::nullopt);
            Database fresh(file, Database::Mode::ReadWriteCreate);
            Configure(fresh, std::nullopt);
            Prepare(fresh);
            // Names the session as the holder of its new slot; markInterrupted() in another
            // Runvela compares a run's session with this row before it calls the run interrupted.
            fresh.prepare("INSERT OR REPLACE INTO writers (slot, session) VALUES (?, ?)")
                .bind(1, newLive->slot())
                .bind(2, session)
                .run();
            forgetStatements();
            std::string lostWhy;
            int carried = 0;
            try {
                // The old file is still open through `writer`, though no path may lead to it, so
                // the copy must run on this connection with the new store attached to it.
                writer.prepare("ATTACH ? AS fresh").bind(1, file.string()).run();
                sql::Transaction transaction(writer);
                carried = CopyRuns(writer, "main", schema::version, "fresh",
                                   "SELECT id FROM main.runs WHERE session = '" + session + "'");
                // The runs being measured go on there, under their new ids.
                for (auto& [token, id] : runIds) {
                    // Writes an empty ending, the session and the new slot, so the copied row
                    // counts as running under the new lock. The UUID links the two stores, as the
                    // copy gets an id of its own.
                    writer
                        .prepare("UPDATE fresh.runs SET ending = NULL, session = ?, writer_slot = "
                                 "? WHERE uuid = (SELECT uuid FROM main.runs WHERE id = ?)")
                        .bind(1, session)
                        .bind(2, newLive->slot())
                        .bind(3, id)
                        .run();
                    Statement newId = writer.prepare("SELECT f.id FROM fresh.runs f JOIN main.runs "
                                                     "o ON o.uuid = f.uuid WHERE o.id = ?");
                    newId.bind(1, id);
                    id = newId.step() ? newId.integer(0) : 0;
                }
                transaction.commit();
            } catch (const SqliteError& failure) {
                // What the old file cannot give back is let go: with runIds empty, later commands
                // for those tokens find no id and are dropped, while runs begun from now on are
                // kept as usual.
                lostWhy = Why(failure);
                for (const auto& [token, id] : runIds)
                    lost.insert(token);
                runIds.clear();
                changeCounts.clear();
            }
            // Called raw so that a failure raises nothing: when the ATTACH itself failed, there is
            // nothing to detach.
            sqlite3_exec(writer.handle(), "DETACH fresh", nullptr, nullptr, nullptr);
            writer = std::move(fresh);
            identity = Identify(file);
            {
                std::lock_guard lock(liveMutex);
                live = newLive;
            }
            slot = newLive->slot();
            // Raised once the new file is complete and in place; it tells reader() to drop its
            // connection to the old one.
            ++fileGeneration;
            std::string message = "The folder of the run store, " + folder.string() +
                                  ", was removed while Runvela ran. A new store was begun there";
            if (lostWhy.empty())
                message += " with the " + RunCount(carried) +
                           " of this session; earlier runs went " + "with the folder.";
            else
                message += ", but the runs of this session could not be read back (" + lostWhy +
                           "): they are lost, and the runs being measured with them.";
            std::lock_guard lock(mutex);
            say(std::move(message));
            return {};
        } catch (const SqliteError& failure) {
            return "it could not be begun again after its folder was removed: " + Why(failure);
        } catch (const std::system_error& failure) {
            return "it could not be begun again after its folder was removed: " +
                   failure.code().message();
        }
    }

    // The store's id of a run, null when it is not (or no longer) open here.
    const std::int64_t* idOf(RunToken token) const {
        // The pointer leads into runIds and is good until the entry is erased. Null covers tokens
        // whose run has ended, was lost or was not begun here; the write() overloads that use it
        // then skip the command.
        const auto found = runIds.find(token);
        return found == runIds.end() ? nullptr : &found->second;
    }

    // The store's id of a run begun here, open or ended; none when it is not kept.
    std::optional<std::int64_t> keptIdOf(RunToken token) {
        if (const std::int64_t* id = idOf(token))
            return *id;
        // runIds forgets a run at its End, but its UUID is held for the session, and the row is
        // looked up by it. No row is found when the run was dropped as empty or the store was
        // begun again without it.
        const auto uuid = uuids.find(token);
        if (uuid == uuids.end())
            return std::nullopt;
        Statement find = writer.prepare("SELECT id FROM runs WHERE uuid = ?");
        find.bind(1, uuid->second);
        if (!find.step())
            return std::nullopt;
        return find.integer(0);
    }

    void insertPoints(std::int64_t id, const std::vector<StoredPoint>& points) {
        Statement& insert = cached(insertPoint, "INSERT INTO points (run_id, number, tick_time, "
                                                "cells) VALUES (?,?,?,?)");
        for (const StoredPoint& point : points) {
            insert.bind(1, id).bind(2, point.number).bind(3, point.tickTime);
            insert.bind(4, schema::JoinTexts(point.cells));
            insert.run();
        }
        // Gathered here and added to point_count at the end of the batch; write(End) reads it too,
        // to know of points not yet in that column.
        newPoints[id] += static_cast<std::int64_t>(points.size());
    }

    void write(const Begin& c) {
        const RunBeginning& b = c.beginning;
        const RunParameters& p = b.parameters;
        // Row labels are kept only when they are not simply 1, 2, 3...
        bool numbered = true;
        // Labels 1, 2, 3 are stored as null and made again by ReadRun() from the number of rows;
        // 1, 2, 4 stops the loop at the third and is stored as text. No labels at all count as
        // numbered.
        for (std::size_t i = 0; i < b.rowLabels.size() && numbered; ++i)
            numbered = b.rowLabels[i] == std::to_string(i + 1);
        Statement insert = writer.prepare(
            "INSERT INTO runs (uuid, started_utc_ms, started_local, start_ns, points_typed, "
            "distance_typed, mass_typed, speed_typed, points_requested, distance, mass, "
            "initial_speed, decimal_separator, adapters, program_version, label, header, "
            "table_rows, row_labels, session, writer_slot, kind, settings, points_rule, "
            "tick_origin_ns) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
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
            .bind(14, schema::JoinTexts(b.adapters))
            .bind(15, b.programVersion)
            .bind(16, b.label)
            .bind(17, schema::JoinTexts(b.header))
            .bind(18, b.tableRows)
            .bind(20, session)
            .bind(21, slot.load())
            .bind(22, b.kind)
            .bind(23, b.settings)
            .bind(24, PointsRuleText(b.points));
        if (b.tickOriginNs)
            insert.bind(25, *b.tickOriginNs);
        else
            insert.bindNull(25);
        if (numbered)
            insert.bindNull(19);
        else
            insert.bind(19, schema::JoinTexts(b.rowLabels));
        insert.run();
        runIds[c.token] = writer.lastInsertId();
        uuids[c.token] = b.uuid;
    }

    void write(const Points& c) {
        const std::int64_t* id = idOf(c.token);
        if (id == nullptr)
            return;
        insertPoints(*id, c.points);
    }

    void write(const Changes& c) {
        const std::int64_t* id = idOf(c.token);
        if (id == nullptr)
            return;
        // A reference, so ++number below carries on in the map: 3 changes now and 2 in a later
        // batch are numbered 1 to 5. The adapters of a run share the one count, which keeps their
        // changes in the order they were sent.
        std::int64_t& number = changeCounts[c.token];
        Statement& insert =
            cached(insertChange, "INSERT INTO changes (run_id, number, monotonic_ns, status, "
                                 "adapter, recovered_after_ns) VALUES (?,?,?,?,?,?)");
        for (const LineChange& change : c.changes) {
            insert.bind(1, *id)
                .bind(2, ++number)
                .bind(3, change.monotonicNs)
                .bind(4, static_cast<std::int64_t>(change.status))
                .bind(5, c.adapter);
            if (change.recoveredAfterNs)
                insert.bind(6, *change.recoveredAfterNs);
            else
                insert.bindNull(6);
            insert.run();
        }
    }

    void write(const TickOrigin& c) {
        const std::int64_t* id = idOf(c.token);
        if (id == nullptr)
            return;
        writer.prepare("UPDATE runs SET tick_origin_ns = ? WHERE id = ?")
            .bind(1, c.ns)
            .bind(2, *id)
            .run();
    }

    void write(const PointsChosen& c) {
        const std::optional<std::int64_t> id = keptIdOf(c.token);
        if (!id)
            return;
        writer.prepare("UPDATE runs SET points_rule = ?, point_count = 0 WHERE id = ?")
            .bind(1, PointsRuleText(c.selection))
            .bind(2, *id)
            .run();
        writer.prepare("DELETE FROM points WHERE run_id = ?").bind(1, *id).run();
        // Points of the old rule written earlier in this batch were counted here and have just
        // been deleted. With 5 stored, 2 more in this batch and 4 under the new rule, the column
        // goes to 0, this goes to 0 and then 4, and the final count is 4.
        newPoints[*id] = 0;
        insertPoints(*id, c.points);
    }

    void write(const Settings& c) {
        const std::int64_t* id = idOf(c.token);
        if (id == nullptr)
            return;
        writer.prepare("UPDATE runs SET settings = ? WHERE id = ?")
            .bind(1, c.text)
            .bind(2, *id)
            .run();
    }

    void write(const End& c) {
        const std::int64_t* found = idOf(c.token);
        if (found == nullptr)
            return;
        const std::int64_t id = *found;
        // Looks in both places a point may be counted: newPoints for this batch, the column for
        // earlier ones. A run begun, filled and ended within one batch still has a column of 0 and
        // would be deleted by the second test alone.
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

    // Waits until what was queued up to now has been attempted, at most until `deadline`.
    bool flush(std::optional<Clock::time_point> deadline) {
        std::unique_lock lock(mutex);
        const std::uint64_t target = queuedCount;
        // Ends the writer's wait for the interval, and the pause after a failed attempt too, so
        // the attempt starts now.
        flushing = true;
        wake.notify_one();
        const auto done = [&] { return attemptedCount >= target; };
        bool all = true;
        if (deadline)
            all = attempted.wait_until(lock, *deadline, done);
        else
            attempted.wait(lock, done);
        flushing = false;
        return all;
    }

    // Lets the thread finish: run() leaves its loop once nothing is queued and no batch is in
    // hand, so what was queued gets its attempt before join() returns. A second call finds nothing
    // to join.
    void stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        if (thread.joinable())
            thread.join();
    }

    // The runs begun by a Runvela that is gone, listed as interrupted; how many.
    int markInterrupted() {
        Database& db = reader;
        std::vector<std::int64_t> gone;
        {
            std::lock_guard lock(liveMutex);
            Statement open = db.prepare(
                "SELECT r.id, r.session, r.writer_slot, w.session FROM runs r LEFT JOIN writers w "
                "ON w.slot = r.writer_slot WHERE r.ending IS NULL");
            while (open.step()) {
                const std::string runSession = open.text(1);
                // A run without an ending is alive when it is this session's, or when its slot is
                // still assigned to its session and that slot's lock is held. Slots are used
                // again: if slot 2 passed from session A to session B, a run of A no longer
                // matches the row, although B holds the lock.
                const bool alive = runSession == session ||
                                   (!open.isNull(2) && runSession == open.text(3) &&
                                    live->heldElsewhere(static_cast<int>(open.integer(2))));
                if (!alive)
                    gone.push_back(open.integer(0));
            }
        }
        if (gone.empty())
            return 0;
        // Asks for the null ending again, as a run may have got its ending since the SELECT; that
        // one is then kept and not counted.
        db.prepare("UPDATE runs SET ending = ? WHERE ending IS NULL AND id IN (" + IdList(gone) +
                   ")")
            .bind(1, ending::interrupted)
            .run();
        return db.changes();
    }

    int purgeDeleted(std::int64_t beforeUtcMs) {
        reader.prepare("DELETE FROM runs WHERE deleted_utc_ms < ?").bind(1, beforeUtcMs).run();
        return reader.changes();
    }
};

RunStore::RunStore(std::filesystem::path file, Options options, std::shared_ptr<LiveLock> live)
    : file_(std::move(file)), options_(options), writer_(std::make_unique<Writer>()) {
    Writer& w = *writer_;
    w.file = file_;
    w.interval = options.batchInterval;
    w.slot = live->slot();
    w.live = std::move(live);
    const Clock::time_point deadline = Clock::now() + options.busyTimeout;
    // The first connection creates and migrates the store, so the writer's connection below finds
    // it ready and opens it without the right to create.
    Retrying(deadline, [&] {
        w.reader = Database(file_, Database::Mode::ReadWriteCreate);
        Configure(w.reader, options.busyTimeout);
        Prepare(w.reader);
    });
    w.session = NewUuid();
    Retrying(deadline, [&] {
        // Takes over the slot's row from whichever session held it before. It must come before
        // markInterrupted(): after it, open runs of the former session no longer match their slot
        // and are seen to be gone.
        w.reader.prepare("INSERT OR REPLACE INTO writers (slot, session) VALUES (?, ?)")
            .bind(1, w.slot.load())
            .bind(2, w.session)
            .run();
    });
    Retrying(deadline, [&] { return w.markInterrupted(); });
    Retrying(deadline, [&] { return w.purgeDeleted(UtcNowMs() - keepDeletedMs); });

    w.writer = Database(file_, Database::Mode::ReadWrite);
    Configure(w.writer, std::nullopt);
    w.identity = Identify(file_);
    // Started last: run() uses the connection, the session and the identity set above.
    w.thread = std::thread([&w] { w.run(); });
}

RunStore::~RunStore() {
    // Joins the thread while the Writer it works on still exists; the queue gets its last attempt
    // here, so closing can take as long as that write.
    writer_->stop();
}

// Returns a store, a message, or both: a null store with the reason runs are not kept, or a store
// with news of a damaged one moved aside. SQLite's, the system's and other standard exceptions
// from the opening become text here, so the caller can go on without a store.
RunStore::Opening RunStore::open(const std::filesystem::path& file, Options options) {
    const std::string notKept = "Runs are not being kept: ";
    if (file.empty())
        return {nullptr, notKept + "no folder for them is known (set RUNVELA_DATA_DIR, "
                                   "XDG_DATA_HOME or HOME)."};
    const std::filesystem::path folder = file.parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return {nullptr, notKept + "the folder " + folder.string() +
                             " cannot be made: " + error.message() + "."};
    std::filesystem::path liveFile = file;
    liveFile += ".live";
    std::shared_ptr<LiveLock> live;
    try {
        live = std::make_shared<LiveLock>(liveFile);
    } catch (const std::system_error& failure) {
#ifndef _WIN32
        if (::access(folder.c_str(), W_OK) != 0)
            return {nullptr, notKept + "the folder " + folder.string() + " cannot be written (" +
                                 std::error_code(errno, std::generic_category()).message() + ")."};
#endif
        return {nullptr, notKept + file.string() + ": its lock file " + liveFile.string() +
                             " cannot be opened (" + failure.code().message() + ")."};
    }
    const auto movedAside = [&](const Damage& damage) {
        return "The run store " + file.string() + " was damaged (" + damage.why +
               "). It was kept as " + damage.aside.string() + " and a new store was begun.";
    };
    try {
        // Held through the check, the move and the opening, so no second Runvela can open the
        // store between the verdict and the rename.
        Gate gate(*live, Clock::now() + options.busyTimeout);
        // Only a store no other Runvela has open is checked, and moved aside, here.
        std::optional<Damage> damage;
        if (!live->othersAlive())
            damage = MoveAsideIfDamaged(file, {});
        std::string why;
        try {
            return {std::unique_ptr<RunStore>(new RunStore(file, options, live)),
                    damage ? movedAside(*damage) : std::string()};
        } catch (const SqliteError& failure) {
            if (!Damaged(failure))
                throw;
            why = Why(failure);
        } catch (const StoreError& failure) {
            if (!failure.damaged())
                throw;
            why = failure.what();
        }
        // SQLite found it damaged while reading it.
        damage = live->othersAlive() ? std::nullopt : MoveAsideIfDamaged(file, why);
        if (!damage)
            return {nullptr, notKept + file.string() + ": it is damaged (" + why +
                                 "), but another program has it open, so it was left as it is."};
        return {std::unique_ptr<RunStore>(new RunStore(file, options, live)), movedAside(*damage)};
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

sql::Database& RunStore::reader() {
    Writer& w = *writer_;
    // Opens the store again when the writer has begun a new one since the last call; the old
    // connection would go on reading the removed file. Since this may replace the connection, take
    // it anew for each use and do not hold it across calls.
    const std::uint64_t generation = w.fileGeneration.load();
    if (generation != w.readerGeneration) {
        Database db(file_, Database::Mode::ReadWrite);
        Configure(db, options_.busyTimeout);
        w.reader = std::move(db);
        w.readerGeneration = generation;
    }
    return w.reader;
}

RunStore::RunToken RunStore::begin(RunBeginning beginning) {
    if (beginning.uuid.empty())
        beginning.uuid = NewUuid();
    // The token is handed out before the row exists and lets the caller queue points and changes
    // right away. nextToken is not under the mutex, so begin() belongs to one thread.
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

void RunStore::setTickOrigin(RunToken run, std::int64_t tickOriginNs) {
    writer_->enqueue(Writer::TickOrigin{run, tickOriginNs});
}

void RunStore::choosePoints(RunToken run, PointSelection selection,
                            std::vector<StoredPoint> points) {
    writer_->enqueue(Writer::PointsChosen{run, selection, std::move(points)});
}

void RunStore::end(RunToken run, std::string how, bool keepEmpty) {
    writer_->enqueue(Writer::End{run, std::move(how), keepEmpty});
}

Keeping RunStore::keeping() const {
    std::lock_guard lock(writer_->mutex);
    return writer_->keeping;
}

std::string RunStore::takeNews(std::uint64_t& seen) const {
    std::lock_guard lock(writer_->mutex);
    std::string news;
    // With `seen` at 3 and messages 4 and 5 held, both are returned with a line break between them
    // and `seen` becomes 5. A `seen` far behind gets just the messages still held.
    for (const auto& [generation, message] : writer_->said)
        if (generation > seen)
            news += (news.empty() ? "" : "\n") + message;
    seen = writer_->keeping.generation;
    return news;
}

std::string RunStore::takeFailure() {
    // Copies the mark in and out under separate locks, because takeNews() locks the same mutex,
    // which one thread cannot lock twice.
    std::uint64_t seen = 0;
    {
        std::lock_guard lock(writer_->mutex);
        seen = writer_->seenByTakeFailure;
    }
    std::string news = takeNews(seen);
    std::lock_guard lock(writer_->mutex);
    writer_->seenByTakeFailure = seen;
    return news;
}

void RunStore::flush() {
    writer_->flush(std::nullopt);
}

bool RunStore::flush(std::chrono::milliseconds atMost) {
    return writer_->flush(Clock::now() + atMost);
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

// The order is a contract: ReadSummary() reads columns 0 to 9 by position, ReadRun() carries on at
// 10, and inspectFile() writes out the same order itself. Change them together.
constexpr const char* summaryColumns =
    "id, uuid, label, started_utc_ms, started_local, point_count, points_requested, ending, "
    "deleted_utc_ms, kind";

RunSummary ReadSummary(const Statement& row) {
    RunSummary summary;
    summary.id = row.integer(0);
    summary.uuid = row.text(1);
    summary.label = row.text(2);
    summary.startedUtcMs = row.integer(3);
    summary.startedLocal = schema::ParseLocalTime(row.text(4));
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
        return static_cast<int>(reader().queryInt(
            shelf == Shelf::Kept ? "SELECT count(*) FROM runs WHERE deleted_utc_ms IS NULL"
                                 : "SELECT count(*) FROM runs WHERE deleted_utc_ms IS NOT NULL"));
    });
}

// The id breaks ties between runs of the same millisecond, so the order is the same for each page:
// offset 50 with limit 25 gives the 51st to the 75th run. Deleted runs are sorted by when they
// were deleted.
std::vector<RunSummary> RunStore::list(int offset, int limit, Shelf shelf) {
    return Guarded(file_, [&] {
        Statement query = reader().prepare(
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

namespace {

// The whole run `id` of `db`, read at one commit; none when there is none.
std::optional<StoredRun> ReadRun(Database& db, std::int64_t id) {
    // One snapshot: a run being written is read as it was at one commit.
    db.exec("BEGIN");
    // Ends the read on each way out, including the early return and an exception. Declared before
    // the statements, it is destroyed after them, so they are finished when COMMIT runs; the raw
    // call throws nothing from a destructor.
    struct EndRead {
        Database& db;
        ~EndRead() { sqlite3_exec(db.handle(), "COMMIT", nullptr, nullptr, nullptr); }
    } endRead{db};
    Statement row = db.prepare(
        std::string("SELECT ") + summaryColumns +
        ", start_ns, points_typed, distance_typed, mass_typed, speed_typed, distance, mass, "
        "initial_speed, decimal_separator, adapters, program_version, header, table_rows, "
        "row_labels, settings, points_rule, tick_origin_ns FROM runs WHERE id = ?");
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
    b.adapters = schema::SplitTexts(row.textView(19));
    b.programVersion = row.text(20);
    b.header = schema::SplitTexts(row.textView(21));
    b.tableRows = static_cast<int>(row.integer(22));
    // Null stands for plain numbering, see write(Begin). Row 0 is the header, so 11 rows give the
    // labels 1 to 10.
    if (row.isNull(23)) {
        for (int label = 1; label < b.tableRows; ++label)
            b.rowLabels.push_back(std::to_string(label));
    } else {
        b.rowLabels = schema::SplitTexts(row.textView(23));
    }
    b.kind = run.summary.kind;
    if (!row.isNull(24))
        b.settings = row.text(24);
    b.points = ReadPointsRule(row.textView(25));
    if (!row.isNull(26))
        b.tickOriginNs = row.integer(26);

    Statement points =
        db.prepare("SELECT number, tick_time, cells FROM points WHERE run_id = ? ORDER BY number");
    points.bind(1, id);
    // The stored count is a hint for the allocation, clamped because a negative or huge value in a
    // file would ask for absurd memory. The points come from the rows, however many there are.
    run.points.reserve(static_cast<std::size_t>(std::clamp(run.summary.points, 0, maximumPoints)));
    while (points.step())
        run.points.push_back({static_cast<int>(points.integer(0)), points.real(1),
                              schema::SplitTexts(points.textView(2))});
    Statement changes = db.prepare("SELECT monotonic_ns, status, adapter, recovered_after_ns "
                                   "FROM changes WHERE run_id = ? "
                                   "ORDER BY number");
    changes.bind(1, id);
    while (changes.step()) {
        LineChange& change = run.changes.emplace_back(
            LineChange{changes.integer(0), static_cast<std::uint32_t>(changes.integer(1))});
        if (!changes.isNull(3))
            change.recoveredAfterNs = changes.integer(3);
        // Filled in step with run.changes: entry i names the adapter of change i.
        run.changeAdapters.push_back(static_cast<int>(changes.integer(2)));
    }
    return run;
}

} // namespace

std::optional<StoredRun> RunStore::load(std::int64_t id) {
    return Guarded(file_, [&] { return ReadRun(reader(), id); });
}

StoreReader::StoreReader(const std::filesystem::path& file)
    : file_(file), db_(std::make_unique<Database>()) {
    Guarded(file_, [&] {
        *db_ = Database(file_, Database::Mode::ReadOnly);
        Configure(*db_, std::chrono::milliseconds(30000));
    });
}

StoreReader::~StoreReader() = default;

std::vector<RunSummary> StoreReader::all() {
    return Guarded(file_, [&] {
        Statement query =
            db_->prepare(std::string("SELECT ") + summaryColumns + " FROM runs ORDER BY id");
        std::vector<RunSummary> runs;
        while (query.step())
            runs.push_back(ReadSummary(query));
        return runs;
    });
}

std::optional<StoredRun> StoreReader::load(std::int64_t id) {
    return Guarded(file_, [&] { return ReadRun(*db_, id); });
}

void RunStore::rename(std::int64_t id, const std::string& label) {
    Guarded(file_, [&] {
        reader().prepare("UPDATE runs SET label = ? WHERE id = ?").bind(1, label).bind(2, id).run();
    });
}

void RunStore::remove(const std::vector<std::int64_t>& ids) {
    Guarded(file_, [&] {
        reader()
            .prepare("UPDATE runs SET deleted_utc_ms = ? WHERE id IN (" + IdList(ids) + ")")
            .bind(1, UtcNowMs())
            .run();
    });
}

void RunStore::restore(const std::vector<std::int64_t>& ids) {
    Guarded(file_, [&] {
        reader().exec("UPDATE runs SET deleted_utc_ms = NULL WHERE id IN (" + IdList(ids) + ")");
    });
}

int RunStore::purgeDeleted(std::int64_t beforeUtcMs) {
    return Guarded(file_, [&] {
        // Called for its effect: it renews the connection if the store was begun again, and the
        // Writer's method then uses that connection directly.
        reader();
        return writer_->purgeDeleted(beforeUtcMs);
    });
}

int RunStore::markInterrupted() {
    return Guarded(file_, [&] {
        reader();
        return writer_->markInterrupted();
    });
}

namespace {

// Turns a progress callback into the check SQLite makes while it works, with the last fraction
// told; between the fractions the callback is asked at most every 20 ms.
struct Watch {
    const Progress& progress;
    double done = 0.0;
    Clock::time_point asked{};
    bool cancelled = false;

    bool tell(double fraction) {
        done = fraction;
        asked = Clock::now();
        cancelled = progress && !progress(fraction);
        return !cancelled;
    }
    // The returned function holds `this`, so the Watch must outlive the connection or file check
    // it is given to. After a cancel it answers false without asking again.
    std::function<bool()> goOn() {
        return [this] {
            if (!cancelled && progress && Clock::now() - asked >= std::chrono::milliseconds(20))
                tell(done);
            return !cancelled;
        };
    }
};

bool Interrupted(const SqliteError& error) {
    return error.code() == SQLITE_INTERRUPT;
}

} // namespace

void RunStore::exportRuns(const std::vector<std::int64_t>& ids,
                          const std::filesystem::path& target) {
    exportRuns(ids, target, {});
}

void RunStore::exportRuns(const std::vector<std::int64_t>& ids, const std::filesystem::path& target,
                          const Progress& progress) {
    // Writes beside the target and renames at the end, so a file already at the target stays whole
    // until the new one is complete. The first removal clears a part left by an export that did
    // not finish.
    std::filesystem::path part = target;
    part += ".part";
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    Watch watch{progress};
    const auto failed = [&](const std::string& why) {
        std::filesystem::remove(part, ignored);
        return StoreError(target.string() + ": the runs could not be written: " + why + ".");
    };
    try {
        {
            // The block closes this connection before the rename, which needs the file finished
            // and, on Windows, not open.
            Database out(part, Database::Mode::ReadWriteCreate);
            Configure(out, std::nullopt);
            out.whileRunning(watch.goOn());
            schema::Migrate(out);
            // The store read-only, at one moment: its writers go on meanwhile.
            out.prepare("ATTACH ? AS store").bind(1, ReadOnlyUri(file_)).run();
            sql::Transaction transaction(out, sql::Transaction::Kind::Deferred);
            CopyInChunks(
                out, "store", schema::version, "main",
                Ids(out, "SELECT id FROM store.runs WHERE id IN (" + IdList(ids) + ") ORDER BY id"),
                [&](double done) { return watch.tell(done); }, 0.0);
            transaction.commit();
            out.exec("DETACH store");
        }
        std::filesystem::rename(part, target);
    } catch (const SqliteError& error) {
        if (Interrupted(error)) {
            std::filesystem::remove(part, ignored);
            throw Cancelled(target.string() + ": the export was cancelled; nothing was written.");
        }
        throw failed(Why(error));
    } catch (const std::filesystem::filesystem_error& error) {
        throw failed(error.code().message());
    }
}

ImportResult RunStore::importRuns(const std::filesystem::path& source) {
    return importRuns(source, {});
}

namespace {

// What a source's runs offer to import: those not deleted there.
std::string Offered(int version, const std::string& schemaName) {
    return version >= 2 ? "SELECT id FROM " + schemaName + ".runs WHERE deleted_utc_ms IS NULL"
                        : "SELECT id FROM " + schemaName + ".runs";
}

// Checks `source` as untrusted, attaches the checked copy as "source" to a connection of its own
// to the store, and runs `work` with it.
template <class Work>
auto WithUntrustedFile(const std::filesystem::path& store,
                       std::optional<std::chrono::milliseconds> patience,
                       const std::filesystem::path& source, const Progress& progress, Work work) {
    Watch watch{progress};
    const auto refused = [&](const std::string& why) {
        return StoreError(source.string() + ": nothing was imported: " + why + ".");
    };
    try {
        if (!watch.tell(0.0))
            throw SqliteError(SQLITE_INTERRUPT, 0, "cancelled");
        const UntrustedFile file(source, watch.goOn());
        if (!watch.tell(0.5))
            throw SqliteError(SQLITE_INTERRUPT, 0, "cancelled");
        // A connection of its own, so the limits set by harden() and the attached source do not
        // reach the one the window reads with.
        Database db(store, Database::Mode::ReadWrite);
        Configure(db, patience);
        db.harden(UntrustedFile::limits);
        db.whileRunning(watch.goOn());
        db.prepare("ATTACH ? AS source").bind(1, file.uri()).run();
        // The check takes the first half of the progress and the work the second: a work fraction
        // of 0.5 is told as 0.75.
        return work(db, file.version(), [&](double done) { return watch.tell(0.5 + done / 2); });
    } catch (const UntrustedFile::Refused& refusal) {
        throw refused(refusal.what());
    } catch (const SqliteError& failure) {
        if (Interrupted(failure))
            throw Cancelled(source.string() + ": the import was cancelled; nothing was imported.");
        throw refused(Why(failure));
    }
}

} // namespace

ImportResult RunStore::importRuns(const std::filesystem::path& source, const Progress& progress) {
    // Waits for the store's other writers as long as it takes (or until cancelled).
    return WithUntrustedFile(
        file_, std::nullopt, source, progress,
        [&](Database& db, int version, const std::function<bool(double)>& told) {
            sql::Transaction transaction(db);
            const std::string offered = Offered(version, "source");
            ImportResult result;
            const int count =
                static_cast<int>(db.queryInt("SELECT count(*) FROM (" + offered + ")"));
            // A run deleted here and imported again comes back from "Recently deleted".
            db.exec("UPDATE main.runs SET deleted_utc_ms = NULL WHERE deleted_utc_ms IS NOT NULL "
                    "AND uuid IN (SELECT uuid FROM source.runs WHERE id IN (" +
                    offered + "))");
            const int restored = db.changes();
            // Runs brought back count as imported. With 5 offered, of which 1 is deleted here, 2
            // are kept and 2 unknown, 1 is restored and 2 are copied: 3 imported, 2 kept already.
            result.imported = CopyInChunks(db, "source", version, "main",
                                           Ids(db, offered + " ORDER BY id"), told, 0.0) +
                              restored;
            result.alreadyKept = count - result.imported;
            transaction.commit();
            return result;
        });
}

// Shows what importRuns() would find without changing the store: the statement just reads. Runs
// that are here but deleted do not count as kept, which agrees with importRuns() counting them as
// imported. The order by start is what ImportQuestion() takes its first and last date from.
FileContents RunStore::inspectFile(const std::filesystem::path& source, const Progress& progress) {
    return WithUntrustedFile(
        file_, options_.busyTimeout, source, progress,
        [&](Database& db, int version, const std::function<bool(double)>&) {
            sql::Transaction transaction(db, sql::Transaction::Kind::Deferred);
            FileContents contents;
            // Follows ReadSummary()'s order for columns 0 to 9 and adds the kept flag as 10. A
            // source below version 2 has its points counted from their rows, and one below version
            // 3 gets the kind 'table', so neither is asked for a column that came with a later
            // version.
            Statement runs = db.prepare(
                std::string("SELECT id, uuid, label, started_utc_ms, started_local, ") +
                (version >= 2 ? "point_count"
                              : "(SELECT count(*) FROM source.points p WHERE p.run_id = s.id)") +
                ", points_requested, ending, NULL, " + (version >= 3 ? "kind" : "'table'") +
                ", uuid IN (SELECT uuid FROM main.runs WHERE deleted_utc_ms IS NULL) FROM "
                "source.runs s WHERE id IN (" +
                Offered(version, "source") + ") ORDER BY started_utc_ms, id");
            while (runs.step()) {
                contents.runs.push_back(ReadSummary(runs));
                contents.alreadyKept += runs.integer(10) != 0 ? 1 : 0;
            }
            transaction.commit();
            return contents;
        });
}

} // namespace runvela
