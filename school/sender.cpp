// SPDX-License-Identifier: GPL-3.0-or-later
#include "sender.h"

#include "earlier_runs.h"
#include "pg.h"
#include "quantity_text.h"
#include "run_store.h"
#include "schema.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace runvela::school {

namespace {

// The bench's name when none is set; if the system gives no name either, it is "bench".
std::string HostName() {
    std::array<char, 256> name{};
#ifdef _WIN32
    DWORD size = static_cast<DWORD>(name.size());
    if (GetComputerNameA(name.data(), &size) == 0)
        return "bench";
#else
    // One byte less than the array holds, so the last one stays zero and ends the text even if the
    // name is cut.
    if (::gethostname(name.data(), name.size() - 1) != 0)
        return "bench";
#endif
    return name.data();
}

// A double as PostgreSQL reads it back to the same value.
std::string Real(double value) {
    // to_chars writes the shortest text that reads back to the same double, with a point whatever
    // the locale. That takes at most 24 characters, so 32 are enough.
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    return std::string(text.data(), end);
}

std::string Array(const std::vector<std::string>& texts) {
    return pg::ArrayLiteral({texts.begin(), texts.end()});
}

// text turns one value into an element, or into NULL by returning nothing. A NULL keeps its place,
// so arrays built from the same list still match index by index.
template <class T, class Text> std::string ArrayOf(const std::vector<T>& values, Text text) {
    std::vector<std::optional<std::string>> texts;
    texts.reserve(values.size());
    for (const T& value : values)
        texts.push_back(text(value));
    return pg::ArrayLiteral(texts);
}

// What the server holds of a run that can still change on its bench.
struct Held {
    std::string label;
    bool deleted = false;
    std::string ending;
    int points = 0;

