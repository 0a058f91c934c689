// SPDX-License-Identifier: GPL-3.0-or-later
// Port names: their order, the COM port names, and which entries name a port on this system.
#include "adapter_list.h"
#include "port_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

namespace {

TEST(PortNameOrder, ComPortNumbersCompareByValue) {
    std::vector<std::string> names{"COM10", "COM3", "COM1", "COM2", "COM255", "COM21"};
    std::sort(names.begin(), names.end(), zelpix::portNameLess);
    const std::vector<std::string> expected{"COM1", "COM2", "COM3", "COM10", "COM21", "COM255"};
    EXPECT_EQ(names, expected);
}

TEST(ComPortName, IsComAndANumberFrom1To255) {
    const struct {
        const char* name;
        bool isPort;
    } cases[] = {
        {"COM1", true},   {"COM3", true},         {"com10", true},         {"Com255", true},
        {"COM", false},   {"COM0", false},        {"COM256", false},       {"COM03", false},
        {"COM3 ", false}, {"COMx", false},        {"COM1000", false},      {"LPT1", false},
        {"", false},      {"\\\\.\\COM3", false}, {"/dev/ttyUSB0", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zelpix::isComPortName(c.name), c.isPort) << c.name;
    }
}

// On each system its own kind of port name is a device; the other kind is a malformed entry.
TEST(PortEntry, EachSystemTakesItsOwnPortNames) {
#ifdef _WIN32
    const char* const port = "COM3";
    const char* const foreign = "/dev/ttyUSB0";
    const char* const form = "COM3";
#else
    const char* const port = "/dev/ttyUSB0";
    const char* const foreign = "COM3";
    const char* const form = "/...";
#endif
    const auto device = zelpix::parseEntry(port);
    ASSERT_TRUE(std::holds_alternative<zelpix::DeviceEntry>(device));
    EXPECT_EQ(std::get<zelpix::DeviceEntry>(device).path, port);

    const auto other = zelpix::parseEntry(foreign);
    ASSERT_TRUE(std::holds_alternative<zelpix::MalformedEntry>(other));
    // The message shows what a port entry looks like here.
    EXPECT_NE(std::get<zelpix::MalformedEntry>(other).why.find(form), std::string::npos);
}

} // namespace
