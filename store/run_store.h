// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The run store: every run, as it is measured, in one SQLite file per user (WAL journal).
//
// Threads:
// - begin(), appendPoints(), appendChanges(), setSettings() and end() may be called from any one
//   thread (the tick's) and never wait on the disk: a writer thread commits what they queue at
//   least every `Options::batchInterval`.
// - keeping(), takeNews(), takeFailure() and flush() may be called from any thread.
// - exportRuns(), importRuns() and inspectFile() may be called from any thread, each call on a
//   connection of its own, beside the window's calls and beside each other (so a window can run
//   them on a worker thread with a progress bar); the store must outlive them.
// - Every other member reads or edits the store at once and must be called from one thread (the
//   window's).
// Two processes may write one store at once; each waits its turn for the other's commits.
//
// Errors: open() never throws; it says why a store cannot be used. Reading and editing throw
// StoreError with a message for the user. The writer never gives up and never drops what was
// queued: it waits for another program's lock as long as it is held, and a write that fails
// (disk full, the file gone read-only, an I/O error, the folder removed) is tried again, the
// runs held in memory meanwhile. Each such change (keeping stopped and why, keeping again) is
// news, said once to each window that asks with its own takeNews() cursor. Closing the store
// writes what is queued, waiting for another program's lock as long as it is held; only a
// failure that is still there then loses it (and it was said).

#include "earlier_runs.h"
#include "run_record.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace runvela {

namespace sql {
class Database;
}
class LiveLock;

// How a run ended, as the list shows it. A run that ended by its last point, by Stop or by a lost
// adapter keeps the status panel's text ("End", "Stopped", "DEV0 lost").
namespace ending {
inline constexpr char replaced[] = "Replaced by Start";
inline constexpr char interrupted[] = "Interrupted";
inline constexpr char closed[] = "Closed while running";
inline constexpr char running[] = "Running"; // being measured now, here or by another Runvela
} // namespace ending

// What a kept run is: the main table's run, or a recording of the Timing window.
namespace kind {
inline constexpr char table[] = "table";
inline constexpr char timing[] = "timing";
} // namespace kind

// All that is known of a run when Start begins it.
struct RunBeginning {
    std::string kind = kind::table;
    std::string settings;          // a recording's gates, mode and settings, as text
    std::string uuid;              // empty: the store makes one
    std::int64_t startedUtcMs = 0; // ms since 1970-01-01 UTC
    CalendarTime startedLocal;     // the user's clock at the same moment
    std::int64_t startNs = 0;      // the trace's monotonic start
    RunParameters parameters;
    std::vector<std::string> adapters; // each adapter used: its entry or device path
    std::string programVersion;
    std::string label;
    // The table as Start built it: row 0, the row count and column 0 of rows 1 and on.
    std::vector<std::string> header;
    int tableRows = 0;
    std::vector<std::string> rowLabels;
    PointSelection points = PointSelection::EveryEdge;
    std::optional<std::int64_t> tickOriginNs; // see RunTrace; unset until the first tick

    bool operator==(const RunBeginning&) const = default;
};

struct StoredPoint {
    int number = 0;                 // the table's row, 1 and on
    double tickTime = 0.0;          // the table's Time, s
    std::vector<std::string> cells; // columns 1 and on of its row, as shown

    bool operator==(const StoredPoint&) const = default;
};

// One line of the list of kept runs.
struct RunSummary {
    std::int64_t id = 0;
    std::string uuid;
    std::string label;
    std::int64_t startedUtcMs = 0;
    CalendarTime startedLocal;
    int points = 0; // recorded
    int pointsRequested = 0;
    std::string ending; // see namespace ending
    std::optional<std::int64_t> deletedUtcMs;
    std::string kind = kind::table;
};

struct StoredRun {
    RunSummary summary;
    RunBeginning beginning;
    std::vector<StoredPoint> points;
    std::vector<LineChange> changes;
    std::vector<int> changeAdapters; // the adapter (DEVn) of each change
};

class StoreError : public std::runtime_error {
public:
    explicit StoreError(const std::string& message, bool damaged = false)
        : std::runtime_error(message), damaged_(damaged) {}
    // The store's file is damaged (truncated or overwritten).
    bool damaged() const { return damaged_; }

private:
    bool damaged_;
};

// An export, import or inspection stopped by its progress callback; nothing was changed.
class Cancelled : public StoreError {
public:
    using StoreError::StoreError;
};

struct ImportResult {
    int imported = 0;
    int alreadyKept = 0; // runs whose UUID the store held already
};

// What a file to import holds, read and checked without importing it.
struct FileContents {
    std::vector<RunSummary> runs; // oldest first; ids are the file's own
    int alreadyKept = 0;          // of them, runs this store holds already (not as deleted)
};

// Told how far a long task is (0 to 1), now and then, on the thread running it; returning false
// cancels the task, which then throws Cancelled.
using Progress = std::function<bool(double done)>;

// Whether runs are being kept, and why not. `generation` grows by one at each change.
struct Keeping {
    std::uint64_t generation = 0;
    bool keeping = true;
    std::string message; // what the last change was, for the user; empty at first
};

class RunStore {
public:
    struct Options {
        std::chrono::milliseconds batchInterval{50};
        // How long opening the store, and an edit from the window, wait for another program's
        // lock before they say so (the window must come up, and not hang, even then). Writing
        // runs, importing and exporting wait as long as it takes.
        std::chrono::milliseconds busyTimeout{30000};
    };

    struct Opening {
        std::unique_ptr<RunStore> store; // null: runs are not kept this session
        // Say once to the user when not empty: why runs are not kept, or what was done to
        // a damaged store (moved aside, a new one begun) while the store itself works.
        std::string message;
    };

