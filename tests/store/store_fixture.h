// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The made-up runs, and a store that must open.

#include "sample_runs.h"

#include <gtest/gtest.h>

#include <memory>

namespace runvela::testing {

inline std::unique_ptr<RunStore> OpenOrFail(const std::filesystem::path& file) {
    RunStore::Opening opening = RunStore::open(file);
    EXPECT_NE(opening.store, nullptr) << opening.message;
    EXPECT_EQ(opening.message, "");
    return std::move(opening.store);
}

} // namespace runvela::testing
