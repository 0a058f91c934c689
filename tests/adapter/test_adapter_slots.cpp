// SPDX-License-Identifier: GPL-3.0-or-later
#include "adapter_slots.h"
#include "fake_driver.h"
#include "fake_window.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace runvela {
namespace {

using testing::FakeDriver;
using testing::FakeWindow;

// googletest builds a new fixture for each test, so no adapter or warning carries over. Nothing is
// attached at the start: a test sets up the driver first and then calls connect().
class Connect : public ::testing::Test {
protected:
    Connect() { InitialiseSlots(slots); }
    void connect() { ConnectCommand(slots, driver, window); }
    AdapterSlot& slot(int n) { return slots[static_cast<std::size_t>(n)]; }

    // The braces give the handles their zero start, not InitialiseSlots, which leaves a handle of
    // 42 as it is in the last test here.
    AdapterTable slots{};
    FakeDriver driver;
    FakeWindow window;
};

// What every connect does to the window, whatever opened.
void ExpectReadiedForARun(FakeWindow& window) {
    EXPECT_TRUE(window.enabled[Control::Button1]);
    EXPECT_TRUE(window.enabled[Control::GroupBox1]);
    EXPECT_TRUE(window.enabled[Control::StringGrid1]);
    EXPECT_EQ(window.text(Control::CSpinEdit1), "3");
    EXPECT_EQ(window.panel(), "Connection device QV4170R (BaudRate 115200)");
    EXPECT_EQ(window.colour, PanelColour::Blue);
}

TEST(AdapterSlotLayout, HoldsTwentyFourFieldsInOrder) {
    // These are checked while compiling, so moving a field stops the build instead of failing at
    // run time. With the handle at 72 and a size of 84, the handle and what follows it take 12
    // bytes.
    static_assert(offsetof(AdapterSlot, inUse) == 0);
    static_assert(offsetof(AdapterSlot, xonChar) == 24);
    static_assert(offsetof(AdapterSlot, eventCharEnabled) == 28);
    static_assert(offsetof(AdapterSlot, handle) == 72);
    static_assert(sizeof(AdapterSlot) == 84);
}

TEST_F(Connect, WithNoAdapterStillReadiesTheWindow) {
    connect();
    // One open for each of DEV0 to DEV3: a slot that fails does not end the search.
    EXPECT_EQ(driver.opens, 4);
    for (const AdapterSlot& s : slots)
        EXPECT_EQ(s.handle, 0u);
    ExpectReadiedForARun(window);
}

// Whatever opens, the window is readied the same way; only a connect that opened nothing warns.
TEST(ConnectOutcomes, WarnsWhenNoAdapterOpenedWithTheDriversReasons) {
    const std::string noAdapter = "No adapter was found: a run will record no points.";
    // The closing line depends on whether the driver gave a reason: this one stands alone, while
    // plugInOrMend points at the "DEVn: ..." lines above it.
    const std::string plugIn =
        "Plug in the light gate's USB adapter, then press \"Connetc devise\" again.";
    const std::string plugInOrMend = "Plug in the light gate's USB adapter or mend what is said "
                                     "above, then press \"Connetc devise\" again.";
    const std::string malformed =
        "ZELPIX_ADAPTERS entry 0 (\"bogus\"): not a device path (/...), sim, sim:... or script:...";
    const std::string denied = "cannot open /dev/ttyUSB0: Permission denied; the user must be in "
                               "group dialout, which owns the device (then log in again)";
    struct Case {
        const char* name;
        std::function<void(FakeDriver&)> attach;
        // The outer list holds the warnings shown and each inner list the lines of one. So {}
        // expects no warning at all, and {{a, b}} a single warning of two lines.
        std::vector<std::vector<std::string>> warnings;
    };
    const Case cases[] = {
        {"none", [](FakeDriver&) {}, {{noAdapter, plugIn}}},
        {"one", [](FakeDriver& d) { d.attach(0); }, {}},
        {"one after a failing one",
         [&](FakeDriver& d) {
             // Slot 0 has a reason to report, but slot 3 opens, and one open adapter is enough to
             // drop the whole warning.
             d.failOpen(0, 0x300, malformed);
             d.attach(3);
         },
         {}},
        {"malformed entry",
         [&](FakeDriver& d) { d.failOpen(0, 0x300, malformed); },
         {{noAdapter, "DEV0: " + malformed, plugInOrMend}}},
        {"permission denied",
         [&](FakeDriver& d) { d.failOpen(1, 0x400, denied); },
         {{noAdapter, "DEV1: " + denied, plugInOrMend}}},
        {"two reasons",
         [&](FakeDriver& d) {
             // Both reasons appear in one warning, in slot order, each behind the name of its
             // slot.
             d.failOpen(0, 0x300, malformed);
             d.failOpen(2, 0x400, denied);
         },
         {{noAdapter, "DEV0: " + malformed, "DEV2: " + denied, plugInOrMend}}},
        {"line state unreadable",
         [](FakeDriver& d) {
             // The open succeeds and the read after it fails. That handle is given up, so the slot
             // counts as not opened and the warning comes after all.
             d.attach(3);
             d.failReads(3);
         },
         {{noAdapter, "DEV3: opened, but its line state cannot be read", plugInOrMend}}},
        {"failure without a reason",
         [](FakeDriver& d) { d.failOpen(0, 7); },
         {{noAdapter, plugIn}}},
    };
    // Each case gets a table, driver and window of its own: a handle left from an earlier case
    // would count as an open adapter and suppress the warning.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AdapterTable slots{};
        InitialiseSlots(slots);
        FakeDriver driver;
        FakeWindow window;
        c.attach(driver);
        ConnectCommand(slots, driver, window);
        EXPECT_EQ(window.warnings, c.warnings);
        ExpectReadiedForARun(window);
    }
}

