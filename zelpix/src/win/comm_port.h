// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A COM port's modem lines on Windows: read them (GetCommModemStatus), and wait in the driver
// for CTS or DSR to change (SetCommMask and an overlapped WaitCommEvent) until a change comes or
// another thread wakes the waiter. The Win32 calls go through CommCalls, so tests put a fake
// line behind them.

#include "modem_capture.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace zelpix {

// The modem-status word for GetCommModemStatus' bits: MS_CTS_ON and MS_DSR_ON are already
// ZELPIX_CTS_ON and ZELPIX_DSR_ON; the ring and carrier bits are dropped.
std::uint32_t modemStatus(DWORD bits);

// The Win32 calls made on a port's handle, each as its namesake.
class CommCalls {
public:
    virtual ~CommCalls() = default;
    virtual BOOL getCommModemStatus(HANDLE port, DWORD* bits) = 0;
    virtual BOOL setCommMask(HANDLE port, DWORD mask) = 0;
    virtual BOOL waitCommEvent(HANDLE port, DWORD* events, OVERLAPPED* overlapped) = 0;
    virtual BOOL getOverlappedResult(HANDLE port, OVERLAPPED* overlapped, DWORD* bytes,
                                     BOOL wait) = 0;
    virtual BOOL cancelIoEx(HANDLE port, OVERLAPPED* overlapped) = 0;

    // The system's own functions.
    static CommCalls& system();
};

// The capture thread's view of a COM port (ModemPort).
class CommPort final : public ModemPort {
public:
    // Takes `port` (opened with FILE_FLAG_OVERLAPPED) and closes it when destroyed; `calls` must
    // outlive the CommPort.
    CommPort(HANDLE port, CommCalls& calls);
    CommPort(const CommPort&) = delete;
    CommPort& operator=(const CommPort&) = delete;
    ~CommPort() override;

    // Opens `name` (COM3) for reading only, changing none of its settings; null with the reason
    // in `why` when it cannot be opened.
    static std::unique_ptr<CommPort> open(const std::string& name, std::string& why);

    // The modem-status word now; false once the port is gone.
    bool lines(std::uint32_t& status) override;

    // Windows keeps no count of a line's changes: the port counts the driver's EV_CTS and EV_DSR
    // events instead, one each, so that an event whose line reads as before (a pulse that came
    // and went before the lines were read) is taken as two changes. False when the port cannot
    // wait for events.
    bool counts(Counts& counts) override;

    // Asks the driver for CTS and DSR events and raises the calling thread's priority; called once
    // on the waiting thread before it first waits. Without it (or if the driver refuses),
    // waitForChange() answers unsupported.
    void prepareWaiter() override;

    // Sleeps until CTS or DSR changes, or until wake(). The driver records events that come
    // while no wait is pending and ends the next wait at once, so a change between two waits is
    // not lost.
    Wait waitForChange() override;

    // Makes a waitForChange() in progress, or the next one, return interrupted. Any thread.
    void wake(std::thread& waiter) override;

    // Windows keeps no counts to compare: true while a wait that waitForChange() began (so after
    // the capture thread's last look) is still pending in the driver, its event not set. The
    // driver ends a wait at once for an event that came before it began, so no line has changed
    // since the wait before it ended. Any thread.
    bool quietSince(const Counts& seen) override;

private:
    // Ends the driver's pending wait (after wake()) and waits for it to be over, so that the
    // driver no longer writes into events_ or overlapped_.
    void cancelPending();
    // Counts the line events of a wait that ended.
    void tally(DWORD events);

    HANDLE port_;
    CommCalls& calls_;
    HANDLE waitDone_; // the overlapped wait's event (manual reset)
    HANDLE woken_;    // set by wake() (auto reset)
    bool eventsAsked_ = false;
    bool pending_ = false;
    // True from the moment a wait waitForChange() began is pending until it is over; read by
    // quietSince() on other threads.
    std::atomic<bool> waiting_{false};
    DWORD events_ = 0;
    Counts counts_{}; // only the waiting thread touches it
    OVERLAPPED overlapped_{};
};

} // namespace zelpix
