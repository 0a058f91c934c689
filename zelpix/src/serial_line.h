#pragma once
// Real adapters: serial ports through libserialport, read for their modem lines only.

#include "line.h"

#include <libserialport.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelpix {

// The modem-status word for libserialport's signal bits.
std::uint32_t modemStatus(int signals);

// Port-name order: runs of digits compare as numbers, so ttyUSB2 comes before ttyUSB10.
bool portNameLess(std::string_view a, std::string_view b);

// The system's USB serial ports in port-name order; empty when they cannot be listed.
std::vector<std::string> usbPortNames();

class SerialLine final : public Line {
public:
    // Opens `path` for reading and reads its modem lines once; on failure returns null and says
    // why in `why`, in a few words that follow "cannot open <path>: ".
    static std::unique_ptr<SerialLine> open(const std::string& path, std::string& why);

    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;
    ~SerialLine() override;

    // Fails, never blocks, once the adapter is unplugged.
    bool readStatus(std::uint32_t& status) override;

private:
    explicit SerialLine(sp_port* port) : port_(port) {}

    sp_port* port_;
};

} // namespace zelpix
