// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The teacher's side of a school's server: every bench's runs of a lesson, each loaded as its
// bench kept it, and word of each run added or changed as it comes (LISTEN).

#include "pg.h"
#include "run_store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace runvela::school {

struct ClassRun {
    std::string bench;
    RunSummary summary; // its id is 0: runs on the server are named by their UUID
};

class ClassView {
public:
    // Throws pg::PgError.
    explicit ClassView(const std::string& connection);

    // The runs begun from `fromUtcMs` to before `toUtcMs` and not deleted on their bench, by
    // bench, then in the order they began.
    std::vector<ClassRun> runs(std::int64_t fromUtcMs, std::int64_t toUtcMs);
    std::optional<StoredRun> load(const std::string& uuid);
    // Waits at most `timeoutMs` for a run to be added or changed on the server.
    bool waitForNews(int timeoutMs);

private:
    pg::Connection db_;
};

} // namespace runvela::school
