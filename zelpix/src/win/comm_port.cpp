// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm_port.h"

#include "win_text.h"
#include "zelpix.h"

namespace zelpix {
namespace {

class SystemCommCalls final : public CommCalls {
public:
    BOOL getCommModemStatus(HANDLE port, DWORD* bits) override {
        return GetCommModemStatus(port, bits);
    }
    BOOL setCommMask(HANDLE port, DWORD mask) override { return SetCommMask(port, mask); }
    BOOL waitCommEvent(HANDLE port, DWORD* events, OVERLAPPED* overlapped) override {
        return WaitCommEvent(port, events, overlapped);
    }
    BOOL getOverlappedResult(HANDLE port, OVERLAPPED* overlapped, DWORD* bytes,
                             BOOL wait) override {
        return GetOverlappedResult(port, overlapped, bytes, wait);
    }
    BOOL cancelIoEx(HANDLE port, OVERLAPPED* overlapped) override {
        return CancelIoEx(port, overlapped);
    }
};

constexpr DWORD lineEvents = EV_CTS | EV_DSR;

// A driver that cannot wait for events says so with one of these; anything else means the port
// is gone.
bool meansUnsupported(DWORD error) {
    return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
           error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED;
}

} // namespace

std::uint32_t modemStatus(DWORD bits) {
    return ((bits & MS_CTS_ON) != 0 ? ZELPIX_CTS_ON : 0u) |
           ((bits & MS_DSR_ON) != 0 ? ZELPIX_DSR_ON : 0u);
}

CommCalls& CommCalls::system() {
    static SystemCommCalls calls;
    return calls;
}

CommPort::CommPort(HANDLE port, CommCalls& calls)
    : port_(port), calls_(calls), waitDone_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      woken_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    overlapped_.hEvent = waitDone_;
}

CommPort::~CommPort() {
    if (pending_) {
        cancelPending();
    }
    CloseHandle(port_);
    CloseHandle(waitDone_);
    CloseHandle(woken_);
}

std::unique_ptr<CommPort> CommPort::open(const std::string& name, std::string& why) {
    // Reading only and no SetCommState, SetupComm or PurgeComm: the port keeps every setting.
    // Overlapped, so that a wait for an event can be ended from another thread.
    const std::wstring device = L"\\\\.\\" + utf16(name);
    const HANDLE port = CreateFileW(device.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        why = openErrorText(GetLastError());
        return nullptr;
    }
    auto opened = std::make_unique<CommPort>(port, CommCalls::system());
    if (opened->waitDone_ == nullptr || opened->woken_ == nullptr) {
        why = systemErrorText(GetLastError());
        return nullptr;
    }
    std::uint32_t status = 0;
    if (!opened->lines(status)) {
        why = "its modem lines cannot be read (" + systemErrorText(GetLastError()) + ")";
        return nullptr;
    }
    return opened;
}

bool CommPort::lines(std::uint32_t& status) {
    DWORD bits = 0;
    if (!calls_.getCommModemStatus(port_, &bits)) {
        return false;
    }
    status = modemStatus(bits);
    return true;
}

void CommPort::prepareWaiter() {
    // Windows' counterpart of the real-time priority the thread asks for on Linux: it sleeps in
    // the driver nearly always, and a busy machine should not delay its wake-ups.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    eventsAsked_ = calls_.setCommMask(port_, lineEvents) != FALSE;
}

CommPort::Wait CommPort::waitForChange() {
    if (!eventsAsked_) {
        return Wait::unsupported;
    }
    bool began = false;
    if (!pending_) {
        ResetEvent(waitDone_);
        events_ = 0;
        if (calls_.waitCommEvent(port_, &events_, &overlapped_)) {
            tally(events_);
            return (events_ & lineEvents) != 0 ? Wait::changed : Wait::interrupted;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING) {
            return meansUnsupported(error) ? Wait::unsupported : Wait::failed;
        }
        pending_ = true;
        began = true;
    }
    // Only a wait begun now began after the last look (one left pending by a failure did not).
    waiting_.store(began);
    const HANDLE either[] = {waitDone_, woken_};
    const DWORD which = WaitForMultipleObjects(2, either, FALSE, INFINITE);
    waiting_.store(false);
    if (which == WAIT_OBJECT_0 + 1) {
        cancelPending();
        return Wait::interrupted;
    }
    if (which != WAIT_OBJECT_0) {
        return Wait::failed;
    }
    pending_ = false;
    DWORD bytes = 0;
    if (!calls_.getOverlappedResult(port_, &overlapped_, &bytes, FALSE)) {
        return GetLastError() == ERROR_OPERATION_ABORTED ? Wait::interrupted : Wait::failed;
    }
    tally(events_);
    // A mask of 0: the event mask was changed under the wait, which ends it without an event.
    return (events_ & lineEvents) != 0 ? Wait::changed : Wait::interrupted;
}

void CommPort::wake(std::thread&) {
    SetEvent(woken_);
}

void CommPort::cancelPending() {
    calls_.cancelIoEx(port_, &overlapped_);
    DWORD bytes = 0;
    // A wait that ended with an event before the cancel reached it keeps its event.
    if (calls_.getOverlappedResult(port_, &overlapped_, &bytes, TRUE)) {
        tally(events_);
    }
    pending_ = false;
}

bool CommPort::quietSince(const Counts&) {
    // waitDone_ is manual-reset and reset only before the next wait begins, which the capture
    // thread does after its next look: once the wait has ended, it reads set until then.
    return waiting_.load() && WaitForSingleObject(waitDone_, 0) == WAIT_TIMEOUT;
}

bool CommPort::counts(Counts& counts) {
    if (!eventsAsked_) {
        return false;
    }
    counts = counts_;
    return true;
}

void CommPort::tally(DWORD events) {
    counts_.cts += (events & EV_CTS) != 0 ? 1u : 0u;
    counts_.dsr += (events & EV_DSR) != 0 ? 1u : 0u;
}

} // namespace zelpix
