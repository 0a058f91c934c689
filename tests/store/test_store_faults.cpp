// SPDX-License-Identifier: GPL-3.0-or-later
// Faults a store meets outside the program: a Runvela killed mid-run, a folder it may not write, a
// full disk, a lock held by another program, and a second Runvela writing the same store.

#include "run_store.h"
#include "sqlite.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace runvela {
namespace {

using testing::OpenOrFail;
using testing::TempFolder;
using testing::WriteRun;

// Two Runvelas writing one store: runs each, points each.
constexpr int twoRunvelasRuns = 25;
constexpr int twoRunvelasPoints = 200;

#ifdef _WIN32

// Windows has no fork: a child process is this test program again, running one of the
// StoreFaultsChild tests below (disabled, so that only a parent runs them), with the folder of the
// store and its number in the environment. Parent and child signal each other with files there.
constexpr const char* childFolderVariable = "RUNVELA_STORE_CHILD_FOLDER";
constexpr const char* childNumberVariable = "RUNVELA_STORE_CHILD_NUMBER";

class Child {
public:
    Child(const std::string& test, const std::filesystem::path& folder, int number = 0) {
        wchar_t self[MAX_PATH];
        ::GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring command =
            L"\"" + std::wstring(self) +
            L"\" --gtest_also_run_disabled_tests --gtest_filter=StoreFaultsChild.";
        command += std::filesystem::path(test).wstring();
        ::SetEnvironmentVariableA(childFolderVariable, folder.string().c_str());
        ::SetEnvironmentVariableA(childNumberVariable, std::to_string(number).c_str());
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (!::CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &process_))
            throw std::runtime_error("CreateProcess failed");
        ::CloseHandle(process_.hThread);
    }
    ~Child() {
        ::TerminateProcess(process_.hProcess, 1);
        ::CloseHandle(process_.hProcess);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // As Windows ends a process that is killed: no chance to clean up.
    void kill() { ::TerminateProcess(process_.hProcess, killed); }
    int exitStatus() {
        ::WaitForSingleObject(process_.hProcess, INFINITE);
        DWORD status = 0;
        ::GetExitCodeProcess(process_.hProcess, &status);
        return static_cast<int>(status);
    }

    static constexpr int killed = 137;

private:
    PROCESS_INFORMATION process_{};
};

void Signal(const std::filesystem::path& folder, const std::string& name) {
    std::ofstream(folder / (name + ".signal")) << name;
}

// Waits for the other side's signal; false after a minute (wine may start slowly).
bool AwaitSignal(const std::filesystem::path& folder, const std::string& name) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!std::filesystem::exists(folder / (name + ".signal"))) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

#else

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

#endif

// A child's part: a run written point by point until the process is killed; `committed` is
// called once the first 50 points are committed.
int WriteUntilKilled(const std::filesystem::path& file, const std::function<void()>& committed) {
    RunStore::Opening opening = RunStore::open(file);
    if (!opening.store)
        return 1;
    const RunStore::RunToken run = opening.store->begin(testing::SampleBeginning("cut", 1, 0));
    for (int n = 1;; ++n) {
        opening.store->appendPoints(run, {testing::SamplePoint(n)});
        if (n == 50) {
            opening.store->flush();
            committed();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void ExpectInterruptedWithEveryCommittedPoint(const std::filesystem::path& file) {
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

TEST(StoreFaults, ARunKilledMidwayIsInterruptedWithEveryCommittedPoint) {
    TempFolder folder;
    const auto file = folder / "runs.sqlite";
#ifdef _WIN32
    Child child("DISABLED_WritesUntilKilled", folder.path());
    ASSERT_TRUE(AwaitSignal(folder.path(), "50"));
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
    ASSERT_EQ(ExitStatus(child), -SIGKILL);
#endif
    ExpectInterruptedWithEveryCommittedPoint(file);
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
         true, "cannot be written (Permission denied)"},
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
         true, "cannot be written (Permission denied)"},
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
#ifdef _WIN32
        // A folder's rights on Windows are its access lists, not these permission bits.
        if (c.asNobody)
            continue;
#endif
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
        // What opening the store says; 0 when it gave no store.
        std::string message;
        const auto open = [&] {
            RunStore::Options options;
            options.busyTimeout = std::chrono::milliseconds(100);
            const RunStore::Opening opening = RunStore::open(file, options);
            message = opening.message;
            return opening.store == nullptr ? 0 : 1;
        };
#ifdef _WIN32
        EXPECT_EQ(open(), 0) << "no store";
#else
        Pipe said;
        const pid_t child = Spawn([&] {
            if (c.asNobody && !BecomeNobodyIfRoot())
                return 2;
            const int status = open();
            said.send(message);
            return status;
        });
        message = said.receive();
        EXPECT_EQ(ExitStatus(child), 0) << "no store, no crash";
#endif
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
#endif

// A child's part: runs written by one of two Runvelas sharing a store.
int WriteRunsBeside(const std::filesystem::path& file, int process) {
    auto store = RunStore::open(file).store;
    if (!store)
        return 1;
    for (int n = 0; n < twoRunvelasRuns; ++n) {
        WriteRun(*store, "p" + std::to_string(process), 1000 * process + n, twoRunvelasPoints);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    store->flush();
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
    std::vector<pid_t> children;
    for (int process = 0; process < 2; ++process)
        children.push_back(Spawn([&, process] { return WriteRunsBeside(file, process); }));
    for (const pid_t child : children)
        EXPECT_EQ(ExitStatus(child), 0);
#endif
    auto store = OpenOrFail(file);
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
    store->flush();
    ready();
    goOn();
    store->appendPoints(run, {testing::SamplePoint(2), testing::SamplePoint(3)});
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
    auto store = OpenOrFail(file);
    std::vector<RunSummary> runs = store->list(0, 10);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].ending, ending::running);
    goOn();
    EXPECT_EQ(exitStatus(), 0);
    EXPECT_EQ(store->markInterrupted(), 0);
    runs = store->list(0, 10);
    EXPECT_EQ(runs[0].ending, "End");
    EXPECT_EQ(runs[0].points, 3);
}

#ifdef _WIN32
// The child processes of the tests above, which run them; disabled, so that nothing else does.
std::filesystem::path ChildFolder() {
    const char* folder = std::getenv(childFolderVariable);
    return folder != nullptr ? folder : "";
}

TEST(StoreFaultsChild, DISABLED_WritesUntilKilled) {
    const std::filesystem::path folder = ChildFolder();
    WriteUntilKilled(folder / "runs.sqlite", [&] { Signal(folder, "50"); });
}

TEST(StoreFaultsChild, DISABLED_WritesRunsBeside) {
    const char* number = std::getenv(childNumberVariable);
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(WriteRunsBeside(ChildFolder() / "runs.sqlite", std::atoi(number)), 0);
}

TEST(StoreFaultsChild, DISABLED_WritesALiveRun) {
    const std::filesystem::path folder = ChildFolder();
    EXPECT_EQ(WriteALiveRun(
                  folder / "runs.sqlite", [&] { Signal(folder, "ready"); },
                  [&] { ASSERT_TRUE(AwaitSignal(folder, "go")); }),
              0);
}
#endif

} // namespace
} // namespace runvela
