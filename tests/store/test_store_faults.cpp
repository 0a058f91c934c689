// SPDX-License-Identifier: GPL-3.0-or-later
// Faults a store meets outside the program: a Runvela killed mid-run, a folder it may not write, a
// full disk, a lock held by another program, and a second Runvela writing the same store.

#include "run_store.h"
#include "sqlite.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace runvela {
namespace {

using testing::OpenOrFail;
using testing::TempFolder;
using testing::WriteRun;

// A pipe between the test and a child process, for short texts.
class Pipe {
public:
    Pipe() {
        if (::pipe(fds_) != 0)
            throw std::runtime_error("pipe failed");
    }
    ~Pipe() {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    void send(const std::string& text) {
        const std::string line = text + '\n';
        if (::write(fds_[1], line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            _exit(90);
    }
    // One line, without its end.
    std::string receive() {
        std::string line;
        char ch = 0;
        while (::read(fds_[0], &ch, 1) == 1 && ch != '\n')
            line += ch;
        return line;
    }

private:
    int fds_[2] = {-1, -1};
};

// Runs `body` in a child process; its return value is the child's exit status.
pid_t Spawn(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int status = 99;
        try {
            status = body();
        } catch (...) {
            status = 98;
        }
        _exit(status);
    }
    return pid;
}

int ExitStatus(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Root writes anywhere: a child that must meet a read-only folder becomes nobody first.
bool BecomeNobodyIfRoot() {
    if (::geteuid() != 0)
        return true;
    return ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

TEST(StoreFaults, ARunKilledMidwayIsInterruptedWithEveryCommittedPoint) {
    TempFolder folder;
    const auto file = folder / "runs.sqlite";
    Pipe committed;
    const pid_t child = Spawn([&] {
        RunStore::Opening opening = RunStore::open(file);
        if (!opening.store)
            return 1;
        const RunStore::RunToken run = opening.store->begin(testing::SampleBeginning("cut", 1, 0));
        for (int n = 1;; ++n) {
            opening.store->appendPoints(run, {testing::SamplePoint(n)});
            if (n == 50) {
                opening.store->flush();
                committed.send("50");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    ASSERT_EQ(committed.receive(), "50");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(child, SIGKILL);
    ASSERT_EQ(ExitStatus(child), -SIGKILL);

    auto store = OpenOrFail(file);
    const std::vector<RunSummary> runs = store->list(0, 10);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].ending, ending::interrupted);
    const StoredRun run = *store->load(runs[0].id);
    EXPECT_GE(run.points.size(), 50u) << "every point committed before the kill is there";
    EXPECT_EQ(static_cast<int>(run.points.size()), runs[0].points);
    for (std::size_t i = 0; i < run.points.size(); ++i)
        ASSERT_EQ(run.points[i], testing::SamplePoint(static_cast<int>(i) + 1))
            << "no point missing, none made up";
}

TEST(StoreFaults, AStoreThatCannotBeUsedSaysWhyOnce) {
    const struct {
        std::string name;
        // Prepares the folder, returns the store's file; runs in the test process.
        std::function<std::filesystem::path(const TempFolder&)> make;
        bool asNobody;
        std::string why;
    } cases[] = {
        {"read-only folder",
         [](const TempFolder& f) {
             std::filesystem::create_directory(f / "data");
             std::filesystem::permissions(f / "data", std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_exec);
             return f / "data" / "runs.sqlite";
         },
         true, "it cannot be opened"},
        {"read-only folder and store",
         [](const TempFolder& f) {
             std::filesystem::create_directory(f / "data");
             { OpenOrFail(f / "data" / "runs.sqlite"); }
             std::filesystem::permissions(f / "data",
                                          std::filesystem::perms::owner_write |
                                              std::filesystem::perms::group_write |
                                              std::filesystem::perms::others_write,
                                          std::filesystem::perm_options::remove);
             return f / "data" / "runs.sqlite";
         },
         true, "it cannot be written (read-only)"},
        {"folder is a file",
         [](const TempFolder& f) {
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
        TempFolder folder;
        std::filesystem::permissions(folder.path(), std::filesystem::perms::all,
                                     std::filesystem::perm_options::add);
        const std::filesystem::path file = c.make(folder);
        // Another program holding the store locked for as long as the test runs.
        std::optional<sql::Database> holder;
        if (c.name == "locked by another program") {
            holder.emplace(file, sql::Database::Mode::ReadWrite);
            holder->exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE");
        }
        Pipe said;
        const pid_t child = Spawn([&] {
            if (c.asNobody && !BecomeNobodyIfRoot())
                return 2;
            RunStore::Options options;
            options.busyTimeout = std::chrono::milliseconds(100);
            const RunStore::Opening opening = RunStore::open(file, options);
            said.send(opening.message);
            return opening.store == nullptr ? 0 : 1;
        });
        const std::string message = said.receive();
        EXPECT_EQ(ExitStatus(child), 0) << "no store, no crash";
        EXPECT_EQ(message.rfind("Runs are not being kept: ", 0), 0u) << message;
        EXPECT_NE(message.find(c.why), std::string::npos) << message;
        EXPECT_NE(message.find(file.parent_path().string()), std::string::npos) << message;
    }
}

TEST(StoreFaults, AFullDiskStopsTheKeepingOnceAndKeepsWhatWasCommitted) {
    TempFolder folder;
    const auto file = folder / "runs.sqlite";
    Pipe said;
    const pid_t child = Spawn([&] {
        std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead of killing
        auto store = RunStore::open(file).store;
        if (!store)
            return 1;
        WriteRun(*store, "before", 1, 10);
        store->flush();
        std::uintmax_t largest = 0;
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::error_code ignored;
            largest =
                std::max(largest, std::filesystem::file_size(file.string() + suffix, ignored));
        }
        const rlimit limit{largest + 4096, largest + 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 2;
        WriteRun(*store, "too much", 2, 5000);
        store->flush();
        said.send(store->takeFailure());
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

    auto store = OpenOrFail(file);
    const std::vector<RunSummary> runs = store->list(0, 10);
    ASSERT_GE(runs.size(), 1u);
    EXPECT_EQ(runs.back().label, "before");
    EXPECT_EQ(runs.back().points, 10);
    EXPECT_EQ(runs.back().ending, "End");
}

TEST(StoreFaults, TwoRunvelasWriteOneStoreAtOnce) {
    TempFolder folder;
    const auto file = folder / "runs.sqlite";
    constexpr int runsEach = 25;
    constexpr int points = 200;
    std::vector<pid_t> children;
    for (int process = 0; process < 2; ++process)
        children.push_back(Spawn([&, process] {
            auto store = RunStore::open(file).store;
            if (!store)
                return 1;
            for (int n = 0; n < runsEach; ++n) {
                WriteRun(*store, "p" + std::to_string(process), 1000 * process + n, points);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            store->flush();
            return store->takeFailure().empty() ? 0 : 3;
        }));
    for (const pid_t child : children)
        EXPECT_EQ(ExitStatus(child), 0);
    auto store = OpenOrFail(file);
    const std::vector<RunSummary> runs = store->list(0, 100);
    EXPECT_EQ(runs.size(), 2u * runsEach);
    for (const RunSummary& run : runs) {
        EXPECT_EQ(run.points, points);
        EXPECT_EQ(run.ending, "End");
    }
}

TEST(StoreFaults, ARunOfAnotherLiveRunvelaIsNotTakenForInterrupted) {
    TempFolder folder;
    const auto file = folder / "runs.sqlite";
    Pipe ready;
    Pipe goOn;
    const pid_t child = Spawn([&] {
        auto store = RunStore::open(file).store;
        if (!store)
            return 1;
        const RunStore::RunToken run = store->begin(testing::SampleBeginning("live", 1, 3));
        store->appendPoints(run, {testing::SamplePoint(1)});
        store->flush();
        ready.send("ready");
        goOn.receive();
        store->appendPoints(run, {testing::SamplePoint(2), testing::SamplePoint(3)});
        store->end(run, "End");
        return 0;
    });
    ASSERT_EQ(ready.receive(), "ready");
    auto store = OpenOrFail(file);
    std::vector<RunSummary> runs = store->list(0, 10);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].ending, ending::running);
    goOn.send("go");
    EXPECT_EQ(ExitStatus(child), 0);
    EXPECT_EQ(store->markInterrupted(), 0);
    runs = store->list(0, 10);
    EXPECT_EQ(runs[0].ending, "End");
    EXPECT_EQ(runs[0].points, 3);
}

} // namespace
} // namespace runvela
