// SPDX-License-Identifier: GPL-3.0-or-later
// The C entries: which adapter an index names, the handle table behind the handles, and why an
// adapter could not be opened.
#include "zelpix.h"

#include "adapter_list.h"
#include "handle_table.h"
#include "scripted_line.h"
#include "serial_line.h"
#include "simulated_gate.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace zelpix;

// Implements the C functions that open an adapter by index, read its line through a handle, and
// close it. Each checks its arguments, then does its work inside guarded(), which turns exceptions
// into a status code. OpenByIndex() lets openAdapter() choose and build the Line, then gives it to
// the shared handle table, where the other calls find it. The text of a failed open travels from
// complain() through the thread's lastComplaint into failureReasons(), from which
// OpenFailureReason() copies it.
template <typename... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
// Clang 14 does not deduce aggregate template arguments from initialisers by itself.
template <typename... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

HandleTable& handles() {
    // Never destroyed, so a caller's own static destructors may still close handles.
    static HandleTable* const table = new HandleTable;
    return *table;
}

// Why the last OpenByIndex() of each index failed, for OpenFailureReason().
class FailureReasons {
public:
    void set(std::size_t index, std::string reason) {
        const std::lock_guard lock(mutex_);
        reasons_[index] = std::move(reason);
    }
    void clear(std::size_t index) {
        const std::lock_guard lock(mutex_);
        reasons_.erase(index);
    }
    // Returns a copy, so the caller's text stays valid when another thread replaces or erases the
    // entry after the lock is released.
    std::optional<std::string> get(std::size_t index) {
        const std::lock_guard lock(mutex_);
        const auto found = reasons_.find(index);
        return found == reasons_.end() ? std::nullopt : std::optional(found->second);
    }

private:
    std::mutex mutex_;
    std::map<std::size_t, std::string> reasons_;
};

FailureReasons& failureReasons() {
    static FailureReasons* const reasons = new FailureReasons; // never destroyed, as the handles
    return *reasons;
}

// What the OpenByIndex() call running on this thread complained of, kept for its index.
thread_local std::string lastComplaint;

void complain(const std::string& message) {
    std::fprintf(stderr, "zelpix: %s\n", message.c_str());
    // Replaces any earlier complaint: only the last one of an open reaches OpenFailureReason().
    lastComplaint = message;
}

std::int32_t openDevice(const std::string& path, std::unique_ptr<Line>& line) {
    std::string why;
    line = SerialLine::open(path, why);
    if (!line) {
        complain("cannot open " + path + ": " + why);
        return ZELPIX_ERR_CANNOT_OPEN;
    }
    return ZELPIX_OK;
}

// Opens the adapter at `index` into `line`, and says in `name` what it is: its ZELPIX_ADAPTERS
// entry, or the device path of a USB serial port.
std::int32_t openAdapter(std::size_t index, std::unique_ptr<Line>& line, std::string& name) {
    const char* listed = std::getenv("ZELPIX_ADAPTERS");
    // Only an unset variable selects the USB ports. One that is set but empty still goes through
    // the list below.
    if (listed == nullptr) {
        // Listed afresh on every open, so an index can name a different port once adapters have
        // been plugged in or removed.
        const std::vector<std::string> ports = usbPortNames();
        if (index >= ports.size()) {
            return ZELPIX_ERR_NO_ADAPTER;
        }
        name = ports[index];
        return openDevice(ports[index], line);
    }
    // A copy of our own, since the text getenv() points to may change when the environment does.
    const std::string list = listed;
    const auto entry = entryAt(list, index);
    if (!entry) {
        return ZELPIX_ERR_NO_ADAPTER;
    }
    name = std::string(*entry);
    // The lambdas must cover every type parseEntry() can return, and all must return the same
    // type, or std::visit does not compile.
    return std::visit(Overloaded{
                          [](const NoAdapter&) { return ZELPIX_ERR_NO_ADAPTER; },
                          [&](const DeviceEntry& device) { return openDevice(device.path, line); },
                          [&](const GateSettings& settings) {
                              line = std::make_unique<SimulatedGateLine>(settings);
                              return ZELPIX_OK;
                          },
                          [&](const PendulumSettings& settings) {
                              // The line starts with the beam clear; every later change comes from
                              // the pendulum's source.
                              line = std::make_unique<SimulatedGateLine>(
                                  simulatedStatus(false, false, false), pendulumChanges(settings));
                              return ZELPIX_OK;
                          },
                          [&](const ScriptEntry& script) {
                              line = std::make_unique<ScriptedLine>(script.levels);
                              return ZELPIX_OK;
                          },
                          [&](const MalformedEntry& malformed) {
                              complain("ZELPIX_ADAPTERS entry " + std::to_string(index) + " (\"" +
                                       std::string(*entry) + "\"): " + malformed.why);
                              return ZELPIX_ERR_MALFORMED;
                          },
                      },
                      parseEntry(*entry));
}

