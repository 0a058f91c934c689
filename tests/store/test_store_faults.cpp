// SPDX-License-Identifier: GPL-3.0-or-later
// Faults a store meets outside the program: a Runvela killed mid-run, a folder it may not write, a
// full disk, a lock held by another program, and a second Runvela writing the same store.

#include "child_processes.h"
#include "gcc_restrict.h"
#include "run_store.h"
#include "sqlite.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

namespace runvela {
namespace {

using namespace testing::children;
using testing::OpenOrFail;
using testing::TempFolder;
using testing::WriteRun;

// Two Runvelas writing one store: runs each, points each.
constexpr int twoRunvelasRuns = 25;
constexpr int twoRunvelasPoints = 200;

// A child's part: a run written point by point until the process is killed; `committed` is
// called once the first 50 points are committed.
int WriteUntilKilled(const std::filesystem::path& file, const std::function<void()>& committed) {
    // Opened inside the child, so that the store belongs to the process that gets killed. Status 1
    // is the only way this function returns, as the loop below has no end.
    RunStore::Opening opening = RunStore::open(file);
    if (!opening.store)
        return 1;
    const RunStore::RunToken run = opening.store->begin(testing::SampleBeginning("cut", 1, 0));
    // Point n lands at index n - 1, which is the numbering the check after the kill relies on.
    for (int n = 1;; ++n) {
        opening.store->appendPoints(run, {testing::SamplePoint(n)});
        if (n == 50) {
            // The flush has to come before the signal. The parent takes the signal as proof that
            // 50 points are committed, and may kill at any time after it.
            opening.store->flush();
            committed();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Call this only once the writer is gone: a run whose process still lives is listed as running,
// not as interrupted.
void ExpectInterruptedWithEveryCommittedPoint(const std::filesystem::path& file) {
    auto store = OpenOrFail(file);
    const std::vector<RunSummary> runs = store->list(0, 10);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].ending, ending::interrupted);
    const StoredRun run = *store->load(runs[0].id);
    EXPECT_GE(run.points.size(), 50u) << "every point committed before the kill is there";
    // The list's count and the loaded points must agree, also for a run that never got to its end.
    EXPECT_EQ(static_cast<int>(run.points.size()), runs[0].points);
    for (std::size_t i = 0; i < run.points.size(); ++i)
        ASSERT_EQ(run.points[i], testing::SamplePoint(static_cast<int>(i) + 1))
            << "no point missing, none made up";
}

TEST(StoreFaults, ARunKilledMidwayIsInterruptedWithEveryCommittedPoint) {
    TempFolder folder;
    const auto file = folder / "runs.sqlite";
#ifdef _WIN32
    Child child("DISABLED_WritesUntilKilled", folder.path());
    ASSERT_TRUE(AwaitSignal(folder.path(), "50"));
    // At one point per millisecond or slower, this adds up to about 300 points beyond the 50, so
    // the kill comes while the child is still writing.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    child.kill();
    ASSERT_EQ(child.exitStatus(), Child::killed);
#else
    Pipe committed;
    const pid_t child =
        Spawn([&] { return WriteUntilKilled(file, [&] { committed.send("50"); }); });
    ASSERT_EQ(committed.receive(), "50");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(child, SIGKILL);
    // The negative signal number tells a child that was killed from one that returned 1 because it
    // got no store.
    ASSERT_EQ(ExitStatus(child), -SIGKILL);
#endif
    ExpectInterruptedWithEveryCommittedPoint(file);
}

TEST(StoreFaults, AStoreThatCannotBeUsedSaysWhyOnce) {
    const struct {
        // Also picks the case for which a lock is taken below, so the text there has to change
        // along with this one.
        std::string name;
        // Prepares the folder, returns the store's file; runs in the test process.
        std::function<std::filesystem::path(const TempFolder&)> make;
        // Root is not held back by permission bits, so these cases need a child that gives up root
        // first.
        bool asNobody;
        std::string why;
    } cases[] = {
        {"read-only folder",
         [](const TempFolder& f) {
             std::filesystem::create_directory(f / "data");
             // Replaces the whole mode: the folder can be listed and entered, but no file can be
             // made in it.
             std::filesystem::permissions(f / "data", std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_exec);
             return f / "data" / "runs.sqlite";
         },
         true, "cannot be written (Permission denied)"},
        {"read-only folder and store",
         [](const TempFolder& f) {
             std::filesystem::create_directory(f / "data");
             { OpenOrFail(f / "data" / "runs.sqlite"); }
             // Only the write bits go, and only after the inner block has closed the store, which
             // needed a writable folder to be made.
             std::filesystem::permissions(f / "data",
                                          std::filesystem::perms::owner_write |
                                              std::filesystem::perms::group_write |
                                              std::filesystem::perms::others_write,
                                          std::filesystem::perm_options::remove);
             return f / "data" / "runs.sqlite";
         },
         true, "cannot be written (Permission denied)"},
        {"folder is a file",
         [](const TempFolder& f) {
             // A plain file stands where the store's folder should be, so creating that folder
             // must fail whoever runs the test.
             std::ofstream(f / "data") << "not a folder";
             return f / "data" / "runs.sqlite";
         },
         false, "cannot be made"},
        {"locked by another program",
         [](const TempFolder& f) {
             { OpenOrFail(f / "runs.sqlite"); }
             return f / "runs.sqlite";
         },
         false, "another program holds it locked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
#ifdef _WIN32
        // A folder's rights on Windows are its access lists, not these permission bits.
        if (c.asNobody)
            continue;
#endif
        // Declared before the lock holder and so destroyed after it: the database is closed by the
        // time its folder is removed.
        TempFolder folder;
        // A child that has become nobody must still get through this outer folder, so that the
        // refusal comes from the one the case prepared.
        std::filesystem::permissions(folder.path(), std::filesystem::perms::all,
                                     std::filesystem::perm_options::add);
        const std::filesystem::path file = c.make(folder);
        // Another program holding the store locked for as long as the test runs.
        std::optional<sql::Database> holder;
        if (c.name == "locked by another program") {
            holder.emplace(file, sql::Database::Mode::ReadWrite);
            // A plain BEGIN would take no lock until its first statement. This one locks at once
            // and is never committed, so the lock lasts until the holder is destroyed at the end
            // of the case.
            holder->exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE");
        }
        // What opening the store says; 0 when it gave no store.
        std::string message;
        const auto open = [&] {
            RunStore::Options options;
            // A short wait, so that the locked case gives up soon.
            options.busyTimeout = std::chrono::milliseconds(100);
            const RunStore::Opening opening = RunStore::open(file, options);
            message = opening.message;
            return opening.store == nullptr ? 0 : 1;
        };
#ifdef _WIN32
        EXPECT_EQ(open(), 0) << "no store";
#else
        Pipe said;
        // What the child writes to message stays in its own memory, so the text goes back through
        // the pipe and only the outcome through the exit status.
        const pid_t child = Spawn([&] {
            if (c.asNobody && !BecomeNobodyIfRoot())
                return 2;
            const int status = open();
            said.send(message);
            return status;
        });
        message = said.receive();
        // Status 1 would mean that a store was opened, 2 that root could not be given up, and a
        // negative one that a signal ended the child.
        EXPECT_EQ(ExitStatus(child), 0) << "no store, no crash";
#endif
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix.
        EXPECT_EQ(message.rfind("Runs are not being kept: ", 0), 0u) << message;
        EXPECT_NE(message.find(c.why), std::string::npos) << message;
        EXPECT_NE(message.find(file.parent_path().string()), std::string::npos) << message;
    }
}

#ifndef _WIN32
// (No limit on a file's size on Windows to stand in for a full disk.)
TEST(StoreFaults, AFullDiskStopsTheKeepingOnceAndKeepsWhatWasCommitted) {
    TempFolder folder;
    const auto file = folder / "runs.sqlite";
    Pipe said;
    // The file-size limit holds for a whole process, and a hard one cannot be raised again without
    // privileges, so it is set in a child and the test process stays free of it.
    const pid_t child = Spawn([&] {
        auto store = testing::NearlyFullStore(file, true);
        if (!store)
            return 1;
        // The limit leaves 4096 bytes above the largest file, far less than 5000 points take.
        WriteRun(*store, "too much", 2, 5000);
        store->flush();
        said.send(store->takeFailure());
        // Taking the failure also clears it, so this second call must send an empty text.
        said.send(store->takeFailure());
        // The program goes on: further runs are dropped without a word or a crash.
        WriteRun(*store, "after", 3, 10);
        store->flush();
        return 0;
    });
    const std::string failure = said.receive();
    EXPECT_EQ(said.receive(), "") << "said once";
    EXPECT_EQ(ExitStatus(child), 0);
    EXPECT_EQ(failure.rfind("Runs are no longer being kept: " + file.string() + ": ", 0), 0u)
        << failure;

    // Opened without the limit, to see what is really in the file.
    auto store = OpenOrFail(file);
    const std::vector<RunSummary> runs = store->list(0, 10);
    // Part of "too much" may have been committed before the writes failed, so there may be more
    // than one run. The list is newest first and "before" has the earliest start, which puts it at
    // the back.
    ASSERT_GE(runs.size(), 1u);
    EXPECT_EQ(runs.back().label, "before");
    EXPECT_EQ(runs.back().points, 10);
    EXPECT_EQ(runs.back().ending, "End");
}
#endif

// A child's part: runs written by one of two Runvelas sharing a store.
int WriteRunsBeside(const std::filesystem::path& file, int process) {
    auto store = RunStore::open(file).store;
    if (!store)
        return 1;
    // The start times of the two processes do not meet: process 0 uses 0 to 24, process 1 uses
    // 1000 to 1024.
    for (int n = 0; n < twoRunvelasRuns; ++n) {
        RUNVELA_GCC_BUG_105329_BEGIN
        WriteRun(*store, "p" + std::to_string(process), 1000 * process + n, twoRunvelasPoints);
        RUNVELA_GCC_BUG_105329_END
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    store->flush();
    // Asked after the flush, so that a failure in the last writes counts too. Status 3 means the
    // store opened but stopped keeping runs.
    return store->takeFailure().empty() ? 0 : 3;
}

TEST(StoreFaults, TwoRunvelasWriteOneStoreAtOnce) {
    TempFolder folder;
    const auto file = folder / "runs.sqlite";
#ifdef _WIN32
    std::vector<std::unique_ptr<Child>> children;
    for (int process = 0; process < 2; ++process)
        children.push_back(
            std::make_unique<Child>("DISABLED_WritesRunsBeside", folder.path(), process));
    for (const auto& child : children)
        EXPECT_EQ(child->exitStatus(), 0);
#else
    // Both children are started before either is waited for; otherwise they would write one after
    // the other and never compete for the store.
    std::vector<pid_t> children;
    for (int process = 0; process < 2; ++process)
        children.push_back(Spawn([&, process] { return WriteRunsBeside(file, process); }));
    for (const pid_t child : children)
        EXPECT_EQ(ExitStatus(child), 0);
#endif
    auto store = OpenOrFail(file);
    // Room for 100, twice the 50 runs expected, so surplus runs would show as well as lost ones.
    const std::vector<RunSummary> runs = store->list(0, 100);
    EXPECT_EQ(runs.size(), 2u * twoRunvelasRuns);
    for (const RunSummary& run : runs) {
        EXPECT_EQ(run.points, twoRunvelasPoints);
        EXPECT_EQ(run.ending, "End");
    }
}

// A child's part: a run begun and committed, `ready` called, and ended once `goOn` returns.
int WriteALiveRun(const std::filesystem::path& file, const std::function<void()>& ready,
                  const std::function<void()>& goOn) {
    auto store = RunStore::open(file).store;
    if (!store)
        return 1;
    const RunStore::RunToken run = store->begin(testing::SampleBeginning("live", 1, 3));
    store->appendPoints(run, {testing::SamplePoint(1)});
    // Without this flush the parent could open the store on "ready" and not find the run yet.
    store->flush();
    ready();
    goOn();
    store->appendPoints(run, {testing::SamplePoint(2), testing::SamplePoint(3)});
    // No flush follows. The store closes on return, and the test expects the last two points and
    // the ending to be in the file by then.
    store->end(run, "End");
    return 0;
}

TEST(StoreFaults, ARunOfAnotherLiveRunvelaIsNotTakenForInterrupted) {
    TempFolder folder;
    const auto file = folder / "runs.sqlite";
#ifdef _WIN32
    Child child("DISABLED_WritesALiveRun", folder.path());
    ASSERT_TRUE(AwaitSignal(folder.path(), "ready"));
    const auto goOn = [&] { Signal(folder.path(), "go"); };
    const auto exitStatus = [&] { return child.exitStatus(); };
#else
    // One pipe for each direction: the child reports that its run is committed, then waits on the
    // other with its store still open.
    Pipe ready;
    Pipe going;
    const pid_t child = Spawn([&] {
        return WriteALiveRun(
            file, [&] { ready.send("ready"); }, [&] { going.receive(); });
    });
    ASSERT_EQ(ready.receive(), "ready");
    const auto goOn = [&] { going.send("go"); };
    const auto exitStatus = [&] { return ExitStatus(child); };
#endif
    // The child is blocked in goOn() at this point, so its run is open in a live process while a
    // second store is opened on the same file.
    auto store = OpenOrFail(file);
    std::vector<RunSummary> runs = store->list(0, 10);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].ending, ending::running);
    goOn();
    EXPECT_EQ(exitStatus(), 0);
    // The child has exited by now, but it ended its run first, so there is nothing left to mark.
    EXPECT_EQ(store->markInterrupted(), 0);
    runs = store->list(0, 10);
    EXPECT_EQ(runs[0].ending, "End");
    EXPECT_EQ(runs[0].points, 3);
}

#ifdef _WIN32
// The child processes of the tests above, which run them; disabled, so that nothing else does.
TEST(StoreFaultsChild, DISABLED_WritesUntilKilled) {
    // The parent test starts this one by its name, given as a string, so a rename has to be made
    // in both places.
    const std::filesystem::path folder = ChildFolder();
    WriteUntilKilled(folder / "runs.sqlite", [&] { Signal(folder, "50"); });
}

TEST(StoreFaultsChild, DISABLED_WritesRunsBeside) {
    // The number is the parent's loop counter, 0 or 1. It is checked first because atoi() must not
    // be given a null pointer.
    const char* number = std::getenv(childNumberVariable);
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(WriteRunsBeside(ChildFolder() / "runs.sqlite", std::atoi(number)), 0);
}

TEST(StoreFaultsChild, DISABLED_WritesALiveRun) {
    const std::filesystem::path folder = ChildFolder();
    // The ASSERT in the second lambda leaves only that lambda: if "go" never comes, the run is
    // still ended, but the test is marked as failed.
    EXPECT_EQ(WriteALiveRun(
                  folder / "runs.sqlite", [&] { Signal(folder, "ready"); },
                  [&] { ASSERT_TRUE(AwaitSignal(folder, "go")); }),
              0);
}
#endif

} // namespace
} // namespace runvela
