// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A quiet line for the real tty port: a pseudo-terminal, whose ioctls for the modem lines it
// lacks are answered here. The lines read DSR on and never change, the counts stay 0, and a wait
// for a change is a blocking read of the terminal, which a signal ends or, with SA_RESTART,
// restarts, as it does TIOCMIWAIT. Writing a line to the other side ends the wait as a change.

#include <fcntl.h>
#include <linux/serial.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace zelpix::testing {

inline int ptyIoctl(int fd, unsigned long request, void* argument) {
    switch (request) {
    case TIOCMGET:
        *static_cast<int*>(argument) = TIOCM_DSR;
        return 0;
    case TIOCGICOUNT:
        *static_cast<serial_icounter_struct*>(argument) = {};
        return 0;
    case TIOCMIWAIT: {
        char byte = 0;
        return ::read(fd, &byte, 1) >= 0 ? 0 : -1;
    }
    default:
        return ::ioctl(fd, request, argument);
    }
}

// Both sides of a pseudo-terminal; the port takes the terminal side (`take()`) and closes it.
class PtyPair {
public:
    PtyPair() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
            terminal_ = ::open(ptsname(master_), O_RDONLY | O_NOCTTY | O_CLOEXEC);
        }
    }
    ~PtyPair() {
        if (terminal_ >= 0) {
            ::close(terminal_);
        }
        if (master_ >= 0) {
            ::close(master_);
        }
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool opened() const { return terminal_ >= 0; }
    int take() {
        const int fd = terminal_;
        terminal_ = -1;
        return fd;
    }
    // Ends a wait in progress, as a change of the lines would.
    void change() {
        const char line[] = "x\n";
        [[maybe_unused]] const ssize_t written = ::write(master_, line, sizeof line - 1);
    }

private:
    int master_ = -1;
    int terminal_ = -1;
};

} // namespace zelpix::testing
