// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial_line.h"

namespace zelpix {

std::unique_ptr<SerialLine> SerialLine::open(const std::string& name, std::string& why) {
    auto port = CommPort::open(name, why);
    if (!port) {
        return nullptr;
    }
    return std::make_unique<SerialLine>(std::move(port));
}

} // namespace zelpix