TEST_F(Connect, OneAdapterFillsSlotZeroWithDefaultsAndLineStates) {
    driver.attach(0, "1", /*dsr=*/true);
    connect();

    const AdapterSlot& s = slot(0);
    EXPECT_NE(s.handle, 0u);
    EXPECT_EQ(s.ctsState, 1);
    EXPECT_EQ(s.dsrState, 1);
    // Has to stay 0 after a connect, because OpenAdapter refuses a slot in use and a second
    // connect could then not reach the adapter.
    EXPECT_EQ(s.inUse, 0);
    EXPECT_EQ(s.baudRateIndex, 10);
    EXPECT_EQ(s.dataBitsIndex, 1);
    EXPECT_EQ(s.stopBitsIndex, 0);
    EXPECT_EQ(s.parityIndex, 0);
    EXPECT_EQ(s.flowControlIndex, 0);
    EXPECT_EQ(s.xonChar, 0x11);
    EXPECT_EQ(s.xoffChar, 0x13);
    EXPECT_EQ(s.rtsOn, 1);
    EXPECT_EQ(s.dtrOn, 1);
    EXPECT_EQ(s.rxTimeoutMs, 300);
    EXPECT_EQ(s.txTimeoutMs, 300);
    for (int n = 1; n < slotCount; ++n)
        EXPECT_EQ(slot(n).handle, 0u) << "slot " << n;
}

TEST(ConnectLineStates, CtsAndDsrAreReadFromTheirOwnBits) {
    const struct {
        const char* cts;
        // In the first two cases the lines differ, so reading one from the other's bit fails; the
        // third shows that neither is stuck at 1. Both lines high is covered by the test above.
        bool dsr;
    } cases[] = {{"1", false}, {"0", true}, {"0", false}};
    for (const auto& c : cases) {
        AdapterTable slots{};
        FakeDriver driver;
        FakeWindow window;
        driver.attach(0, c.cts, c.dsr);
        ConnectCommand(slots, driver, window);
        EXPECT_EQ(slots[0].ctsState, c.cts[0] == '1' ? 1 : 0) << c.cts << c.dsr;
        EXPECT_EQ(slots[0].dsrState, c.dsr ? 1 : 0) << c.cts << c.dsr;
    }
}

TEST_F(Connect, ReadFailingRightAfterOpenClosesTheAdapterAgain) {
    driver.attach(1, "1");
    // The adapter can still be opened, so the failure falls between the open and the moment the
    // slot takes the handle. The new handle then has to be closed, or it would stay open with no
    // slot to reach it by.
    driver.failReads(1);
    connect();
    EXPECT_EQ(slot(1).handle, 0u);
    EXPECT_TRUE(driver.openHandles.empty());
    ASSERT_EQ(driver.closed.size(), 1u);
    // The settings written before the read stay in the slot.
    EXPECT_EQ(slot(1).baudRateIndex, 10);
}

