// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The derived quantities of a completed point, appended to columns 3..8.

#include "adapter_slots.h"
#include "run_state.h"

namespace runvela {

void AppendPointQuantities(RunState& run, WindowOps& window, char decimalSeparator);

} // namespace runvela
