// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which processes writing a store are alive. Each writer holds a lock on one byte ("slot") of the
// file beside the store; the system drops it when the process ends in any way, kill -9 included.
// A run begun under a slot that is no longer held was interrupted.
//
// One more byte past the slots is the store's gate: a Runvela opening the store holds it until
// the store is ready, so that two opening at once do not create or migrate it together, and one
// that finds the store damaged can tell that no other is using it before moving it aside.

#include <filesystem>

namespace runvela {

class LiveLock {
public:
    // Opens (creates) the lock file and takes the first free slot. Throws std::system_error.
    explicit LiveLock(const std::filesystem::path& file);
    ~LiveLock();
    LiveLock(const LiveLock&) = delete;
    LiveLock& operator=(const LiveLock&) = delete;

    int slot() const { return slot_; }
    // Whether another open of the lock file (this process's or another's) holds `slot`.
    bool heldElsewhere(int slot) const;
    // Whether another open of the lock file holds any slot: another store of this program or of
    // another Runvela is open on it.
    bool othersAlive() const;

    // Takes the gate if no other open of the lock file holds it; releaseGate() gives it back
    // (closing does too).
    bool tryHoldGate();
    void releaseGate();

    static constexpr int slots = 4096;

private:
#ifdef _WIN32
    void* handle_ = nullptr; // the lock file's HANDLE
#else
    int fd_ = -1;
#endif
    int slot_ = -1;
};

} // namespace runvela
