// SPDX-License-Identifier: GPL-3.0-or-later
// The capture thread on a COM port whose driver reports a pulse: an event for a line that reads as
// it did before the wait.
#include "serial_line.h"
#include "win/comm_port.h"

#include "zelpix.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using zelpix::CommPort;
using namespace std::chrono_literals;

// A port whose driver ends the first wait, once let go, with EV_CTS while CTS still reads off;
// it can wait no more after that, so the thread goes on polling the unchanged lines.
class PulseLine final : public zelpix::CommCalls {
public:
    BOOL getCommModemStatus(HANDLE, DWORD* bits) override {
        *bits = MS_DSR_ON;
        return TRUE;
    }
    BOOL setCommMask(HANDLE, DWORD) override { return TRUE; }
    BOOL waitCommEvent(HANDLE, DWORD* events, OVERLAPPED*) override {
        while (!go.load()) {
            std::this_thread::sleep_for(1ms);
        }
        if (pulsed_) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
        pulsed_ = true;
        *events = EV_CTS;
        return TRUE;
    }
    BOOL getOverlappedResult(HANDLE, OVERLAPPED*, DWORD*, BOOL) override { return FALSE; }
    BOOL cancelIoEx(HANDLE, OVERLAPPED*) override { return FALSE; }

    std::atomic<bool> go{false};

private:
    bool pulsed_ = false; // only the waiting thread touches it
};

// The event ended the wait: the pulse's first change is measured at the wake. Its second came
// somewhere before the lines read as before, so it is recovered.
TEST(CommPortCapture, AnEventWithTheLineAsBeforeIsAPulseMeasuredAtTheWakeThenRecovered) {
    PulseLine fake;
    // The port takes any handle it can close.
    auto port = std::make_unique<CommPort>(CreateEventW(nullptr, TRUE, FALSE, nullptr), fake);
    zelpix::SerialLine line(std::move(port), ZELPIX_DSR_ON);
    const std::int64_t before = zelpix::monotonicNs();
    fake.go.store(true);
    std::vector<ZelpixChange> changes(8);
    std::size_t count = 0;
    while (count < 2 && zelpix::monotonicNs() - before < 5'000'000'000) {
        ASSERT_EQ(line.changesSince(before, changes.data(), changes.size(), count),
                  zelpix::Lookup::ok);
        if (count < 2) {
            std::this_thread::sleep_for(1ms);
        }
    }
    const std::int64_t after = zelpix::monotonicNs();
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(changes[0].status, ZELPIX_CTS_ON | ZELPIX_DSR_ON);
    EXPECT_EQ(changes[1].status, ZELPIX_DSR_ON);
    EXPECT_GE(changes[0].monotonicNs, before);
    EXPECT_EQ(changes[0].flags, 0u) << "the wake's";
    EXPECT_EQ(changes[0].afterNs, changes[0].monotonicNs);
    EXPECT_EQ(changes[1].flags, ZELPIX_CHANGE_RECOVERED);
    EXPECT_GT(changes[1].monotonicNs, changes[0].monotonicNs);
    EXPECT_LE(changes[1].monotonicNs, after);
    EXPECT_LT(changes[1].afterNs, changes[0].monotonicNs)
        << "known only since the look before the wait";
    // The port can wait no more, so the thread reads the lines every millisecond: the mark is
    // its last look's, soon after the pulse's.
    std::this_thread::sleep_for(20ms);
    const std::int64_t mark = line.observedUpTo();
    EXPECT_GT(mark, changes[1].monotonicNs);
    EXPECT_LE(mark, zelpix::monotonicNs());
}

} // namespace
