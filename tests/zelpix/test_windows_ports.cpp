// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows backend: which COM ports are USB adapters (SetupAPI's answers faked), the modem
// bits, the error texts, and waiting for a line to change with the comm calls behind a fake line,
// alone and under the capture thread.
#include "serial_line.h"
#include "win/com_ports.h"
#include "win/comm_port.h"
#include "win/win_text.h"

#include "zelpix.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using zelpix::CommPort;
using zelpix::ComPortRecord;

TEST(UsbComPorts, OnlyPortsOfUsbDevicesInNumberOrder) {
    const std::vector<ComPortRecord> present{
        // A converter behind its own bus driver: USB one level up.
        {"COM10",
         {"CONVBUS\\VID_1234+PID_5678+A1B2C3D4A\\0000", "USB\\VID_1234&PID_5678\\A1B2C3D4",
          "USB\\ROOT_HUB30\\4&1C2C5A8&0&0", "PCI\\VEN_1234&DEV_5678&SUBSYS_00000000&REV_10\\3&11"}},
        // The built-in UART.
        {"COM1",
         {"ACPI\\PNP0501\\0", "ACPI\\PNP0A08\\0", "ACPI_HAL\\PNP0C08\\0", "ROOT\\ACPI_HAL\\0000"}},
        // A converter the USB bus found itself (lower case as some drivers write it).
        {"COM3", {"usb\\VID_1234&PID_5678\\0001", "USB\\ROOT_HUB30\\4&1C2C5A8&0&0"}},
        // A Bluetooth serial link and a modem of the PCI bus.
        {"COM4",
         {"BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&FFFF\\7&2C3E",
          "BTH\\MS_BTHBRB\\6&1"}},
        {"COM5", {"PCI\\VEN_1234&DEV_5678\\4&2A"}},
        // A USB device whose name is no COM port name, and a "USBx" bus that is not USB.
        {"PORTA0", {"USB\\VID_1234&PID_5678\\1"}},
        {"COM6", {"USBPRINT\\X\\1", "ROOT\\X\\0000"}},
        {"COM2", {"USB\\VID_1234&PID_5678\\5&3A"}},
        // Nothing known about its device.
        {"COM7", {}},
    };
    const std::vector<std::string> expected{"COM2", "COM3", "COM10"};
    EXPECT_EQ(zelpix::usbComPortNames(present), expected);
}

TEST(ModemStatus, CtsAndDsrKeepTheirBitsAndRingAndCarrierAreDropped) {
    const struct {
        DWORD bits;
        std::uint32_t status;
    } cases[] = {
        {0, 0},
        {MS_CTS_ON, ZELPIX_CTS_ON},
        {MS_DSR_ON, ZELPIX_DSR_ON},
        {MS_RING_ON | MS_RLSD_ON, 0},
        {MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON, ZELPIX_CTS_ON | ZELPIX_DSR_ON},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zelpix::modemStatus(c.bits), c.status) << "bits " << c.bits;
    }
}

