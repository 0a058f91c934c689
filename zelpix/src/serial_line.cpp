#include "serial_line.h"

#include "zelpix.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace zelpix {
namespace {

// What a user denied access must do: join the group that owns the device.
std::string groupAdvice(const std::filesystem::path& device) {
    struct stat info {};
    if (::stat(device.c_str(), &info) == 0) {
        std::vector<char> buffer(16384);
        group entry{};
        group* found = nullptr;
        if (::getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 &&
            found != nullptr) {
            return std::string("; the user must be in group ") + found->gr_name +
                   ", which owns the device (then log in again)";
        }
    }
    return "; the user must be in the group that owns the device, usually dialout";
}

std::string errorText(int code) {
    return std::error_code(code, std::generic_category()).message();
}

} // namespace

std::uint32_t modemStatus(int signals) {
    return ((signals & SP_SIG_CTS) != 0 ? ZELPIX_CTS_ON : 0u) |
           ((signals & SP_SIG_DSR) != 0 ? ZELPIX_DSR_ON : 0u);
}

std::vector<std::string> usbPortNames() {
    sp_port** listed = nullptr;
    if (sp_list_ports(&listed) != SP_OK) {
        return {};
    }
    const std::unique_ptr<sp_port*, void (*)(sp_port**)> ports(listed, sp_free_port_list);
    std::vector<std::string> names;
    for (sp_port** port = ports.get(); *port != nullptr; ++port) {
        const std::string name = sp_get_port_name(*port);
        // Built-in UARTs are never an adapter, whatever bus they claim.
        if (sp_get_port_transport(*port) == SP_TRANSPORT_USB && !name.starts_with("/dev/ttyS")) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end(), portNameLess);
    return names;
}

std::unique_ptr<SerialLine> SerialLine::open(const std::string& path, std::string& why) {
    // libserialport knows ports only by their own /dev names: follow links such as
    // /dev/serial/by-id/... first.
    std::error_code error;
    const std::filesystem::path device = std::filesystem::canonical(path, error);
    if (error) {
        why = error.message();
        return nullptr;
    }
    sp_port* port = nullptr;
    if (sp_get_port_by_name(device.c_str(), &port) != SP_OK) {
        why = "the system knows no serial port by that name";
        return nullptr;
    }
    if (const sp_return opened = sp_open(port, SP_MODE_READ); opened != SP_OK) {
        const int code = opened == SP_ERR_FAIL ? sp_last_error_code() : 0;
        why = code != 0 ? errorText(code) : "libserialport refused to open it";
        if (code == EACCES || code == EPERM) {
            why += groupAdvice(device);
        }
        sp_free_port(port);
        return nullptr;
    }
    std::unique_ptr<SerialLine> line(new SerialLine(port));
    std::uint32_t status = 0;
    if (!line->readStatus(status)) {
        why = "its modem lines cannot be read";
        return nullptr;
    }
    return line;
}

SerialLine::~SerialLine() {
    sp_close(port_);
    sp_free_port(port_);
}

bool SerialLine::readStatus(std::uint32_t& status) {
    sp_signal signals{};
    if (sp_get_signals(port_, &signals) != SP_OK) {
        return false;
    }
    status = modemStatus(signals);
    return true;
}

} // namespace zelpix