    // Opens or creates the store at `file`, creating its folder, bringing an older schema up to
    // date and listing runs of processes that died as interrupted. A damaged store is renamed to
    // "<file>.corrupt-<date>" and a new one begun, but only while this program holds the store's
    // exclusive lock and no other Runvela has it open; otherwise it is left alone.
    static Opening open(const std::filesystem::path& file, Options options);
    static Opening open(const std::filesystem::path& file) { return open(file, Options{}); }

    ~RunStore(); // commits what is queued
    RunStore(const RunStore&) = delete;
    RunStore& operator=(const RunStore&) = delete;

    const std::filesystem::path& file() const { return file_; }
    // The store's bytes on disk, its journal included.
    std::uintmax_t sizeOnDisk() const;

    // ---- A run being measured (never waits on the disk) ----
    using RunToken = std::uint64_t;
    RunToken begin(RunBeginning beginning);
    void appendPoints(RunToken run, std::vector<StoredPoint> points);
    // Changes of adapter DEVn, `adapter` (a table's run: 0, the adapter that drives it).
    void appendChanges(RunToken run, std::vector<LineChange> changes, int adapter = 0);
    // Replaces the run's settings text (a recording's mode as last shown).
    void setSettings(RunToken run, std::string settings);
    // When the run's first tick fell due, less one tick.
    void setTickOrigin(RunToken run, std::int64_t tickOriginNs);
    // Another choice of which changes are points, with the run's points under it in place of
    // those appended so far. Also for a run that has ended, while this store is open.
    void choosePoints(RunToken run, PointSelection selection, std::vector<StoredPoint> points);
    // A run ended without a point is forgotten unless `keepEmpty`.
    void end(RunToken run, std::string how, bool keepEmpty = true);

    // ---- Whether runs are being kept ----
    Keeping keeping() const;
    // The messages of the changes of keeping that `seen` has not seen, one a line, else empty;
    // `seen` is the caller's own cursor (start at 0), so each window says each change once.
    std::string takeNews(std::uint64_t& seen) const;
    // takeNews() with the store's own cursor: why writing stopped, or that it goes on again.
    std::string takeFailure();
    // Waits until all that was queued has been committed, or met a failure (closing, tests,
    // benchmarks); a lock held by another program is waited out.
    void flush();
    // The same, waiting at most `atMost`; false when something is still being waited for.
    bool flush(std::chrono::milliseconds atMost);

    // ---- The list and its edits ----
    enum class Shelf { Kept, RecentlyDeleted };
    int count(Shelf shelf = Shelf::Kept);
    // Newest first; `offset` runs skipped.
    std::vector<RunSummary> list(int offset, int limit, Shelf shelf = Shelf::Kept);
    // The whole run; nullopt when there is none with this id.
    std::optional<StoredRun> load(std::int64_t id);
    void rename(std::int64_t id, const std::string& label);
    // Deleted runs wait in the recently deleted shelf until restored or purged.
    void remove(const std::vector<std::int64_t>& ids);
    void restore(const std::vector<std::int64_t>& ids);
    // Deletes for good the runs deleted before `beforeUtcMs`; returns how many.
    int purgeDeleted(std::int64_t beforeUtcMs);
    // Lists as interrupted the runs whose Runvela is gone (open() does it once).
    int markInterrupted();

    // ---- Files to carry runs ----
    // Writes the runs to `target` (a new SQLite file of the store's schema), replacing it only
    // once it is complete. Reads the store at one moment, read-only: runs being measured go on
    // being written meanwhile. Throws StoreError naming the file.
    void exportRuns(const std::vector<std::int64_t>& ids, const std::filesystem::path& target);
    void exportRuns(const std::vector<std::int64_t>& ids, const std::filesystem::path& target,
                    const Progress& progress);
    // Adds the runs of `source` that the store lacks, and brings back those of them it holds
    // as recently deleted. The file is trusted in nothing: a copy of it (with the -wal beside
    // it) is opened read-only with SQLite's defences, its schema must be exactly one of ours and
    // every value must pass its column's rule. A file that fails is refused whole with a
    // StoreError naming it and what is wrong; the store stays as it was.
    ImportResult importRuns(const std::filesystem::path& source);
    ImportResult importRuns(const std::filesystem::path& source, const Progress& progress);
    // What importRuns(source) would offer, checked as it checks, without importing: to ask
    // before importing. Throws StoreError as importRuns() does.
    FileContents inspectFile(const std::filesystem::path& source, const Progress& progress = {});

private:
    struct Writer;
    RunStore(std::filesystem::path file, Options options, std::shared_ptr<LiveLock> live);
    sql::Database& reader(); // the window's connection, opened again if the store was begun again

    std::filesystem::path file_;
    Options options_;
    std::unique_ptr<Writer> writer_;
};

// A look at a store from a thread of its own (the school's sender): a read-only connection of its
// own, never the window's. Throws StoreError naming the file.
class StoreReader {
public:
    explicit StoreReader(const std::filesystem::path& file);
    ~StoreReader();
    StoreReader(const StoreReader&) = delete;
    StoreReader& operator=(const StoreReader&) = delete;

    // Every run, kept or recently deleted, in the order they were begun.
    std::vector<RunSummary> all();
    std::optional<StoredRun> load(std::int64_t id);

private:
    std::filesystem::path file_;
    std::unique_ptr<sql::Database> db_;
};

// How long deleted runs wait in "Recently deleted" before they go for good.
inline constexpr int keepDeletedDays = 30;

// ms since 1970-01-01 UTC, now.
std::int64_t UtcNowMs();

} // namespace runvela
