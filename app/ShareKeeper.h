// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tells the share window, once it is open, of each step of the main window's run.

#include "run.h"

#include <functional>
#include <utility>

class ShareKeeper : public runvela::RunKeeper {
public:
    // ended: the run has ended, so its end goes out at once.
    using Notify = std::function<void(bool ended)>;

    void follow(Notify notify) { notify_ = std::move(notify); }
    void replacing(runvela::RunContext& /*context*/) override {}
    void began(runvela::RunContext& /*context*/) override { tell(false); }
    void ticked(runvela::RunContext& /*context*/) override { tell(false); }
    void ended(runvela::RunContext& /*context*/) override { tell(true); }

private:
    void tell(bool ended) {
        if (notify_)
            notify_(ended);
    }
    Notify notify_;
};
