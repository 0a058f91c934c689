// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finding adapters on Windows: the COM ports of USB devices, as SetupAPI lists them.

#include <string>
#include <vector>

namespace zelpix {

// One COM port as SetupAPI reports it.
struct ComPortRecord {
    std::string portName; // the port's "PortName", such as COM3
    // Device instance IDs from the port's own device up to the root, such as
    // "CONVBUS\VID_1234+PID_5678+A1B2C3\0000", "USB\VID_1234&PID_5678\A1B2C3", ...
    std::vector<std::string> deviceIds;
};

// Whether the port belongs to a USB device: its device or one it hangs from was found by the
// USB bus (a converter's own bus driver may sit between them).
bool isUsbPort(const ComPortRecord& port);

// The names of the USB ports among `ports`, in port-name order (COM3 before COM10); a record
// whose name is no COM port name is left out.
std::vector<std::string> usbComPortNames(const std::vector<ComPortRecord>& ports);

// Every COM port present now (the COM-port device interface class); empty when none can be listed.
std::vector<ComPortRecord> presentComPorts();

} // namespace zelpix
