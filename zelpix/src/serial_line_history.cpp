// SPDX-License-Identifier: GPL-3.0-or-later
// What a serial line does on every system once its port is open: a capture thread records the
// line's history, and reads are answered from the port and the history.
#include "serial_line.h"

namespace zelpix {

SerialLine::SerialLine(std::unique_ptr<ModemPort> port, std::uint32_t status)
    : port_(std::move(port)), history_(std::make_shared<LineHistory>(monotonicNs(), status)),
      capture_(std::make_unique<ModemCapture>(port_, history_)) {}

SerialLine::~SerialLine() {
    capture_.reset();
}

bool SerialLine::readStatus(std::uint32_t& status) {
    return port_->lines(status);
}

Lookup SerialLine::statusAt(std::int64_t instantNs, std::uint32_t& status) {
    // The capture thread reads the lines and finds an unplugged adapter within a wait or a poll;
    // reading them here too would cost each tick a round trip to the adapter.
    if (capture_->lost()) {
        return Lookup::failed;
    }
    return history_->statusAt(instantNs, monotonicNs(), status);
}

Lookup SerialLine::changesSince(std::int64_t sinceNs, ZelpixChange* changes, std::size_t capacity,
                                std::size_t& count) {
    return history_->changesSince(sinceNs, monotonicNs(), changes, capacity, count);
}

std::int64_t SerialLine::observedUpTo() {
    return capture_->observedUpTo();
}

} // namespace zelpix
