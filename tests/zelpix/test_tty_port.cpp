// SPDX-License-Identifier: GPL-3.0-or-later
// The real tty port on a quiet pseudo-terminal: closing it ends its capture thread whatever the
// program does with the signal that wakes the thread, and the library leaves the program's own
// handling of that signal alone.
#include "pty_line.h"
#include "serial_line.h"

#include "zelpix.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;
using zelpix::ModemCapture;
using zelpix::SerialLine;
using zelpix::testing::PtyPair;

std::atomic<int> programSignals{0};
void programHandler(int) {
    programSignals.fetch_add(1);
}

std::unique_ptr<SerialLine> open(int terminal) {
    return std::make_unique<SerialLine>(zelpix::ttyModemPort(terminal, zelpix::testing::ptyIoctl),
                                        ZELPIX_DSR_ON);
}

// Closes the line on another thread; false when that has not returned after 5 s, and then the
// terminal is written to so that the test can end.
bool closes(std::unique_ptr<SerialLine>& line, PtyPair& pty) {
    auto closed = std::async(std::launch::async, [&] { line.reset(); });
    if (closed.wait_for(5s) == std::future_status::ready) {
        return true;
    }
    pty.change();
    return false;
}

// The program's handling of the wake signal for one test, restored after it.
class WakeSignal : public testing::Test {
protected:
    WakeSignal() { sigaction(zelpix::wakeSignal(), nullptr, &saved_); }
    ~WakeSignal() override { sigaction(zelpix::wakeSignal(), &saved_, nullptr); }

    static void set(void (*handler)(int), int flags) {
        struct sigaction action {};
        action.sa_handler = handler;
        action.sa_flags = flags;
        sigemptyset(&action.sa_mask);
        sigaction(zelpix::wakeSignal(), &action, nullptr);
    }
    static void (*handler())(int) {
        struct sigaction current {};
        sigaction(zelpix::wakeSignal(), nullptr, &current);
        return current.sa_handler;
    }

private:
    struct sigaction saved_ {};
};

TEST_F(WakeSignal, LeftToTheLibraryItWakesTheWaitingThreadOnClose) {
    set(SIG_DFL, 0);
    PtyPair pty;
    ASSERT_TRUE(pty.opened());
    auto line = open(pty.take());
    std::this_thread::sleep_for(20ms); // in its wait by now
    EXPECT_EQ(line->capturePath(), ModemCapture::Path::waiting);
    EXPECT_TRUE(closes(line, pty));
    EXPECT_NE(handler(), SIG_DFL) << "the library's handler is in place";
}

// The program's handler, with SA_RESTART or without, and SIG_IGN stay; the port polls, and the
// program gets no signal from the library.
TEST_F(WakeSignal, TakenByTheProgramItIsLeftAloneAndThePortPolls) {
    const struct {
        const char* name;
        void (*handler)(int);
        int flags;
    } cases[] = {
        {"a handler with SA_RESTART", programHandler, SA_RESTART},
        {"a handler", programHandler, 0},
        {"SIG_IGN", SIG_IGN, 0},
    };
    for (const auto& c : cases) {
        set(c.handler, c.flags);
        programSignals.store(0);
        PtyPair pty;
        ASSERT_TRUE(pty.opened());
        auto line = open(pty.take());
        std::this_thread::sleep_for(120ms); // two turns of the library's 50 ms timer
        EXPECT_EQ(line->capturePath(), ModemCapture::Path::polling) << c.name;
        EXPECT_TRUE(closes(line, pty)) << c.name;
        EXPECT_EQ(programSignals.load(), 0) << c.name;
        EXPECT_EQ(handler(), c.handler) << c.name;
    }
}

// A handler with SA_RESTART put in while the thread waits makes the wait restart after every
// signal: closing gives the thread up after a bounded time, and the thread ends at the line's
// next change, closing the terminal.
TEST_F(WakeSignal, TakenWhileTheThreadWaitsClosingStillReturns) {
    set(SIG_DFL, 0);
    PtyPair pty;
    ASSERT_TRUE(pty.opened());
    const int terminal = pty.take();
    auto line = open(terminal);
    std::this_thread::sleep_for(20ms);
    set(programHandler, SA_RESTART);
    EXPECT_TRUE(closes(line, pty));
    pty.change();
    // Until then its timer may still signal, which the signal's default action must not see.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (fcntl(terminal, F_GETFD) != -1 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(fcntl(terminal, F_GETFD), -1) << "the thread has ended and closed the terminal";
}

} // namespace
