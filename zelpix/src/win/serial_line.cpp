// SPDX-License-Identifier: GPL-3.0-or-later
// Real adapters on Windows: the COM ports of USB devices.
#include "serial_line.h"

#include "win/com_ports.h"
#include "win/comm_port.h"

namespace zelpix {

std::vector<std::string> usbPortNames() {
    return usbComPortNames(presentComPorts());
}

std::unique_ptr<SerialLine> SerialLine::open(const std::string& path, std::string& why) {
    auto port = CommPort::open(path, why);
    if (!port) {
        return nullptr;
    }
    std::uint32_t status = 0;
    if (!port->lines(status)) {
        why = "its modem lines cannot be read";
        return nullptr;
    }
    return std::make_unique<SerialLine>(std::move(port), status);
}

} // namespace zelpix
