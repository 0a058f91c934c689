// SPDX-License-Identifier: GPL-3.0-or-later
#include "com_ports.h"

#include "port_names.h"
#include "win_text.h"

#include <windows.h>

#include <cfgmgr32.h>
#include <initguid.h>
#include <setupapi.h>
#include <winioctl.h>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace zelpix {
namespace {

// The bus that found a device: its instance ID up to the first backslash.
bool enumeratedByUsb(std::string_view deviceId) {
    // Without a backslash find() gives npos and the whole ID is compared. "USB\VID_1234" yields
    // "USB", while "USBSTOR\..." fails on its length.
    const std::string_view enumerator = deviceId.substr(0, deviceId.find('\\'));
    return enumerator.size() == 3 &&
           std::equal(enumerator.begin(), enumerator.end(), "USB", [](char a, char b) {
               // The cast matters because toupper() is undefined for negative char values; only
               // the ID's side needs upper-casing.
               return std::toupper(static_cast<unsigned char>(a)) == b;
           });
}

std::string portNameOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
    const HKEY key =
        SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    // SetupDiOpenDevRegKey() reports failure with INVALID_HANDLE_VALUE, not with a null key.
    if (key == INVALID_HANDLE_VALUE) {
        return {};
    }
    wchar_t name[64] = {};
    // The registry does not guarantee a terminated string. Of the 128 zeroed bytes at most 126 are
    // filled, so the last character stays zero; a longer value makes the read fail and gives an
    // empty name.
    DWORD size = sizeof(name) - sizeof(wchar_t); // room for the terminating zero
    DWORD type = 0;
    const LONG read =
        RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS || type != REG_SZ) {
        return {};
    }
    return utf8(name);
}

// The instance IDs of the device and of every device above it.
std::vector<std::string> deviceIdsUpFrom(DEVINST node) {
    std::vector<std::string> ids;
    // A device tree is a few levels deep; the bound only guards against a loop.
    for (int depth = 0; depth < 32; ++depth) {
        wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
        if (CM_Get_Device_IDW(node, id, MAX_DEVICE_ID_LEN + 1, 0) != CR_SUCCESS) {
            break;
        }
        ids.push_back(utf8(id));
        DEVINST parent = 0;
        // The normal way out: the root of the device tree has no parent. An error on the way up
        // ends the walk too, keeping the IDs gathered so far.
        if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS) {
            break;
        }
        node = parent;
    }
    return ids;
}

} // namespace

bool isUsbPort(const ComPortRecord& port) {
    return std::any_of(port.deviceIds.begin(), port.deviceIds.end(),
                       [](const std::string& id) { return enumeratedByUsb(id); });
}

std::vector<std::string> usbComPortNames(const std::vector<ComPortRecord>& ports) {
    std::vector<std::string> names;
    for (const ComPortRecord& port : ports) {
        if (isComPortName(port.portName) && isUsbPort(port)) {
            names.push_back(port.portName);
        }
    }
    // A plain string order would put COM10 before COM3.
    std::sort(names.begin(), names.end(), portNameLess);
    return names;
}

std::vector<ComPortRecord> presentComPorts() {
    const HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_COMPORT, nullptr, nullptr,
                                              DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::vector<ComPortRecord> ports;
    SP_DEVINFO_DATA device{};
    // SetupAPI checks this size and refuses the structure if it is not set before the first call.
    device.cbSize = sizeof(device);
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        ComPortRecord port{portNameOf(set, device), deviceIdsUpFrom(device.DevInst)};
        // Devices whose name could not be read are skipped without ending the enumeration.
        if (!port.portName.empty()) {
            ports.push_back(std::move(port));
        }
    }
    // Released only after the loop, because portNameOf() opens each device's key through the set.
    SetupDiDestroyDeviceInfoList(set);
    return ports;
}

} // namespace zelpix