TEST(ErrorText, SystemWordsWithoutFullStopAndInUseSaidPlainly) {
    const std::string missing = zelpix::systemErrorText(ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(missing.empty());
    EXPECT_FALSE(missing.ends_with(".") || missing.ends_with("\n")) << missing;
    EXPECT_EQ(zelpix::openErrorText(ERROR_FILE_NOT_FOUND), missing);

    for (const DWORD held : {DWORD{ERROR_ACCESS_DENIED}, DWORD{ERROR_SHARING_VIOLATION}}) {
        const std::string why = zelpix::openErrorText(held);
        EXPECT_TRUE(why.starts_with(zelpix::systemErrorText(held))) << why;
        EXPECT_NE(why.find("in use by another program"), std::string::npos) << why;
    }
}

TEST(ErrorText, Utf16AndBack) {
    const std::string text = "Zugriff verweigert \xC3\xA4\xE2\x82\xAC"; // ä €
    EXPECT_EQ(zelpix::utf16(text), L"Zugriff verweigert \u00E4\u20AC");
    EXPECT_EQ(zelpix::utf8(zelpix::utf16(text)), text);
}

// A serial driver as WaitCommEvent sees it: events for the lines in the mask end a pending wait,
// and are kept for the next wait when none is pending. OVERLAPPED::Internal holds the result of
// a finished wait, as Windows keeps its status there.
class FakeLine final : public zelpix::CommCalls {
public:
    BOOL getCommModemStatus(HANDLE, DWORD* bits) override {
        const std::lock_guard lock(mutex_);
        if (gone_) {
            SetLastError(ERROR_BAD_COMMAND);
            return FALSE;
        }
        *bits = bits_;
        return TRUE;
    }
    BOOL setCommMask(HANDLE, DWORD mask) override {
        const std::lock_guard lock(mutex_);
        if (!eventsSupported_) {
            SetLastError(ERROR_INVALID_FUNCTION);
            return FALSE;
        }
        mask_ = mask;
        if (pending_ != nullptr) {
            finish(ERROR_SUCCESS, 0);
        }
        return TRUE;
    }
    BOOL waitCommEvent(HANDLE, DWORD* events, OVERLAPPED* overlapped) override {
        const std::lock_guard lock(mutex_);
        if (gone_) {
            SetLastError(ERROR_BAD_COMMAND);
            return FALSE;
        }
        if (kept_ != 0) {
            *events = kept_;
            kept_ = 0;
            return TRUE;
        }
        pending_ = overlapped;
        pendingEvents_ = events;
        overlapped->Internal = stillPending;
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }
    BOOL getOverlappedResult(HANDLE, OVERLAPPED* overlapped, DWORD* bytes, BOOL wait) override {
        if (wait) {
            WaitForSingleObject(overlapped->hEvent, INFINITE);
        }
        const std::lock_guard lock(mutex_);
        *bytes = 0;
        if (overlapped->Internal == stillPending) {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        if (overlapped->Internal != ERROR_SUCCESS) {
            SetLastError(static_cast<DWORD>(overlapped->Internal));
            return FALSE;
        }
        return TRUE;
    }
    BOOL cancelIoEx(HANDLE, OVERLAPPED* overlapped) override {
        const std::lock_guard lock(mutex_);
        if (pending_ != overlapped) {
            SetLastError(ERROR_NOT_FOUND);
            return FALSE;
        }
        finish(ERROR_OPERATION_ABORTED, 0);
        return TRUE;
    }

    // What the test does to the line.
    void set(DWORD bits) {
        const std::lock_guard lock(mutex_);
        const DWORD changed = bits ^ bits_;
        bits_ = bits;
        const DWORD events = mask_ & (((changed & MS_CTS_ON) != 0 ? EV_CTS : 0u) |
                                      ((changed & MS_DSR_ON) != 0 ? EV_DSR : 0u));
        if (events == 0) {
            return;
        }
        if (pending_ != nullptr) {
            finish(ERROR_SUCCESS, events);
        } else {
            kept_ |= events;
        }
    }
    void unplug() {
        const std::lock_guard lock(mutex_);
        gone_ = true;
        if (pending_ != nullptr) {
            finish(ERROR_BAD_COMMAND, 0);
        }
    }
    void refuseEvents() { eventsSupported_ = false; }

    bool waitPending() {
        const std::lock_guard lock(mutex_);
        return pending_ != nullptr;
    }
    DWORD mask() {
        const std::lock_guard lock(mutex_);
        return mask_;
    }

private:
    static constexpr ULONG_PTR stillPending = 0x103; // STATUS_PENDING

    void finish(DWORD result, DWORD events) {
        *pendingEvents_ = events;
        pending_->Internal = result;
        SetEvent(pending_->hEvent);
        pending_ = nullptr;
        pendingEvents_ = nullptr;
    }

    std::mutex mutex_;
    DWORD bits_ = MS_DSR_ON;
    DWORD mask_ = 0;
    DWORD kept_ = 0;
    bool gone_ = false;
    bool eventsSupported_ = true;
    OVERLAPPED* pending_ = nullptr;
    DWORD* pendingEvents_ = nullptr;
};

using namespace std::chrono_literals;

class CommPortWait : public testing::Test {
protected:
    // The port takes any handle it can close.
    CommPortWait() : port_(CreateEventW(nullptr, TRUE, FALSE, nullptr), line_) {}

    // Waits on a thread of its own, as the capture thread does.
    std::future<CommPort::Wait> waitOnAThread() {
        return std::async(std::launch::async, [this] { return port_.waitForChange(); });
    }
    // Until the driver holds the wait.
    void untilPending() {
        for (int i = 0; i < 5000 && !line_.waitPending(); ++i) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(line_.waitPending());
    }

    FakeLine line_;
    CommPort port_;
    std::thread waiter_; // wake() takes the waiting thread, which it does not need here
};

TEST_F(CommPortWait, AsksForCtsAndDsrEventsOnly) {
    port_.prepareWaiter();
    EXPECT_EQ(line_.mask(), DWORD{EV_CTS | EV_DSR});
}

TEST_F(CommPortWait, ChangeEndsAPendingWaitAndTheLinesShowIt) {
    port_.prepareWaiter();
    auto waited = waitOnAThread();
    untilPending();
    line_.set(MS_CTS_ON | MS_DSR_ON);
    ASSERT_EQ(waited.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waited.get(), CommPort::Wait::changed);
    std::uint32_t status = 0;
    ASSERT_TRUE(port_.lines(status));
    EXPECT_EQ(status, ZELPIX_CTS_ON | ZELPIX_DSR_ON);
}

TEST_F(CommPortWait, ChangeBetweenWaitsEndsTheNextWaitAtOnce) {
    port_.prepareWaiter();
    line_.set(0); // DSR off
    EXPECT_EQ(port_.waitForChange(), CommPort::Wait::changed);
    EXPECT_FALSE(line_.waitPending());
}

TEST_F(CommPortWait, RingAndCarrierDoNotEndAWait) {
    port_.prepareWaiter();
    auto waited = waitOnAThread();
    untilPending();
    line_.set(MS_DSR_ON | MS_RING_ON | MS_RLSD_ON);
    EXPECT_EQ(waited.wait_for(50ms), std::future_status::timeout);
    line_.set(MS_RING_ON);
    ASSERT_EQ(waited.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waited.get(), CommPort::Wait::changed);
}

TEST_F(CommPortWait, WakeEndsAPendingWaitAndTheDriverWaitWithIt) {
    port_.prepareWaiter();
    auto waited = waitOnAThread();
    untilPending();
    port_.wake(waiter_);
    ASSERT_EQ(waited.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waited.get(), CommPort::Wait::interrupted);
    EXPECT_FALSE(line_.waitPending());
    // The port waits again as before.
    auto again = waitOnAThread();
    untilPending();
    line_.set(MS_CTS_ON | MS_DSR_ON);
    ASSERT_EQ(again.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(again.get(), CommPort::Wait::changed);
}

// A stop asked for before the thread reaches its wait still ends that wait.
TEST_F(CommPortWait, WakeBeforeTheWaitEndsTheNextWait) {
    port_.prepareWaiter();
    port_.wake(waiter_);
    auto waited = waitOnAThread();
    ASSERT_EQ(waited.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waited.get(), CommPort::Wait::interrupted);
    EXPECT_FALSE(line_.waitPending());
}

TEST_F(CommPortWait, UnplugEndsTheWaitAsFailedAndTheLinesCannotBeRead) {
    port_.prepareWaiter();
    auto waited = waitOnAThread();
    untilPending();
    line_.unplug();
    ASSERT_EQ(waited.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waited.get(), CommPort::Wait::failed);
    std::uint32_t status = 0x1234;
    EXPECT_FALSE(port_.lines(status));
    EXPECT_EQ(port_.waitForChange(), CommPort::Wait::failed);
}

// Windows keeps no counts to compare: the line is proved quiet only while a wait the port began
// is pending in the driver, its event not set.
TEST_F(CommPortWait, QuietOnlyWhileAWaitItBeganIsPendingWithoutAnEvent) {
    port_.prepareWaiter();
    EXPECT_FALSE(port_.quietSince({})) << "no wait";
    auto waited = waitOnAThread();
    untilPending();
    bool quiet = false; // the port marks its wait just after the driver holds it
    for (int i = 0; i < 5000 && !(quiet = port_.quietSince({})); ++i) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(quiet);
    line_.set(MS_CTS_ON | MS_DSR_ON);
    EXPECT_FALSE(port_.quietSince({})) << "the wait's event is set as the change comes";
    ASSERT_EQ(waited.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waited.get(), CommPort::Wait::changed);
    EXPECT_FALSE(port_.quietSince({}));
    // A change between two waits ends the next one at once: never quiet in between.
    line_.set(MS_DSR_ON);
    EXPECT_FALSE(port_.quietSince({}));
    EXPECT_EQ(port_.waitForChange(), CommPort::Wait::changed);
    EXPECT_FALSE(port_.quietSince({}));
}

TEST_F(CommPortWait, ADriverWithoutEventsCannotWait) {
    line_.refuseEvents();
    port_.prepareWaiter();
    EXPECT_EQ(port_.waitForChange(), CommPort::Wait::unsupported);
    // Without prepareWaiter() the port cannot wait either.
    FakeLine other;
    CommPort unprepared(CreateEventW(nullptr, TRUE, FALSE, nullptr), other);
    EXPECT_EQ(unprepared.waitForChange(), CommPort::Wait::unsupported);
}

// The capture thread on a COM port: each change stamped on the monotonic clock when the driver
// ends the wait, the port lost when the adapter goes, and closing while it waits.
TEST(CommPortCapture, RecordsChangesWithTheirTimesUntilTheAdapterGoes) {
    FakeLine fake;
    zelpix::SerialLine line(
        std::make_unique<CommPort>(CreateEventW(nullptr, TRUE, FALSE, nullptr), fake),
        ZELPIX_DSR_ON);
    const std::int64_t opened = zelpix::monotonicNs();
    const DWORD levels[] = {MS_CTS_ON | MS_DSR_ON, MS_DSR_ON, MS_CTS_ON | MS_DSR_ON};
    std::vector<std::int64_t> before;
    std::vector<std::int64_t> after;
    std::vector<ZelpixChange> changes(8);
    std::size_t count = 0;
    for (const DWORD level : levels) {
        for (int i = 0; i < 5000 && !fake.waitPending(); ++i) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(fake.waitPending());
        before.push_back(zelpix::monotonicNs());
        const std::size_t expected = count + 1;
        fake.set(level);
        for (int i = 0; i < 5000 && count < expected; ++i) {
            ASSERT_EQ(line.changesSince(opened, changes.data(), changes.size(), count),
                      zelpix::Lookup::ok);
            if (count < expected) {
                std::this_thread::sleep_for(1ms);
            }
        }
        after.push_back(zelpix::monotonicNs());
        ASSERT_EQ(count, expected);
    }
    EXPECT_EQ(line.capturePath(), zelpix::ModemCapture::Path::waiting);
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(changes[i].status, zelpix::modemStatus(levels[i])) << i;
        EXPECT_GE(changes[i].monotonicNs, before[i]) << i;
        EXPECT_LE(changes[i].monotonicNs, after[i]) << i;
    }

    fake.unplug();
    for (int i = 0; i < 5000 && !line.lost(); ++i) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(line.lost());
    std::uint32_t status = 0;
    EXPECT_EQ(line.statusAt(zelpix::monotonicNs(), status), zelpix::Lookup::failed);
    // The history stays readable.
    EXPECT_EQ(line.changesSince(opened, changes.data(), changes.size(), count), zelpix::Lookup::ok);
    EXPECT_EQ(count, std::size(levels));
}

// While the thread's wait is pending the mark is the moment of asking; a change that comes after
// is stamped after it, measured at the wake.
TEST(CommPortCapture, TheMarkIsNowWhileTheWaitIsPendingAndAChangeComesAfterIt) {
    FakeLine fake;
    zelpix::SerialLine line(
        std::make_unique<CommPort>(CreateEventW(nullptr, TRUE, FALSE, nullptr), fake),
        ZELPIX_DSR_ON);
    const std::int64_t opened = zelpix::monotonicNs();
    for (int i = 0; i < 5000 && !fake.waitPending(); ++i) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(fake.waitPending());
    std::int64_t before = 0;
    std::int64_t mark = -1;
    for (int i = 0; i < 5000 && mark < before; ++i) { // the wait is marked just after pending
        before = zelpix::monotonicNs();
        mark = line.observedUpTo();
        if (mark < before) {
            std::this_thread::sleep_for(1ms);
        }
    }
    EXPECT_GE(mark, before);
    EXPECT_LE(mark, zelpix::monotonicNs());
    fake.set(MS_CTS_ON | MS_DSR_ON);
    std::vector<ZelpixChange> changes(8);
    std::size_t count = 0;
    for (int i = 0; i < 5000 && count < 1; ++i) {
        ASSERT_EQ(line.changesSince(opened, changes.data(), changes.size(), count),
                  zelpix::Lookup::ok);
        if (count < 1) {
            std::this_thread::sleep_for(1ms);
        }
    }
    ASSERT_EQ(count, 1u);
    EXPECT_GT(changes[0].monotonicNs, mark);
    EXPECT_EQ(changes[0].flags, 0u);
}

TEST(CommPortCapture, ClosingWhileTheThreadWaitsEndsTheDriverWait) {
    FakeLine fake;
    {
        zelpix::SerialLine line(
            std::make_unique<CommPort>(CreateEventW(nullptr, TRUE, FALSE, nullptr), fake), 0);
        for (int i = 0; i < 5000 && !fake.waitPending(); ++i) {
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(fake.waitPending());
    }
    EXPECT_FALSE(fake.waitPending());
}

} // namespace
