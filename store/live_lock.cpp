// SPDX-License-Identifier: GPL-3.0-or-later
#include "live_lock.h"

#include <cerrno>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace runvela {

#ifdef _WIN32

// Byte-range locks of Windows belong to one handle of the file, as open-file-description locks do
// on Linux; Windows drops them when the handle closes or the process ends, TerminateProcess too.
namespace {

OVERLAPPED SlotAt(int slot) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(slot);
    return at;
}

bool TakeSlot(HANDLE handle, int slot) {
    OVERLAPPED at = SlotAt(slot);
    return ::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                        &at) != 0;
}

void ReleaseSlot(HANDLE handle, int slot) {
    OVERLAPPED at = SlotAt(slot);
    ::UnlockFileEx(handle, 0, 1, 0, &at);
}

} // namespace

LiveLock::LiveLock(const std::filesystem::path& file) {
    HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                file.string());
    for (int slot = 0; slot < slots; ++slot) {
        if (TakeSlot(handle, slot)) {
            handle_ = handle;
            slot_ = slot;
            return;
        }
    }
    ::CloseHandle(handle);
    throw std::system_error(EBUSY, std::generic_category(), file.string());
}

LiveLock::~LiveLock() {
    ::CloseHandle(static_cast<HANDLE>(handle_));
}

bool LiveLock::heldElsewhere(int slot) const {
    // Our own slot is not held elsewhere; Windows would refuse it to this handle all the same.
    if (slot < 0 || slot >= slots || slot == slot_)
        return false;
    // Windows cannot ask who holds a range: a slot that this handle can take is free. Taken for
    // an instant, so a Runvela starting then passes it by and takes the next free one.
    HANDLE handle = static_cast<HANDLE>(handle_);
    if (!TakeSlot(handle, slot))
        return true;
    ReleaseSlot(handle, slot);
    return false;
}

bool LiveLock::othersAlive() const {
    // The slots below ours and above it, each range taken for an instant as a whole.
    HANDLE handle = static_cast<HANDLE>(handle_);
    for (const auto& [from, to] : {std::pair{0, slot_}, std::pair{slot_ + 1, slots}}) {
        if (from >= to)
            continue;
        OVERLAPPED at = SlotAt(from);
        const DWORD length = static_cast<DWORD>(to - from);
        if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, length, 0,
                         &at) == 0)
            return true;
        ::UnlockFileEx(handle, 0, length, 0, &at);
    }
    return false;
}

bool LiveLock::tryHoldGate() {
    return TakeSlot(static_cast<HANDLE>(handle_), slots);
}

void LiveLock::releaseGate() {
    ReleaseSlot(static_cast<HANDLE>(handle_), slots);
}

#else

namespace {

// Open-file-description locks: owned by this open of the file, not by the process, so that two
// stores in one process (and their closing) do not disturb each other's slots.
struct flock SlotLock(int slot, short type, int count = 1) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = slot;
    lock.l_len = count;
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

bool LiveLock::othersAlive() const {
    // This open's own slot never conflicts with itself: whatever is found is another's.
    struct flock lock = SlotLock(0, F_WRLCK, slots);
    if (::fcntl(fd_, F_OFD_GETLK, &lock) != 0)
        return true; // when in doubt, another may be alive
    return lock.l_type != F_UNLCK;
}

bool LiveLock::tryHoldGate() {
    struct flock lock = SlotLock(slots, F_WRLCK);
    return ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
}

void LiveLock::releaseGate() {
    struct flock lock = SlotLock(slots, F_UNLCK);
    ::fcntl(fd_, F_OFD_SETLK, &lock);
}

#endif

} // namespace runvela