std::int32_t statusFor(Lookup lookup) {
    switch (lookup) {
    case Lookup::ok:
        return ZELPIX_OK;
    case Lookup::tooOld:
        return ZELPIX_ERR_TOO_OLD;
    case Lookup::inFuture:
        return ZELPIX_ERR_IN_FUTURE;
    // Shares the return below with any value outside the enum, so the function always answers with
    // a status.
    case Lookup::failed:
        break;
    }
    return ZELPIX_ERR_READ_FAILED;
}

// Copies `text` to text[0 .. size-1] with a NUL after it, cut to the buffer but never inside a
// UTF-8 character; `size` is above 0.
void copyCut(const std::string& whole, char* text, std::uint32_t size) {
    // One byte is kept for the NUL. size is unsigned, so a size of 0 would wrap here; callers must
    // turn it away first.
    std::size_t length = std::min<std::size_t>(whole.size(), size - 1);
    if (length < whole.size()) {
        // Bytes of the form 10xxxxxx continue a character, so the cut moves back to where that
        // character starts. "café" is 5 bytes; with a size of 5 the cut at 4 falls inside the é,
        // moves to 3, and "caf" is copied.
        while (length > 0 && (static_cast<unsigned char>(whole[length]) & 0xC0) == 0x80) {
            --length;
        }
    }
    std::memcpy(text, whole.data(), length);
    text[length] = '\0';
}

// No exception crosses into a C caller; the only one expected is running out of memory.
template <typename Call> std::int32_t guarded(Call call) noexcept {
    try {
        return call();
    } catch (...) {
        // Whatever was thrown, the caller sees this one code, so an error that needs its own code
        // must be returned, not thrown.
        return ZELPIX_ERR_NO_RESOURCES;
    }
}

} // namespace

int32_t OpenByIndex(int32_t index, uint32_t* handle) {
    if (handle == nullptr) {
        return ZELPIX_ERR_NULL_ARGUMENT;
    }
    if (index < 0) {
        return ZELPIX_ERR_NO_ADAPTER;
    }
    return guarded([&] {
        const auto listIndex = static_cast<std::size_t>(index);
        // Cleared before the attempt, so a reason always belongs to the latest open of this index
        // and a success leaves none behind.
        failureReasons().clear(listIndex);
        // The variable outlives the call; without this, a complaint left by an earlier open on
        // this thread could be stored under this index.
        lastComplaint.clear();
        std::unique_ptr<Line> line;
        std::string name;
        if (const std::int32_t status = openAdapter(listIndex, line, name); status != ZELPIX_OK) {
            // An index with no adapter fails without a complaint, so no reason is kept for it.
            if (!lastComplaint.empty()) {
                failureReasons().set(listIndex, std::move(lastComplaint));
            }
            return status;
        }
        const std::uint32_t opened = handles().add(std::move(line), std::move(name));
        // The table answers 0 when it cannot take the line, so 0 is never handed out as a handle.
        // The caller's handle is written only on success.
        if (opened == 0) {
            return ZELPIX_ERR_NO_RESOURCES;
        }
        *handle = opened;
        return ZELPIX_OK;
    });
}

int32_t CloseAdapter(uint32_t handle) {
    return guarded([&] { return handles().close(handle) ? ZELPIX_OK : ZELPIX_ERR_BAD_HANDLE; });
}