    // Equality decides whether a run is sent again. A field added to Held must also be filled in
    // HeldOf() and ServerRuns() and written by Update(); otherwise the two sides could differ at
    // every new connection.
    bool operator==(const Held&) const = default;
};

// Says whether the run is deleted, not when, so a changed time of deletion alone sends nothing.
Held HeldOf(const RunSummary& run) {
    return {run.label, run.deletedUtcMs.has_value(), run.ending, run.points};
}

std::map<std::string, Held> ServerRuns(pg::Connection& db) {
    // Row-level security shows a bench its own runs only.
    const pg::Result rows =
        db.query("SELECT uuid, label, deleted, ending, point_count FROM runvela.runs WHERE owner = "
                 "current_user");
    std::map<std::string, Held> runs;
    for (int row = 0; row < rows.rows(); ++row)
        runs[rows.text(row, 0)] = {rows.text(row, 1), rows.boolean(row, 2), rows.text(row, 3),
                                   static_cast<int>(rows.integer(row, 4))};
    return runs;
}

// Writes all four fields whichever of them changed, so repeating it with the same values does no
// harm.
void Update(pg::Connection& db, const std::string& uuid, const Held& held) {
    db.query("UPDATE runvela.runs SET label = $2, deleted = $3, ending = $4, point_count = $5 "
             "WHERE uuid = $1",
             {uuid, held.label, held.deleted ? "true" : "false", held.ending,
              std::to_string(held.points)});
}

// Sends the whole run in one transaction; one the server holds already is only brought up to
// date.
void Send(pg::Connection& db, const StoredRun& run, const std::string& bench) {
    const RunBeginning& b = run.beginning;
    const RunParameters& p = b.parameters;
    const Held held = HeldOf(run.summary);
    db.exec("BEGIN");
    try {
        // RETURNING gives a row only if the INSERT added one. With a uuid already on the server,
        // DO NOTHING leaves the old row alone and no row comes back. The values must stand in the
        // order of the columns named, from $1 to $27.
        const pg::Result added = db.query(
            "INSERT INTO runvela.runs (uuid, bench, kind, started_utc_ms, started_local, label, "
            "ending, deleted, points_typed, distance_typed, mass_typed, speed_typed, "
            "points_requested, distance, mass, initial_speed, decimal_separator, adapters, "
            "program_version, points_rule, start_ns, tick_origin_ns, settings, header, table_rows, "
            "row_labels, point_count) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, "
            "$13, $14, $15, $16, $17, $18, $19, $20, $21, $22, $23, $24, $25, $26, $27) "
            "ON CONFLICT (uuid) DO NOTHING RETURNING uuid",
            {b.uuid,
             bench,
             b.kind,
             std::to_string(b.startedUtcMs),
             ToText(b.startedLocal),
             held.label,
             held.ending,
             held.deleted ? "true" : "false",
             p.pointsTyped,
             p.distanceTyped,
             p.massTyped,
             p.speedTyped,
             std::to_string(p.points),
             Real(p.distance),
             Real(p.mass),
             Real(p.initialSpeed),
             std::string(1, p.decimalSeparator),
             Array(b.adapters),
             b.programVersion,
             b.points == PointSelection::LeadingEdges ? schema::pointsRule::leadingEdges
                                                      : schema::pointsRule::everyEdge,
             std::to_string(b.startNs),
             b.tickOriginNs ? pg::Param(std::to_string(*b.tickOriginNs)) : std::nullopt,
             b.settings.empty() ? std::nullopt : pg::Param(b.settings),
             Array(b.header),
             std::to_string(b.tableRows),
             Array(b.rowLabels),
             std::to_string(held.points)});
        if (added.rows() == 0) {
            Update(db, b.uuid, held);
        } else {
            // Changes are numbered from 1 in the order recorded; ClassView::load() sorts by this
            // number to restore that order.
            std::vector<int> numbers(run.changes.size());
            for (std::size_t i = 0; i < numbers.size(); ++i)
                numbers[i] = static_cast<int>(i) + 1;
            const auto number = [](int n) { return std::optional(std::to_string(n)); };
            // One statement inserts all changes: unnest walks the five arrays in step and gives
            // one row per index, with the run's uuid in front. Three changes make arrays of three
            // and three rows. A shorter array would be filled up with NULL, so changeAdapters
            // needs an entry per change.
            db.query(
                "INSERT INTO runvela.changes (run, number, monotonic_ns, status, adapter, "
                "recovered_after_ns) SELECT $1, * FROM unnest($2::integer[], $3::bigint[], "
                "$4::bigint[], $5::integer[], $6::bigint[])",
                {b.uuid, ArrayOf(numbers, number),
                 ArrayOf(run.changes,
                         [](const LineChange& c) {
                             return std::optional(std::to_string(c.monotonicNs));
                         }),
                 ArrayOf(
                     run.changes,
                     [](const LineChange& c) { return std::optional(std::to_string(c.status)); }),
                 ArrayOf(run.changeAdapters, number), ArrayOf(run.changes, [](const LineChange& c) {
                     return c.recoveredAfterNs ? std::optional(std::to_string(*c.recoveredAfterNs))
                                               : std::nullopt;
                 })});
            // Runs kept before the record carry their table's texts.
            for (const StoredPoint& point : run.points)
                if (!point.cells.empty())
                    db.query("INSERT INTO runvela.points (run, number, tick_time, cells) VALUES "
                             "($1, $2, $3, $4)",
                             {b.uuid, std::to_string(point.number), Real(point.tickTime),
                              Array(point.cells)});
        }
        db.exec("COMMIT");
    } catch (const pg::PgError&) {
        // Without the ROLLBACK the connection would stay in the failed transaction and refuse the
        // statements for the next run. If the ROLLBACK fails too, that error is dropped, and the
        // throw below passes on the first one, which tells the cause.
        try {
            db.exec("ROLLBACK");
        } catch (const pg::PgError&) {
        }
        throw;
    }
}

} // namespace

std::optional<Settings> SettingsFromEnvironment() {
    const char* connection = std::getenv("RUNVELA_SCHOOL");
    // Unset and empty both mean that there is no school server, and the caller gets no settings.
    if (connection == nullptr || *connection == '\0')
        return std::nullopt;
    const char* bench = std::getenv("RUNVELA_BENCH");
    return Settings{connection, bench != nullptr && *bench != '\0' ? bench : HostName()};
}

// Owned jointly by the Sender and its thread, so it lives until the later of the two is done with
// it.
struct Sender::Shared {
    Shared(std::filesystem::path file, Settings with, std::chrono::milliseconds every)
        : store(std::move(file)), settings(std::move(with)), pause(every) {}

