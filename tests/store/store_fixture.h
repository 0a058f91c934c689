// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The made-up runs, a store that must open, and a disk that fills.

#include "sample_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

namespace runvela::testing {

inline std::unique_ptr<RunStore> OpenOrFail(const std::filesystem::path& file) {
    RunStore::Opening opening = RunStore::open(file);
    EXPECT_NE(opening.store, nullptr) << opening.message;
    EXPECT_EQ(opening.message, "");
    return std::move(opening.store);
}

#ifndef _WIN32
// In a child process: a store at `file` holding a 10-point run "before", and a full disk as near
// as a test gets: the file-size limit set just above the largest of the store's files, so that
// the next writes fail (and do not kill: SIGXFSZ ignored). `forGood`: the hard limit too, so that
// it cannot be lifted. Null when either fails.
inline std::unique_ptr<RunStore> NearlyFullStore(const std::filesystem::path& file, bool forGood) {
    std::unique_ptr<RunStore> store = RunStore::open(file).store;
    if (!store)
        return nullptr;
    WriteRun(*store, "before", 1, 10);
    store->flush();
    std::signal(SIGXFSZ, SIG_IGN);
    std::uintmax_t largest = 0;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::error_code ignored;
        largest = std::max(largest, std::filesystem::file_size(file.string() + suffix, ignored));
    }
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = largest + 4096;
    if (forGood)
        limit.rlim_max = limit.rlim_cur;
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? std::move(store) : nullptr;
}

// Lifts the limit NearlyFullStore() set, unless it was for good.
inline bool LiftFileSizeLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}
#endif

} // namespace runvela::testing
