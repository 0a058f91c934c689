// SPDX-License-Identifier: GPL-3.0-or-later
// The handle table, the order of USB ports, and the modem-status bits of a real port.
#include "handle_table.h"
#include "serial_line.h"

#include "zelpix.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using zelpix::HandleTable;

// A line whose answer is settled at construction, so a test can take the table down its success
// and failure paths without a serial port. It never reports any changes.
class FixedLine final : public zelpix::Line {
public:
    explicit FixedLine(bool readable) : readable_(readable) {}
    // Scribbles on the word even when failing, as a careless line might.
    bool readStatus(std::uint32_t& status) override {
        // If the table handed the caller's word straight to the line, the 0xBAD written on failure
        // would show up in it. FailedReadLeavesTheWordAsItWas relies on this.
        status = readable_ ? ZELPIX_CTS_ON : 0xBADu;
        return readable_;
    }
    // The instant is ignored: the answer is that of readStatus, with false turned into
    // Lookup::failed.
    zelpix::Lookup statusAt(std::int64_t, std::uint32_t& status) override {
        return readStatus(status) ? zelpix::Lookup::ok : zelpix::Lookup::failed;
    }
    zelpix::Lookup changesSince(std::int64_t, ZelpixChange*, std::size_t,
                                std::size_t& count) override {
        count = 0;
        return zelpix::Lookup::ok;
    }
    std::int64_t observedUpTo() override { return 0; }

private:
    bool readable_;
};

std::unique_ptr<zelpix::Line> readable() {
    return std::make_unique<FixedLine>(true);
}

TEST(HandleTable, GivesOutEachValueOnceThenRefusesRatherThanWrapping) {
    // Numbering starts two values short of the 32-bit limit, so two adds use up 0xFFFFFFFE and
    // 0xFFFFFFFF. The third has no value left and must get 0, the refusal.
    HandleTable table(0xFFFFFFFEu);
    const std::uint32_t first = table.add(readable());
    const std::uint32_t last = table.add(readable());
    EXPECT_EQ(first, 0xFFFFFFFEu);
    EXPECT_EQ(last, 0xFFFFFFFFu);
    EXPECT_EQ(table.add(readable()), 0u);
    EXPECT_TRUE(table.close(first));
    EXPECT_EQ(table.add(readable()), 0u) << "a closed handle's value was given out again";

    // Neither the refused adds nor the closing of `first` may disturb the handle still open, and
    // the closed value must read as badHandle, not as failed.
    std::uint32_t status = 0;
    EXPECT_EQ(table.read(last, status), HandleTable::Read::ok);
    EXPECT_EQ(status, ZELPIX_CTS_ON);
    EXPECT_EQ(table.read(first, status), HandleTable::Read::badHandle);
}

TEST(HandleTable, FailedReadLeavesTheWordAsItWas) {
    HandleTable table;
    const std::uint32_t handle = table.add(std::make_unique<FixedLine>(false));
    std::uint32_t status = 0x1234;
    EXPECT_EQ(table.read(handle, status), HandleTable::Read::failed);
    EXPECT_EQ(status, 0x1234u);
}

TEST(PortNameOrder, NumbersInNamesCompareByValue) {
    // Plain text order would put ttyUSB10 before ttyUSB2, since '1' sorts below '2'.
    std::vector<std::string> names{"/dev/ttyUSB10", "/dev/ttyUSB2", "/dev/ttyACM1",
                                   "/dev/ttyUSB0",  "/dev/ttyACM0", "/dev/ttyUSB1"};
    std::sort(names.begin(), names.end(), zelpix::portNameLess);
    const std::vector<std::string> expected{"/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyUSB0",
                                            "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB10"};
    EXPECT_EQ(names, expected);
}

TEST(ModemStatus, CtsAndDsrTakeTheirBitsAndOtherLinesAreDropped) {
    // The fourth row sets four other lines at once and still expects an empty word.
    const struct {
        int signals;
        std::uint32_t status;
    } cases[] = {
        {0, 0},
        {TIOCM_CTS, ZELPIX_CTS_ON},
        {TIOCM_DSR, ZELPIX_DSR_ON},
        {TIOCM_CAR | TIOCM_RNG | TIOCM_RTS | TIOCM_DTR, 0},
        {TIOCM_CTS | TIOCM_DSR | TIOCM_CAR | TIOCM_RNG, ZELPIX_CTS_ON | ZELPIX_DSR_ON},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zelpix::modemStatus(c.signals), c.status) << "signals " << c.signals;
    }
}

} // namespace
