// SPDX-License-Identifier: GPL-3.0-or-later
#include "driver.h"

#include "zelpix.h"

#include <algorithm>
#include <vector>

namespace runvela {
namespace {

// Puts the zelpix library behind the Driver interface. Status codes pass through unchanged, while
// line changes, adapter names and failure reasons are converted from the library's structures and
// buffers to the program's own types. The class has no fields, so zelpixDriver can hand the same
// object to every caller.
class ZelpixDriver final : public Driver {
public:
    std::int32_t openByIndex(std::int32_t index, std::uint32_t* handle) override {
        return OpenByIndex(index, handle);
    }
    std::int32_t closeAdapter(std::uint32_t handle) override { return CloseAdapter(handle); }
    std::int32_t readLineStatus(std::uint32_t handle, std::uint32_t* status) override {
        return ReadLineStatus(handle, status);
    }
    std::int32_t readLineStatusAt(std::uint32_t handle, std::int64_t monotonicNs,
                                  std::uint32_t* status) override {
        return ReadLineStatusAt(handle, monotonicNs, status);
    }
    std::int32_t readLineChanges(std::uint32_t handle, std::int64_t sinceNs, LineChange* changes,
                                 std::int32_t capacity, std::int32_t* count) override {
        // A negative capacity is raised to 0 here, since converting it to size_t would ask for a
        // huge vector. The library still receives the caller's own value.
        std::vector<ZelpixChange> read(static_cast<std::size_t>(std::max(capacity, 0)));
        const std::int32_t status = ReadLineChanges(handle, sinceNs, read.data(), capacity, count);
        // The count is read only after success; on failure the caller's array is not written here.
        if (status == 0)
            for (std::int32_t i = 0; i < *count; ++i) {
                const ZelpixChange& change = read[std::size_t(i)];
                // Assigning the whole struct also empties recoveredAfterNs, so a reused array
                // keeps no old instant.
                changes[i] = {change.monotonicNs, change.status};
                if ((change.flags & ZELPIX_CHANGE_RECOVERED) != 0)
                    changes[i].recoveredAfterNs = change.afterNs;
            }
        return status;
    }
    std::int32_t readObservedUpTo(std::uint32_t handle, std::int64_t* monotonicNs) override {
        return ReadLineObservedUpTo(handle, monotonicNs);
    }
    std::string adapterName(std::uint32_t handle) override {
        // A name cut to the buffer is at most 3 bytes (a character) short of filling it: one
        // that fills that much is asked for again with more room.
        std::string read;
        // The sizes tried are 256, 1024, 4096, 16384 and 65536; the result of the last is kept
        // even if it may be cut.
        for (std::uint32_t size = 256; size <= 65536; size *= 4) {
            std::vector<char> name(size);
            if (ReadAdapterName(handle, name.data(), size) != ZELPIX_OK)
                return {};
            read = name.data();
            // At size 256 a name of 251 bytes is accepted, and one of 252 is read again with 1024.
            if (read.size() + 4 < size)
                break;
        }
        return read;
    }
    std::string openFailure(std::int32_t index) override {
        char reason[ZELPIX_REASON_SIZE];
        return OpenFailureReason(index, reason, sizeof reason) == ZELPIX_OK ? reason : "";
    }
};

} // namespace

Driver& zelpixDriver() {
    static ZelpixDriver driver;
    return driver;
}

} // namespace runvela
