// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs made up for the store's tests and benchmarks, written straight through the store, and a
// folder of its own for each.

#include "run_store.h"

#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace runvela::testing {

class TempFolder {
public:
    TempFolder() {
#ifdef _WIN32
        // No mkdtemp: random names until one is new.
        std::random_device random;
        for (int attempt = 0; path_.empty(); ++attempt) {
            const auto candidate = std::filesystem::temp_directory_path() /
                                   ("runvela-store-" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate))
                path_ = candidate;
            else if (attempt == 100)
                throw std::runtime_error("no new folder in " + candidate.parent_path().string());
        }
#else
        std::string pattern =
            (std::filesystem::temp_directory_path() / "runvela-store-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
#endif
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        // A test may have made a folder inside read-only.
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
            if (it->is_directory(ignored))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const {
        return path_;
    }
    std::filesystem::path operator/(const std::string& name) const {
        return path_ / name;
    }

private:
    std::filesystem::path path_;
};

// The cells a point of a made-up run shows: reproducible from its number alone.
inline std::vector<std::string> SampleCells(int number) {
    std::vector<std::string> cells;
    for (int column = 1; column <= 8; ++column)
        cells.push_back(std::to_string(number) + "," + std::to_string(column * 37 % 1000));
    return cells;
}

inline StoredPoint SamplePoint(int number) {
    return {number, number * 0.0155, SampleCells(number)};
}

inline RunBeginning SampleBeginning(const std::string& label, std::int64_t startedUtcMs,
                                    int points) {
    RunBeginning b;
    b.startedUtcMs = startedUtcMs;
    b.startedLocal = {2026, 12, 16, 14, 3, 27};
    b.startNs = 5'000'000'000;
    b.parameters = {std::to_string(points), "0,1", "0,02", "0,0", points, 0.1, 0.02, 0.0, ','};
    b.adapters = {"/dev/pts/7"};
    b.programVersion = "1.0";
    b.label = label;
    b.header = {"Points", "Time",    "Period", "Acceleration", "Speed",
                "Strong", "Impulse", "Energy", "Work"};
    b.tableRows = points + 1;
    for (int row = 1; row <= points; ++row)
        b.rowLabels.push_back(std::to_string(row));
    return b;
}

// A whole run of `points` points with a line change per point, ended as `how`.
inline void WriteRun(RunStore& store, const std::string& label, std::int64_t startedUtcMs,
                     int points, const std::string& how = "End") {
    const RunStore::RunToken run = store.begin(SampleBeginning(label, startedUtcMs, points));
    std::vector<StoredPoint> stored;
    std::vector<LineChange> changes;
    for (int n = 1; n <= points; ++n) {
        stored.push_back(SamplePoint(n));
        changes.push_back({5'000'000'000 + n * 15'500'000LL, n % 2 == 0 ? 0x30u : 0x20u});
    }
    store.appendPoints(run, std::move(stored));
    store.appendChanges(run, std::move(changes));
    store.end(run, how);
}

// `count` runs labelled "<prefix> 0" and on, started one ms apart from `firstStartUtcMs`,
// committed.
inline void WriteRuns(RunStore& store, const std::string& prefix, int count,
                      std::int64_t firstStartUtcMs, int points) {
    for (int n = 0; n < count; ++n)
        WriteRun(store, prefix + " " + std::to_string(n), firstStartUtcMs + n, points);
    store.flush();
}

} // namespace runvela::testing