    void run();

    // These three never change after construction, so the thread reads them without the mutex.
    const std::filesystem::path store;
    const Settings settings;
    const std::chrono::milliseconds pause;
    // Guards the members below it; changed announces their changes in both directions, to the
    // thread and to those waiting for it.
    std::mutex mutex;
    std::condition_variable changed;
    SenderState state;
    // Kept as a flag because a notification reaches only a thread already waiting: a wake() during
    // a look stays noted and starts the next look at once.
    bool woken = false;
    bool stopping = false;
    bool finished = false;
    std::uint64_t rounds = 0; // looks finished with nothing left to send
};

Sender::Sender(std::filesystem::path store, Settings settings, std::chrono::milliseconds pause)
    : shared_(std::make_shared<Shared>(std::move(store), std::move(settings), pause)) {
    // Needs no lock, as the thread does not exist yet.
    shared_->state.message = "connecting to the school's server";
    // The lambda holds its own shared_ptr, so the detached thread may outlive the Sender without
    // touching freed memory.
    std::thread([shared = shared_] { shared->run(); }).detach();
}

Sender::~Sender() {
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    shared_->changed.notify_all();
    // A look under way ends within its statement; one waiting for an unreachable server (up to
    // its connect_timeout) is not waited for: it ends by itself and frees what it shares.
    shared_->changed.wait_for(lock, std::chrono::seconds(2), [this] { return shared_->finished; });
}

// Returns a copy made under the lock, so message and count belong together.
SenderState Sender::state() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->state;
}

void Sender::wake() {
    std::lock_guard lock(shared_->mutex);
    shared_->woken = true;
    shared_->changed.notify_all();
}

// With rounds at 5 during a look, that look ends as 6 and the next, which surely began after this
// call, as 7; so it waits for 7. Looks that fail to finish are not counted. Returns false when the
// time runs out first.
bool Sender::waitUntilSent(std::chrono::milliseconds atMost) {
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    // A look that began after this call (the one under way may have read the store before it)
    // and ended with nothing left to send.
    const std::uint64_t after = s.rounds + 2;
    s.woken = true;
    s.changed.notify_all();
    return s.changed.wait_for(lock, atMost, [&] {
        if (s.rounds < after)
            s.woken = true;
        // Refused runs count as waiting, so a single one keeps this false until the time is up.
        return s.rounds >= after && s.state.connected && s.state.waiting == 0;
    });
}