int32_t ReadLineStatus(uint32_t handle, uint32_t* status) {
    if (status == nullptr) {
        return ZELPIX_ERR_NULL_ARGUMENT;
    }
    return guarded([&] {
        switch (handles().read(handle, *status)) {
        case HandleTable::Read::ok:
            return ZELPIX_OK;
        case HandleTable::Read::badHandle:
            return ZELPIX_ERR_BAD_HANDLE;
        case HandleTable::Read::failed:
            break;
        }
        return ZELPIX_ERR_READ_FAILED;
    });
}

int32_t ReadLineStatusAt(uint32_t handle, int64_t monotonicNs, uint32_t* status) {
    if (status == nullptr) {
        return ZELPIX_ERR_NULL_ARGUMENT;
    }
    return guarded([&] {
        // The lambda passes its result out through this variable, while with() itself only tells
        // whether the handle was found.
        Lookup lookup = Lookup::failed;
        if (!handles().with(handle,
                            [&](Line& line) { lookup = line.statusAt(monotonicNs, *status); })) {
            return ZELPIX_ERR_BAD_HANDLE;
        }
        return statusFor(lookup);
    });
}

int32_t ReadLineChanges(uint32_t handle, int64_t sinceNs, ZelpixChange* changes, int32_t capacity,
                        int32_t* count) {
    // A null buffer is accepted with a capacity of 0.
    if (count == nullptr || (changes == nullptr && capacity > 0)) {
        return ZELPIX_ERR_NULL_ARGUMENT;
    }
    // Must come before the cast to size_t below, which would turn -1 into a huge capacity.
    if (capacity < 0) {
        return ZELPIX_ERR_BAD_ARGUMENT;
    }
    return guarded([&] {
        Lookup lookup = Lookup::failed;
        std::size_t copied = 0;
        if (!handles().with(handle, [&](Line& line) {
                lookup =
                    line.changesSince(sinceNs, changes, static_cast<std::size_t>(capacity), copied);
            })) {
            return ZELPIX_ERR_BAD_HANDLE;
        }
        // count is left as it was unless the lookup succeeded, so callers must check the status
        // before using it.
        if (lookup == Lookup::ok) {
            *count = static_cast<int32_t>(copied);
        }
        return statusFor(lookup);
    });
}

int32_t OpenFailureReason(int32_t index, char* text, uint32_t size) {
    if (text == nullptr || size == 0) {
        return ZELPIX_ERR_NULL_ARGUMENT;
    }
    if (index < 0) {
        return ZELPIX_ERR_NO_ADAPTER;
    }
    return guarded([&] {
        const auto reason = failureReasons().get(static_cast<std::size_t>(index));
        // The last open of this index succeeded, failed without a complaint, or was never tried;
        // the caller cannot tell these apart by the code.
        if (!reason) {
            return ZELPIX_ERR_NO_ADAPTER;
        }
        copyCut(*reason, text, size);
        return ZELPIX_OK;
    });
}

int32_t ReadLineObservedUpTo(uint32_t handle, int64_t* monotonicNs) {
    if (monotonicNs == nullptr) {
        return ZELPIX_ERR_NULL_ARGUMENT;
    }
    return guarded([&] {
        // Read into a local first, so the caller's variable keeps its value when the handle is
        // bad.
        std::int64_t mark = 0;
        if (!handles().with(handle, [&](Line& line) { mark = line.observedUpTo(); })) {
            return ZELPIX_ERR_BAD_HANDLE;
        }
        *monotonicNs = mark;
        return ZELPIX_OK;
    });
}

int32_t ReadAdapterName(uint32_t handle, char* text, uint32_t size) {
    if (text == nullptr || size == 0) {
        return ZELPIX_ERR_NULL_ARGUMENT;
    }
    return guarded([&] {
        // The name stored at opening: the ZELPIX_ADAPTERS entry or the port's name. It is not
        // looked up again, so it holds even if the index now means another adapter.
        const auto name = handles().name(handle);
        if (!name) {
            return ZELPIX_ERR_BAD_HANDLE;
        }
        copyCut(*name, text, size);
        return ZELPIX_OK;
    });
}
