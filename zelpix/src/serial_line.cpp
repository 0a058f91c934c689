// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial_line.h"

#include "zelpix.h"

#include <libserialport.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <system_error>

namespace zelpix {
namespace {

// What a user denied access must do: join the group that owns the device.
std::string groupAdvice(const std::filesystem::path& device) {
    struct stat info {};
    if (::stat(device.c_str(), &info) == 0) {
        std::vector<char> buffer(16384);
        group entry{};
        group* found = nullptr;
        if (::getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 &&
            found != nullptr) {
            return std::string("; the user must be in group ") + found->gr_name +
                   ", which owns the device (then log in again)";
        }
    }
    return "; the user must be in the group that owns the device, usually dialout";
}

std::string errorText(int code) {
    return std::error_code(code, std::generic_category()).message();
}

} // namespace

std::uint32_t modemStatus(int lines) {
    return ((lines & TIOCM_CTS) != 0 ? ZELPIX_CTS_ON : 0u) |
           ((lines & TIOCM_DSR) != 0 ? ZELPIX_DSR_ON : 0u);
}

std::vector<std::string> usbPortNames() {
    sp_port** listed = nullptr;
    if (sp_list_ports(&listed) != SP_OK) {
        return {};
    }
    const std::unique_ptr<sp_port*, void (*)(sp_port**)> ports(listed, sp_free_port_list);
    std::vector<std::string> names;
    for (sp_port** port = ports.get(); *port != nullptr; ++port) {
        const std::string name = sp_get_port_name(*port);
        // Built-in UARTs are never an adapter, whatever bus they claim.
        if (sp_get_port_transport(*port) == SP_TRANSPORT_USB && !name.starts_with("/dev/ttyS")) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end(), portNameLess);
    return names;
}

int wakeSignal() {
    return SIGRTMAX - 2;
}

int systemIoctl(int fd, unsigned long request, void* argument) {
    return ::ioctl(fd, request, argument);
}

namespace {

// Does nothing: it is there so that the signal ends a wait in the kernel (EINTR).
void ignoreWake(int) {}

bool isOurs(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == ignoreWake;
}

// True while the signal's handler is ours: sending it is harmless and ends a wait.
bool wakeSignalIsOurs() {
    struct sigaction current {};
    return sigaction(wakeSignal(), nullptr, &current) == 0 && isOurs(current);
}

// True when the wake signal is the library's to send: its handler is ours, or the program left the
// signal alone and ours is put in now. A program's own handler and SIG_IGN stay as they are.
bool ownWakeSignal() {
    struct sigaction current {};
    if (sigaction(wakeSignal(), nullptr, &current) != 0) {
        return false;
    }
    if (isOurs(current) || (current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) {
        return isOurs(current);
    }
    struct sigaction wake {};
    wake.sa_handler = ignoreWake; // no SA_RESTART: the wait must end
    sigemptyset(&wake.sa_mask);
    return sigaction(wakeSignal(), &wake, nullptr) == 0;
}

// A tty device's modem lines through the kernel's ioctls.
class TtyModemPort final : public ModemPort {
public:
    TtyModemPort(int fd, TtyIoctl ioctl) : fd_(fd), ioctl_(ioctl) {}
    ~TtyModemPort() override {
        stopTimer();
        ::close(fd_);
    }
    TtyModemPort(const TtyModemPort&) = delete;
    TtyModemPort& operator=(const TtyModemPort&) = delete;

    bool lines(std::uint32_t& status) override {
        int bits = 0;
        if (ioctl_(fd_, TIOCMGET, &bits) != 0) {
            return false;
        }
        status = modemStatus(bits);
        return true;
    }

    bool counts(Counts& counts) override {
        serial_icounter_struct kernel{};
        if (ioctl_(fd_, TIOCGICOUNT, &kernel) != 0) {
            return false;
        }
        counts = {static_cast<std::uint32_t>(kernel.cts), static_cast<std::uint32_t>(kernel.dsr)};
        return true;
    }

    Wait waitForChange() override {
        // A program that took the signal over since would see it 20 times a second, and a handler
        // of its own with SA_RESTART would keep the wait from ever ending on a quiet line.
        if (!timerMade_ || !wakeSignalIsOurs()) {
            stopTimer();
            return Wait::unsupported;
        }
        const auto mask = static_cast<std::uintptr_t>(TIOCM_CTS | TIOCM_DSR);
        if (ioctl_(fd_, TIOCMIWAIT, reinterpret_cast<void*>(mask)) == 0) {
            return Wait::changed;
        }
        switch (errno) {
        case EINTR:
            return Wait::interrupted;
        case ENOTTY:
        case EINVAL:
            return Wait::unsupported;
        default:
            return Wait::failed;
        }
    }

    // Only the wake signal reaches the capture thread, and it comes every 50 ms as well: a change
    // that falls between a look at the counts and the next wait is found then, not at the next
    // change. Without the signal or the timer the thread polls instead.
    void prepareWaiter() override {
        sigset_t all;
        sigfillset(&all);
        const bool ours = ownWakeSignal();
        if (ours) {
            sigdelset(&all, wakeSignal());
        }
        pthread_sigmask(SIG_SETMASK, &all, nullptr);
        if (!ours) {
            return;
        }
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = wakeSignal();
        event._sigev_un._tid = gettid();
        if (timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) {
            return;
        }
        timerMade_ = true;
        const itimerspec every{{0, 50'000'000}, {0, 50'000'000}};
        if (timer_settime(timer_, 0, &every, nullptr) != 0) {
            stopTimer();
        }
    }

    void releaseWaiter() override { stopTimer(); }

    // A polling thread ends within a poll by itself; a program's handler gets no signal from us.
    void wake(std::thread& waiter) override {
        if (wakeSignalIsOurs()) {
            pthread_kill(waiter.native_handle(), wakeSignal());
        }
    }

private:
    void stopTimer() {
        if (timerMade_) {
            timer_delete(timer_);
            timerMade_ = false;
        }
    }

    int fd_;
    TtyIoctl ioctl_;
    timer_t timer_{};
    bool timerMade_ = false; // only the capture thread, and the destructor after it, touch these
};

} // namespace

std::unique_ptr<ModemPort> ttyModemPort(int fd, TtyIoctl ioctl) {
    return std::make_unique<TtyModemPort>(fd, ioctl);
}

std::unique_ptr<SerialLine> SerialLine::open(const std::string& path, std::string& why) {
    // Reading only, and no termios call: the port keeps every setting it has. O_NONBLOCK keeps the
    // open from waiting for a carrier.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        why = errorText(code);
        if (code == EACCES || code == EPERM) {
            why += groupAdvice(path);
        }
        return nullptr;
    }
    auto port = ttyModemPort(fd);
    std::uint32_t status = 0;
    if (!port->lines(status)) {
        why = "its modem lines cannot be read";
        return nullptr;
    }
    return std::make_unique<SerialLine>(std::move(port), status);
}

} // namespace zelpix
