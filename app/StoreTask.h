// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A long read or write of the run store (an export, an import, a look into a file) on a thread of
// its own, with a progress bar and Cancel, while the window's thread goes on: the tick never waits
// for it.

#include "run_store.h"

#include <QString>

#include <functional>

class QWidget;

namespace runvela {

// Called on the task's thread at each step it reports, before the step is shown (tests hold a
// task there).
using TaskStep = std::function<void(double done)>;

// Runs `task` on a thread of its own and returns once it has ended, the window's events handled
// meanwhile. A bar named "StoreProgress", window-modal on `parent`, shows `what` and how far the
// task is when it takes longer than a moment. Rethrows what the task threw: Cancelled when Cancel
// was pressed (or the program is ending).
void RunStoreTask(QWidget* parent, const QString& what,
                  const std::function<void(const Progress&)>& task, const TaskStep& step = {});

} // namespace runvela
