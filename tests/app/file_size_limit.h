// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A full disk for the widget tests: a limit on the size of the files this test program writes.

#include "ProgramStart.h"

#include <cstdint>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#ifdef _WIN32
// Windows has no file-size limit to stand in for a full disk: the full-disk cases are Linux's.
struct FileSizeLimit {
    explicit FileSizeLimit(std::uintmax_t) {}
};
constexpr bool fullDiskCanBeMade = false;
#else
constexpr bool fullDiskCanBeMade = true;
// Writes stop after this many bytes, as on a full disk (root ignores file permissions). The
// program ignores SIGXFSZ from its start, as this test program does then.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        runvela::IgnoreFileSizeSignal();
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
};
#endif
