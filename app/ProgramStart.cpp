// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramStart.h"

#include <csignal>

namespace runvela {

void IgnoreFileSizeSignal() {
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

} // namespace runvela
