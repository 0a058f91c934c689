// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Child processes for the store's tests of two or more Runvelas: forked on Linux, the test
// program started again on Windows.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace runvela::testing::children {

#ifdef _WIN32

// Windows has no fork: a child process is this test program again, running one of the
// StoreFaultsChild tests (disabled, so that only a parent runs them), with the folder of the store
// and its number in the environment. Parent and child signal each other with files there.
inline constexpr const char* childFolderVariable = "RUNVELA_STORE_CHILD_FOLDER";
inline constexpr const char* childNumberVariable = "RUNVELA_STORE_CHILD_NUMBER";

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

// In a child: the folder its parent gave it.
inline std::filesystem::path ChildFolder() {
    const char* folder = std::getenv(childFolderVariable);
    return folder != nullptr ? folder : "";
}

inline void Signal(const std::filesystem::path& folder, const std::string& name) {
    std::ofstream(folder / (name + ".signal")) << name;
}

// Waits for the other side's signal; false after a minute (wine may start slowly).
inline bool AwaitSignal(const std::filesystem::path& folder, const std::string& name) {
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
inline pid_t Spawn(const std::function<int()>& body) {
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

inline int ExitStatus(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Root writes anywhere: a child that must meet a read-only folder becomes nobody first.
inline bool BecomeNobodyIfRoot() {
    if (::geteuid() != 0)
        return true;
    return ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

#endif

} // namespace runvela::testing::children
