// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The open adapters by handle. Handle values are never reused, so a stale handle finds nothing.

#include "line.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace zelpix {

class HandleTable {
public:
    explicit HandleTable(std::uint32_t firstHandle = 1)
        : next_(firstHandle == 0 ? 1 : firstHandle) {}

    // Takes the line, opened by `name` (its ZELPIX_ADAPTERS entry or device path), and returns its
    // new handle, or 0 (dropping the line) once every handle value has been given out.
    std::uint32_t add(std::unique_ptr<Line> line, std::string name = {});

    // Releases the line behind `handle`; false for 0, an unknown or a closed handle.
    bool close(std::uint32_t handle);

    enum class Read { ok, badHandle, failed };
    // Reads the line behind `handle`; `status` is written only on Read::ok.
    Read read(std::uint32_t handle, std::uint32_t& status);

    // Runs use(line) on the line behind `handle` while the table is locked; false, without
    // running it, for 0, an unknown or a closed handle.
    template <typename Use> bool with(std::uint32_t handle, Use use) {
        std::lock_guard lock(mutex_);
        const auto found = lines_.find(handle);
        if (found == lines_.end()) {
            return false;
        }
        use(*found->second.line);
        return true;
    }

    // The name the line behind `handle` was added with; nullopt for 0, an unknown or a closed
    // handle.
    std::optional<std::string> name(std::uint32_t handle);

private:
    std::mutex mutex_;
    std::uint64_t next_; // wider than a handle, so running out shows instead of wrapping to 0
    struct Entry {
        std::unique_ptr<Line> line;
        std::string name;
    };
    std::unordered_map<std::uint32_t, Entry> lines_;
};

} // namespace zelpix
