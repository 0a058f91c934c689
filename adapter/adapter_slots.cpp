// SPDX-License-Identifier: GPL-3.0-or-later
#include "adapter_slots.h"

#include <algorithm>
#include <charconv>

namespace runvela {

// Connects up to four adapters to a fixed table of slots and readies the window for a run.
// ConnectCommand tries the four names in turn through OpenAdapter, which maps a name to a slot,
// opens a driver handle, resets the slot's settings and stores the handle last. An attempt that
// fails therefore leaves the handle of an earlier connect in its slot. A non-zero handle marks a
// slot as holding an adapter, and initialisation does not touch that field, so the table's owner
// has to start it at zero.
void InitialiseSlots(AdapterTable& slots) {
    for (AdapterSlot& slot : slots) {
        slot.inUse = 0;
        slot.spare23 = 0;
    }
}

bool ConfigureAdapter(std::uint32_t, const AdapterSlot&) { return true; }

namespace {

// "DEVn" -> n, or -1 when the name is not one of DEV0..DEV3.
int SlotNumber(std::string_view name) {
    // At least four characters are required so that something is left after "DEV" to parse.
    if (name.size() < 4 || name.substr(0, 3) != "DEV")
        return -1;
    int n = -1;
    const std::string_view digits = name.substr(3);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // The end check refuses trailing text: "DEV2" gives 2, but "DEV2x" stops at the x and gives
    // -1. The sign check is needed because from_chars accepts a minus, and "DEV4" fails the upper
    // bound.
    if (error != std::errc{} || end != digits.data() + digits.size() || n < 0 || n >= slotCount)
        return -1;
    return n;
}

// Leaves inUse and handle alone, because OpenAdapter still has to compare the old handle with the
// new one after this call.
void WriteSettingsDefaults(AdapterSlot& slot) {
    slot.baudRateIndex = slotDefaults::baudRateIndex;
    slot.dataBitsIndex = slotDefaults::dataBitsIndex;
    slot.stopBitsIndex = slotDefaults::stopBitsIndex;
    slot.parityIndex = slotDefaults::parityIndex;
    slot.flowControlIndex = slotDefaults::flowControlIndex;
    slot.xonChar = slotDefaults::xonChar;
    slot.xoffChar = slotDefaults::xoffChar;
    slot.eventChar = 0;
    slot.errorChar = 0;
    slot.eventCharEnabled = 0;
    slot.errorCharEnabled = 0;
    slot.rtsOn = 1;
    slot.dtrOn = 1;
    slot.ctsState = 0;
    slot.dsrState = 0;
    slot.spare17 = 0;
    slot.spare18 = 0;
    slot.rxTimeoutMs = slotDefaults::rxTimeoutMs;
    slot.txTimeoutMs = slotDefaults::txTimeoutMs;
    slot.spare21 = 0;
}

} // namespace

bool OpenAdapter(std::string_view name, AdapterTable& slots, Driver& driver, std::string* why) {
    const int n = SlotNumber(name);
    if (n < 0)
        return false;
    AdapterSlot& slot = slots[static_cast<std::size_t>(n)];
    if (slot.inUse != 0)
        return false;

    std::uint32_t handle = 0;
    // The whole status code is compared: a code whose low byte is zero is still a failure.
    if (driver.openByIndex(n, &handle) != 0) {
        if (why != nullptr)
            *why = driver.openFailure(n);
        return false;
    }

    WriteSettingsDefaults(slot);
    std::uint32_t status = 0;
    // From here on the new handle is open but not yet stored in the slot, so a failure must close
    // it before returning or nobody could release it.
    if (!ConfigureAdapter(handle, slot) || driver.readLineStatus(handle, &status) != 0) {
        driver.closeAdapter(handle);
        if (why != nullptr)
            *why = "opened, but its line state cannot be read";
        return false;
    }
    // A status of 0x10 gives ctsState 1 and dsrState 0; 0x30 sets both.
    slot.ctsState = (status & ctsBit) != 0 ? 1 : 0;
    slot.dsrState = (status & dsrBit) != 0 ? 1 : 0;
    // A repeated connect reopens the adapter: release the handle it replaces.
    if (slot.handle != 0 && slot.handle != handle)
        driver.closeAdapter(slot.handle);
    slot.handle = handle;
    return true;
}

void ConnectCommand(AdapterTable& slots, Driver& driver, WindowOps& window) {
    bool anyOpened = false;
    std::vector<std::string> reasons;
    for (const char* name : {"DEV0", "DEV1", "DEV2", "DEV3"}) {
        std::string why;
        // A failure does not end the loop, so an adapter at DEV3 is found even when DEV0 is
        // absent. A slot in use fails with an empty reason and adds no line.
        if (OpenAdapter(name, slots, driver, &why))
            anyOpened = true;
        else if (!why.empty())
            reasons.push_back(std::string(name) + ": " + why);
    }
    // These window changes are made whether or not an adapter opened.
    window.setEnabled(Control::Button1, true);
    window.setEnabled(Control::GroupBox1, true);
    window.setEnabled(Control::StringGrid1, true);
    window.setText(Control::CSpinEdit1, "3");
    window.setText(Control::Panel2, "Connection device QV4170R (BaudRate 115200)");
    window.setStatusColour(PanelColour::Blue);
    // The panel alone would call this a connection: a run would wait for a gate that is not there.
    // A slot still holding the adapter of an earlier connect keeps the connection.
    const bool anyHeld = std::any_of(slots.begin(), slots.end(),
                                     [](const AdapterSlot& slot) { return slot.handle != 0; });
    if (!anyOpened && !anyHeld)
        window.showWarning(NoAdapterWarning(reasons));
}

std::vector<std::string> NoAdapterWarning(const std::vector<std::string>& reasons) {
    std::vector<std::string> lines{"No adapter was found: a run will record no points."};
    lines.insert(lines.end(), reasons.begin(), reasons.end());
    // With no reasons the warning has two lines; with two reasons it has four, the advice last.
    lines.push_back(
        reasons.empty()
            ? "Plug in the light gate's USB adapter, then press \"Connetc devise\" again."
            : "Plug in the light gate's USB adapter or mend what is said above, then "
              "press \"Connetc devise\" again.");
    return lines;
}

} // namespace runvela
