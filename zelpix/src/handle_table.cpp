// SPDX-License-Identifier: GPL-3.0-or-later
#include "handle_table.h"

#include <limits>
#include <utility>

namespace zelpix {

// Keeps open lines under numeric handles for callers on several threads. add gives out a counter
// that only rises, and the other methods look a handle up under the same mutex. A read holds that
// mutex until the line has answered, so a close cannot destroy a line in use.
std::uint32_t HandleTable::add(std::unique_ptr<Line> line, std::string name) {
    std::lock_guard lock(mutex_);
    // Once 4294967295 has been given out, next_ stands at 4294967296 and add returns 0 from then
    // on.
    if (next_ > std::numeric_limits<std::uint32_t>::max()) {
        return 0;
    }
    const auto handle = static_cast<std::uint32_t>(next_++);
    lines_.emplace(handle, Entry{std::move(line), std::move(name)});
    return handle;
}

std::optional<std::string> HandleTable::name(std::uint32_t handle) {
    std::lock_guard lock(mutex_);
    const auto found = lines_.find(handle);
    if (found == lines_.end()) {
        return std::nullopt;
    }
    return found->second.name;
}

bool HandleTable::close(std::uint32_t handle) {
    std::unique_ptr<Line> closing; // released after the lock, as closing a port is a system call
    {
        std::lock_guard lock(mutex_);
        auto found = lines_.find(handle);
        if (found == lines_.end()) {
            return false;
        }
        closing = std::move(found->second.line);
        lines_.erase(found);
    }
    return true;
}

HandleTable::Read HandleTable::read(std::uint32_t handle, std::uint32_t& status) {
    std::lock_guard lock(mutex_);
    auto found = lines_.find(handle);
    if (found == lines_.end()) {
        return Read::badHandle;
    }
    std::uint32_t word = 0;
    if (!found->second.line->readStatus(word)) {
        return Read::failed;
    }
    status = word;
    return Read::ok;
}

} // namespace zelpix