TEST_F(Connect, FailingReconnectKeepsTheEarlierHandle) {
    driver.attach(0, "0");
    connect();
    const std::uint32_t first = slot(0).handle;
    ASSERT_NE(first, 0u);

    // Set after the first connect, so just the second one fails. The slot gives up its old handle
    // only once a working new one is there, and the kept handle is what holds the warning back.
    driver.failOpen(0, 7, "cannot open /dev/ttyUSB0: Device or resource busy");
    connect();
    EXPECT_EQ(slot(0).handle, first);
    EXPECT_TRUE(driver.closed.empty());
    EXPECT_TRUE(window.warnings.empty()) << "slot 0 still holds its adapter";
}

TEST_F(Connect, ReconnectReplacesTheHandleAndClosesTheOldOne) {
    driver.attach(2, "0");
    connect();
    const std::uint32_t first = slot(2).handle;
    connect(); // a replugged adapter is reached again
    // The driver hands out a new handle for the second open, so equal handles would mean that the
    // slot was not refreshed. One closed and one still open shows that the old one did not leak.
    EXPECT_NE(slot(2).handle, first);
    EXPECT_NE(slot(2).handle, 0u);
    EXPECT_EQ(driver.closed, std::vector<std::uint32_t>{first});
    EXPECT_EQ(driver.openHandles.size(), 1u);
}

TEST_F(Connect, ReconnectWhoseReadFailsKeepsTheEarlierHandleOpen) {
    driver.attach(1, "0");
    connect();
    const std::uint32_t first = slot(1).handle;
    // Unlike a first connect whose read fails, the slot has a handle to fall back on, so it must
    // not be reset to 0.
    driver.failReads(1);
    connect();
    EXPECT_EQ(slot(1).handle, first);
    ASSERT_EQ(driver.closed.size(), 1u);
    EXPECT_NE(driver.closed[0], first) << "only the new handle is closed";
    EXPECT_EQ(driver.openHandles.count(first), 1u);
}

TEST_F(Connect, StatusWithZeroLowByteIsAFailure) {
    // The low byte of 0x200 is 0, so a check of that byte alone would take the failure for
    // success; the whole status has to be compared.
    driver.failOpen(0, 0x200);
    connect();
    EXPECT_EQ(slot(0).handle, 0u);
    // The default index is 10, so 0 shows that the settings are written after a successful open. A
    // failing read comes later still and leaves the 10 in place.
    EXPECT_EQ(slot(0).baudRateIndex, 0) << "a failed open leaves the slot untouched";
}

TEST_F(Connect, SlotInUseIsNotOpened) {
    driver.attach(3, "0");
    // The adapter is attached and could be opened, so the refusal comes from inUse alone, before
    // the driver is called.
    slot(3).inUse = 1;
    EXPECT_FALSE(OpenAdapter("DEV3", slots, driver));
    EXPECT_EQ(driver.opens, 0);
}

TEST(OpenAdapterName, OnlyDevZeroToThreeNameASlot) {
    for (const char* name : {"DEV4", "DEV-1", "DEV", "DEV1x", "dev0", "COM1"}) {
        AdapterTable slots{};
        FakeDriver driver;
        // Adapters 0 and 1 are there so that a loose parse would succeed and be noticed: "DEV1x"
        // read as 1, or "dev0" and "DEV" read as 0.
        driver.attach(0);
        driver.attach(1);
        EXPECT_FALSE(OpenAdapter(name, slots, driver)) << name;
        EXPECT_EQ(driver.opens, 0) << name;
    }
}

TEST(InitialiseSlots, ClearsInUseAndFieldTwentyThreeOnly) {
    AdapterTable slots{};
    slots[1].inUse = 1;
    slots[1].spare23 = 5;
    slots[1].handle = 42;
    InitialiseSlots(slots);
    EXPECT_EQ(slots[1].inUse, 0);
    EXPECT_EQ(slots[1].spare23, 0);
    EXPECT_EQ(slots[1].handle, 42u);
}

} // namespace
} // namespace runvela
