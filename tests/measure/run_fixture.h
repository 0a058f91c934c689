// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tests on a station: see station.h.

#include "station.h"

#include <gtest/gtest.h>

namespace runvela::testing {

class RunFixture : public ::testing::Test, public Station {};

} // namespace runvela::testing
