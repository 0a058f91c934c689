// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Real adapters: serial ports, read for their modem lines only. Found through libserialport and
// opened as tty devices on Linux (serial_line.cpp), found through SetupAPI and opened as COM ports
// on Windows (win/serial_line.cpp); the rest is the same on both (serial_line_history.cpp).

#include "line.h"
#include "line_history.h"
#include "modem_capture.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelpix {

#ifndef _WIN32
// The modem-status word for the kernel's modem-line bits (TIOCM_CTS, TIOCM_DSR).
std::uint32_t modemStatus(int lines);
#endif

// Port-name order: runs of digits compare as numbers, so ttyUSB2 comes before ttyUSB10.
bool portNameLess(std::string_view a, std::string_view b);

// The system's USB serial ports in port-name order; empty when they cannot be listed.
std::vector<std::string> usbPortNames();

// A serial device, read for its modem lines only: its history is recorded by a capture thread.
class SerialLine final : public Line {
public:
    // Opens `path` (on Windows a port name such as COM3) for reading, without touching its
    // settings, and reads its modem lines once; on failure returns null and says why in `why`, in a
    // few words that follow "cannot open <path>: ".
    static std::unique_ptr<SerialLine> open(const std::string& path, std::string& why);

    // A line on `port`, whose lines read `status` now; starts the capture thread.
    SerialLine(std::unique_ptr<ModemPort> port, std::uint32_t status);
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;
    // Stops and joins the capture thread, then closes the port.
    ~SerialLine() override;

    // Fails, never blocks, once the adapter is unplugged.
    bool readStatus(std::uint32_t& status) override;
    // Fails once the capture thread has found the adapter unplugged, whatever the instant; reads
    // the history only, never the port.
    Lookup statusAt(std::int64_t instantNs, std::uint32_t& status) override;
    // Answers from the history also after the adapter was unplugged.
    Lookup changesSince(std::int64_t sinceNs, ZelpixChange* changes, std::size_t capacity,
                        std::size_t& count) override;
    // The capture's mark (ModemCapture::observedUpTo()); after an unplug, its last look.
    std::int64_t observedUpTo() override;

    ModemCapture::Path capturePath() const { return capture_->path(); }
    bool lost() const { return capture_->lost(); }

private:
    // Shared with the capture thread, which may outlive the line (ModemCapture::~ModemCapture).
    std::shared_ptr<ModemPort> port_;
    std::shared_ptr<LineHistory> history_;
    std::unique_ptr<ModemCapture> capture_; // last: stopped before the rest goes
};

#ifndef _WIN32
// The ioctl() calls a tty port makes, as ioctl(fd, request, argument); tests put a
// pseudo-terminal behind them.
using TtyIoctl = int (*)(int fd, unsigned long request, void* argument);
int systemIoctl(int fd, unsigned long request, void* argument);

// The modem lines of the tty device open on `fd`, which the port closes when destroyed. It wakes
// its capture thread with the signal SIGRTMAX-2 when the program leaves that signal to the
// library; otherwise (a handler of the program's own, or SIG_IGN) it cannot wait, and its lines
// are polled.
std::unique_ptr<ModemPort> ttyModemPort(int fd, TtyIoctl ioctl = systemIoctl);
// The signal that wakes a waiting capture thread.
int wakeSignal();
#endif

} // namespace zelpix
