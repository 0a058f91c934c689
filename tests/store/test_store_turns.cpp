// SPDX-License-Identifier: GPL-3.0-or-later
// The store waits its turn and never gives up: a write lock held by another program, a disk that
// fills and empties again, Runvelas starting together, one opening while another writes and
// checkpoints, the data folder removed while a run is measured, and reasons that name the cause.

#include "child_processes.h"
#include "reasons.h"
#include "run_store.h"
#include "sqlite.h"
#include "store_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace runvela {
namespace {

using namespace testing::children;
using testing::OpenOrFail;
using testing::SampleBeginning;
using testing::SamplePoint;
using testing::TempFolder;
using testing::WriteRun;

// How long another program holds the write lock in the test below: RUNVELA_STORE_LOCK_HOLD_MS,
// 2 s unless the soak script asks for longer.
std::chrono::milliseconds LockHold() {
    const char* ms = std::getenv("RUNVELA_STORE_LOCK_HOLD_MS");
    return std::chrono::milliseconds(ms != nullptr ? std::atoi(ms) : 2000);
}

// Every run of the store and how it ended, each with its points 1 to n as made up.
void ExpectWholeRuns(RunStore& store, const std::vector<std::pair<std::string, int>>& expected,
                     const std::string& how = "End") {
    const std::vector<RunSummary> runs = store.list(0, 100);
    ASSERT_EQ(runs.size(), expected.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(runs[i].label);
        const auto& [label, points] = expected[expected.size() - 1 - i]; // newest first
        EXPECT_EQ(runs[i].label, label);
        EXPECT_EQ(runs[i].ending, how);
        const StoredRun run = *store.load(runs[i].id);
        ASSERT_EQ(run.points.size(), static_cast<std::size_t>(points));
        EXPECT_EQ(runs[i].points, points);
        for (std::size_t n = 0; n < run.points.size(); ++n)
            ASSERT_EQ(run.points[n], SamplePoint(static_cast<int>(n) + 1));
    }
}

TEST(StoreTurns, AWriteLockHeldDuringARunLosesNoPoint) {
    TempFolder folder;
    const auto file = folder / "runs.sqlite";
    auto store = OpenOrFail(file);
    const RunStore::RunToken run = store->begin(SampleBeginning("held", 1, 0));
    store->flush();

    sql::Database other(file, sql::Database::Mode::ReadWrite);
    other.exec("BEGIN IMMEDIATE; INSERT INTO writers VALUES (4000, 'another program')");
    int points = 0;
    for (const auto until = std::chrono::steady_clock::now() + LockHold();
         std::chrono::steady_clock::now() < until;) {
        store->appendPoints(run, {SamplePoint(++points)});
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(store->flush(std::chrono::milliseconds(0))) << "nothing can be written yet";
    EXPECT_EQ(store->takeFailure(), "") << "waiting its turn is no failure";
    other.exec("COMMIT");

    store->end(run, "End");
    store->flush();
    EXPECT_EQ(store->takeFailure(), "");
    ExpectWholeRuns(*store, {{"held", points}});
}

// The window runs exports and imports on a thread of their own while a run goes on being kept.
TEST(StoreTurns, AnExportAndAnImportOnAnotherThreadDuringARunLoseNoPoint) {
    TempFolder folder;
    // A store whose path SQLite's URIs must escape.
    auto store = OpenOrFail(folder / "a #1 ?%" / "runs.sqlite");
    testing::WriteRuns(*store, "kept", 300, 100, 20);
    std::vector<std::int64_t> ids;
    for (const RunSummary& run : store->list(0, 1000))
        ids.push_back(run.id);
    const RunStore::RunToken run = store->begin(SampleBeginning("measured", 1'800'000'000'000, 0));
    std::atomic<bool> working = true;
    ImportResult imported;
    std::thread worker([&] {
        store->exportRuns(ids, folder / "all.runvela", [](double) { return true; });
        auto other = OpenOrFail(folder / "other" / "runs.sqlite");
        testing::WriteRun(*other, "elsewhere", 5, 20);
        other->flush();
        other->exportRuns({other->list(0, 1)[0].id}, folder / "elsewhere.runvela");
        imported = store->importRuns(folder / "elsewhere.runvela", [](double) { return true; });
        working = false;
    });
    int points = 0;
    while (working || points < 10) {
        store->appendPoints(run, {SamplePoint(++points)});
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    store->end(run, "End");
    store->flush();
    EXPECT_EQ(imported.imported, 1);
    const std::vector<RunSummary> newest = store->list(0, 1);
    ASSERT_EQ(newest.size(), 1u);
    EXPECT_EQ(newest[0].label, "measured");
    EXPECT_EQ(newest[0].points, points);
    auto reader = OpenOrFail(folder / "reader" / "runs.sqlite");
    EXPECT_EQ(reader->importRuns(folder / "all.runvela").imported, 300);
}

TEST(StoreTurns, AStoreLockedWhileItOpensIsWaitedFor) {
    TempFolder folder;
    const auto file = folder / "runs.sqlite";
    { OpenOrFail(file); }
    sql::Database other(file, sql::Database::Mode::ReadWrite);
    other.exec("BEGIN IMMEDIATE; INSERT INTO writers VALUES (4000, 'another program')");
    // Opening writes (its session, the runs it finds interrupted): it waits for the lock.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.exec("COMMIT");
    });
    auto store = OpenOrFail(file);
    release.join();
    EXPECT_NE(store, nullptr);
}

TEST(StoreTurns, AReasonNamesItsCause) {
    const auto os = [](int error) {
        return std::error_code(error, std::generic_category()).message();
    };
    const struct {
        int code;
        int systemError;
        std::string reason;
    } cases[] = {
        {SQLITE_IOERR_FSYNC, EIO,
         "reading or writing it failed: flushing it to the disk failed (SQLITE_IOERR_FSYNC: " +
             os(EIO) + ")"},
        {SQLITE_FULL, ENOSPC, "the disk is full (SQLITE_FULL: " + os(ENOSPC) + ")"},
        {SQLITE_READONLY_DIRECTORY, 0,
         "it cannot be written (read-only): its folder cannot be written "
         "(SQLITE_READONLY_DIRECTORY)"},
        {SQLITE_CANTOPEN_ISDIR, 0, "it cannot be opened: it is a folder (SQLITE_CANTOPEN_ISDIR)"},
        {SQLITE_BUSY, 0, "another program holds it locked (SQLITE_BUSY)"},
        {SQLITE_ERROR, 0, "no such table: runs (SQLite code 1)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Why(sql::SqliteError(c.code, c.systemError, "no such table: runs")), c.reason);
}

#ifndef _WIN32
// (No limit on a file's size on Windows to stand in for a full disk.)
TEST(StoreTurns, ADiskThatFillsAndEmptiesLosesNoPointAndEachWindowIsToldOnce) {
    TempFolder folder;
    const auto file = folder / "runs.sqlite";
    Pipe said;
    const pid_t child = Spawn([&] {
        auto store = testing::NearlyFullStore(file, false);
        if (!store)
            return 1;
        // The main table and the Timing window, each with its own cursor.
        std::uint64_t table = 0;
        std::uint64_t timing = 0;
        WriteRun(*store, "during", 2, 3000, "Stopped");
        store->flush();
        said.send(store->takeNews(table));
        said.send(store->takeNews(timing));
        said.send(store->takeNews(table));
        said.send(store->keeping().keeping ? "keeping" : "not keeping");
        if (!testing::LiftFileSizeLimit()) // room again
            return 3;
        WriteRun(*store, "after", 3, 10);
        store->flush();
        said.send(store->takeNews(timing));
        said.send(store->keeping().keeping ? "keeping" : "not keeping");
        return 0;
    });
    const std::string failure = said.receive();
    EXPECT_EQ(failure.rfind("Runs are no longer being kept: " + file.string() + ": ", 0), 0u)
        << failure;
    EXPECT_EQ(said.receive(), failure) << "told to the second window too";
    EXPECT_EQ(said.receive(), "") << "told once to each";
    EXPECT_EQ(said.receive(), "not keeping");
    EXPECT_EQ(said.receive(), "Runs are being kept again in " + file.string() +
                                  ": what was measured meanwhile is written.");
    EXPECT_EQ(said.receive(), "keeping");
    EXPECT_EQ(ExitStatus(child), 0);

    auto store = OpenOrFail(file);
    const std::vector<RunSummary> runs = store->list(0, 10);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[1].label, "during");
    EXPECT_EQ(runs[1].points, 3000) << "every point measured while the disk was full";
    EXPECT_EQ(runs[1].ending, "Stopped") << "ended while keeping had stopped, and said so";
    EXPECT_EQ(store->load(runs[1].id)->points.back(), SamplePoint(3000));
}

TEST(StoreTurns, ADataFolderRemovedWhileARunIsMeasuredIsSaidAndTheRunGoesOn) {
    TempFolder folder;
    const auto data = folder / "data";
    const auto file = data / "runs.sqlite";
    {
        auto earlier = OpenOrFail(file);
        WriteRun(*earlier, "earlier session", 1, 5);
    }
    auto store = OpenOrFail(file);
    const RunStore::RunToken run = store->begin(SampleBeginning("measured", 2, 0));
    std::vector<StoredPoint> first;
    for (int n = 1; n <= 10; ++n)
        first.push_back(SamplePoint(n));
    store->appendPoints(run, first);
    store->flush();

    std::filesystem::remove_all(data);
    std::vector<StoredPoint> second;
    for (int n = 11; n <= 20; ++n)
        second.push_back(SamplePoint(n));
    store->appendPoints(run, second);
    store->flush();
    const std::string news = store->takeFailure();
    EXPECT_EQ(news, "The folder of the run store, " + data.string() +
                        ", was removed while Runvela ran. A new store was begun there with the 1 "
                        "run of this session; earlier runs went with the folder.");
    store->end(run, "End");
    store->flush();
    EXPECT_TRUE(store->keeping().keeping);

    ExpectWholeRuns(*store, {{"measured", 20}});
    auto again = OpenOrFail(file);
    ExpectWholeRuns(*again, {{"measured", 20}});
}

// Runvelas starting together, released at one instant.
class StartingGun {
public:
    StartingGun() {
        if (::pipe(fds_) != 0)
            throw std::runtime_error("pipe failed");
    }
    ~StartingGun() {
        ::close(fds_[0]);
        if (fds_[1] >= 0)
            ::close(fds_[1]);
    }
    // In a child: until the parent fires.
    void await() {
        ::close(fds_[1]);
        char ch = 0;
        while (::read(fds_[0], &ch, 1) > 0) {
        }
    }
    void fire() { ::close(std::exchange(fds_[1], -1)); }

private:
    int fds_[2] = {-1, -1};
};
#endif

// A child's part: opens a store (new, or being made by others at the same instant) and keeps one
// run there; 0 when all was well.
int OpenAndKeepARun(const std::filesystem::path& file, int number) {
    RunStore::Opening opening = RunStore::open(file);
    if (!opening.store)
        return 1;
    if (!opening.message.empty())
        return 2;
    WriteRun(*opening.store, "runvela " + std::to_string(number), number, 20);
    opening.store->flush();
    return opening.store->takeFailure().empty() ? 0 : 3;
}

TEST(StoreTurns, RunvelasCreatingANewStoreAtOnceAllOpenIt) {
    for (const int count : {2, 8}) {
        SCOPED_TRACE(count);
        TempFolder folder;
        const auto file = folder / "new" / "runs.sqlite";
#ifdef _WIN32
        std::vector<std::unique_ptr<Child>> children;
        for (int number = 0; number < count; ++number)
            children.push_back(
                std::make_unique<Child>("DISABLED_OpensAndKeepsARun", folder.path(), number));
        Signal(folder.path(), "go");
        for (const auto& child : children)
            EXPECT_EQ(child->exitStatus(), 0);
#else
        StartingGun gun;
        std::vector<pid_t> children;
        for (int number = 0; number < count; ++number)
            children.push_back(Spawn([&, number] {
                gun.await();
                return OpenAndKeepARun(file, number);
            }));
        gun.fire();
        for (const pid_t child : children)
            EXPECT_EQ(ExitStatus(child), 0);
#endif
        auto store = OpenOrFail(file);
        EXPECT_EQ(store->count(), count);
        for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
            EXPECT_EQ(entry.path().filename().string().find(".corrupt-"), std::string::npos)
                << entry.path();
    }
}

#ifndef _WIN32
// A child's part: the store grows by runs of 2000 points, each followed by a checkpoint, until
// `stop` says so; written by another Runvela or by a program that is none (no live slot).
int GrowAndCheckpoint(const std::filesystem::path& file, bool asRunvela,
                      const std::function<void()>& started, Pipe& stop) {
    std::unique_ptr<RunStore> store;
    if (asRunvela && !(store = RunStore::open(file).store))
        return 1;
    sql::Database other(file, sql::Database::Mode::ReadWrite);
    other.waitForLocks(std::nullopt);
    std::atomic<bool> stopping = false;
    std::thread stopper([&] {
        stop.receive();
        stopping = true;
    });
    for (int round = 0; !stopping; ++round) {
        if (store) {
            WriteRun(*store, "grown", round, 2000);
            store->flush();
        } else {
            other
                .prepare("WITH RECURSIVE n(x) AS (SELECT ? UNION ALL SELECT x + 1 FROM n WHERE x "
                         "< ? + 19999) INSERT INTO points SELECT 1, x, x * 0.0155, 'grown' FROM n")
                .bind(1, 100 + round * 20000)
                .bind(2, 100 + round * 20000)
                .run();
        }
        other.queryInt("PRAGMA wal_checkpoint(PASSIVE)");
        if (round == 0)
            started();
    }
    stopper.join();
    return 0;
}

TEST(StoreTurns, AStoreBeingWrittenAndCheckpointedIsNeverMovedAside) {
    for (const bool asRunvela : {true, false}) {
        SCOPED_TRACE(asRunvela ? "by another Runvela" : "by another program");
        TempFolder folder;
        const auto file = folder / "runs.sqlite";
        {
            auto store = OpenOrFail(file);
            WriteRun(*store, "first", 0, 3);
        }
        Pipe started;
        Pipe stop;
        const pid_t child = Spawn([&] {
            return GrowAndCheckpoint(
                file, asRunvela, [&] { started.send("started"); }, stop);
        });
        ASSERT_EQ(started.receive(), "started");
        for (int opening = 0; opening < 100; ++opening) {
            SCOPED_TRACE(opening);
            RunStore::Opening opened = RunStore::open(file);
            ASSERT_NE(opened.store, nullptr) << opened.message;
            EXPECT_EQ(opened.message, "");
            EXPECT_GE(opened.store->count(), 1);
        }
        stop.send("stop");
        EXPECT_EQ(ExitStatus(child), 0);
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            EXPECT_EQ(entry.path().filename().string().find(".corrupt-"), std::string::npos)
                << entry.path();
    }
}
#endif

#ifdef _WIN32
// The child processes of the tests above, which run them; disabled, so that nothing else does.
TEST(StoreFaultsChild, DISABLED_OpensAndKeepsARun) {
    const std::filesystem::path folder = ChildFolder();
    const char* number = std::getenv(childNumberVariable);
    ASSERT_NE(number, nullptr);
    ASSERT_TRUE(AwaitSignal(folder, "go"));
    EXPECT_EQ(OpenAndKeepARun(folder / "new" / "runs.sqlite", std::atoi(number)), 0);
}
#endif

} // namespace
} // namespace runvela
