// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Real adapters on Windows: COM ports of USB devices, read for their modem lines only.

#include "com_ports.h"
#include "comm_port.h"
#include "line.h"

#include <memory>
#include <string>

namespace zelpix {

class SerialLine final : public Line {
public:
    // Opens the port `name` (COM3) for reading, without changing its settings, and reads its
    // modem lines once; on failure returns null and says why in `why`, in a few words that follow
    // "cannot open <name>: ".
    static std::unique_ptr<SerialLine> open(const std::string& name, std::string& why);

    explicit SerialLine(std::unique_ptr<CommPort> port) : port_(std::move(port)) {}

    // Fails, never blocks, once the adapter is unplugged.
    bool readStatus(std::uint32_t& status) override { return port_->lines(status); }

private:
    std::unique_ptr<CommPort> port_;
};

} // namespace zelpix
