// SPDX-License-Identifier: GPL-3.0-or-later
#include "live_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace runvela {

namespace {

// Open-file-description locks: owned by this open of the file, not by the process, so that two
// stores in one process (and their closing) do not disturb each other's slots.
struct flock SlotLock(int slot, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = slot;
    lock.l_len = 1;
    return lock;
}

} // namespace

LiveLock::LiveLock(const std::filesystem::path& file) {
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0)
        throw std::system_error(errno, std::generic_category(), file.string());
    for (int slot = 0; slot < slots; ++slot) {
        struct flock lock = SlotLock(slot, F_WRLCK);
        if (::fcntl(fd_, F_OFD_SETLK, &lock) == 0) {
            slot_ = slot;
            return;
        }
    }
    ::close(fd_);
    throw std::system_error(EBUSY, std::generic_category(), file.string());
}

LiveLock::~LiveLock() {
    ::close(fd_);
}

bool LiveLock::heldElsewhere(int slot) const {
    if (slot < 0 || slot >= slots)
        return false;
    struct flock lock = SlotLock(slot, F_WRLCK);
    if (::fcntl(fd_, F_OFD_GETLK, &lock) != 0)
        return false;
    return lock.l_type != F_UNLCK;
}

} // namespace runvela