// The thread's loop: open what is not open, find the runs that differ from the server's, send
// them, publish the state and wait. The connection, the reader and the maps are local to this
// thread and need no lock; the mutex is taken just for the shared fields, never while a statement
// runs.
void Sender::Shared::run() {
    std::unique_ptr<pg::Connection> db;
    std::unique_ptr<StoreReader> reader;
    // Outlives a lost connection, so the runs still to be sent can be counted while the server is
    // away.
    std::map<std::string, Held> server; // what the server holds, as far as this bench knows
    std::set<std::string> refused;      // runs the server would not take, not tried again
    std::string refusal;
    bool sending = false; // the role may send runs (a bench's, not the teacher's)
    int attempt = 0;
    for (;;) {
        bool done = false; // a look that found nothing left to send
        SenderState now;
        try {
            // The store may not exist before the first run is kept; until then each look tries
            // again.
            if (!reader && std::filesystem::exists(store))
                reader = std::make_unique<StoreReader>(store);
            if (!db) {
                db = std::make_unique<pg::Connection>(settings.connection);
                // Asked once per connection, so a role changed on the server takes effect at the
                // next one.
                sending = db->query("SELECT pg_has_role('runvela_bench', 'MEMBER')").boolean(0, 0);
                if (sending)
                    server = ServerRuns(*db);
                // A new connection gives refused runs another try, as the reason may be gone by
                // then.
                refused.clear();
                refusal.clear();
            }
            // The teacher's PC reads the class; its own runs stay on it.
            std::vector<RunSummary> runs =
                reader && sending ? reader->all() : std::vector<RunSummary>{};
            // Leaves the runs that need sending. A running one is still changing, a refused one
            // would fail again, and one equal to what the server holds is done. A run renamed on
            // the bench differs in its label and therefore stays.
            std::erase_if(runs, [&](const RunSummary& run) {
                const auto held = server.find(run.uuid);
                return run.ending == ending::running || refused.count(run.uuid) != 0 ||
                       (held != server.end() && held->second == HeldOf(run));
            });
            const std::string connected =
                sending ? "sending to " + db->where() + " as " + db->user()
                        : "connected to " + db->where() + " as " + db->user() +
                              ", which is no bench's role: this PC's runs are not sent";
            // Shows the count before the first run goes out: 3 to send and 1 refused earlier show
            // 4. With nothing to send, the state is set once, at the end of the look.
            if (!runs.empty()) {
                std::lock_guard lock(mutex);
                state = {true, static_cast<int>(runs.size() + refused.size()), connected};
            }
            for (const RunSummary& run : runs) {
                try {
                    // For a run the server holds, the fields that can still change are enough; its
                    // changes and points are not sent again.
                    if (server.count(run.uuid) != 0) {
                        Update(*db, run.uuid, HeldOf(run));
                    } else if (const std::optional<StoredRun> whole = reader->load(run.id)) {
                        Send(*db, *whole, settings.bench);
                    }
                    // Noted only after the server took the run, so one that failed is not mistaken
                    // for sent.
                    server[run.uuid] = HeldOf(run);
                } catch (const pg::PgError& error) {
                    // A lost connection ends the look, since the remaining runs would fail as
                    // well. Any other error concerns this run alone, which is set aside so that
                    // the rest still go out.
                    if (error.lost())
                        throw;
                    refused.insert(run.uuid);
                    refusal = error.what();
                }
                std::lock_guard lock(mutex);
                // Counts down for refused runs too; the final state below puts them back into the
                // count.
                state.waiting = std::max(0, state.waiting - 1);
                // A stop is noticed between two runs, so the one being sent is completed first.
                if (stopping)
                    break;
            }
            now = {true, static_cast<int>(refused.size()),
                   refused.empty() ? connected
                                   : "the school's server refused " +
                                         Counted(refused.size(), "run", "runs") + ": " + refusal};
            done = true;
            // The next failure starts again from the shortest wait.
            attempt = 0;
        } catch (const pg::PgError& error) {
            // Reached by a lost connection and by a statement refused outside the loop over the
            // runs. Dropping the connection makes the next look connect afresh and read the
            // server's runs again.
            db.reset();
            now = {false, 0, std::string("not connected to the school's server: ") + error.what()};
        } catch (const StoreError& error) {
            // The store is opened again at the next look. The connection is kept, and with one the
            // state stays connected, so the wait is the normal pause.
            reader.reset();
            now = {db != nullptr, 0,
                   std::string("the local store cannot be read: ") + error.what()};
        }
        if (!now.connected) {
            // The runs waiting are those not known to be there.
            int waiting = 0;
            // This may run after a failure of any kind, so the reader can be missing or fail now;
            // the count then stays 0.
            try {
                if (reader)
                    for (const RunSummary& run : reader->all())
                        if (run.ending != ending::running) {
                            const auto held = server.find(run.uuid);
                            waiting += held == server.end() || !(held->second == HeldOf(run));
                        }
            } catch (const StoreError&) {
            }
            now.waiting = waiting;
        }
        // Held from here until the wait below releases it, so others see the new state and the new
        // number of rounds together, and no wake() can slip in between the check and the wait.
        std::unique_lock lock(mutex);
        state = now;
        if (done)
            ++rounds;
        changed.notify_all();
        // Connecting again waits longer after each failure, up to 30 times the pause.
        const auto wait = now.connected ? pause : pause * std::min(1 << std::min(attempt++, 5), 30);
        // Without a connection the pause is multiplied by 1, 2, 4, 8, 16 and then 30: the shift
        // stops at 5, which gives 32 and is cut to 30. A wake or a stop ends the wait early.
        changed.wait_for(lock, wait, [&] { return stopping || woken; });
        // Cleared before the next look begins, so a wake that arrives during that look is kept for
        // the one after.
        woken = false;
        if (stopping) {
            // Set under the lock, so the destructor waiting for it sees it and need not use up its
            // two seconds.
            finished = true;
            changed.notify_all();
            return;
        }
    }
}

} // namespace runvela::school
