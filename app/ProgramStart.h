// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the program sets up in its own process before its first window.

namespace runvela {

// A write past the file-size limit (ulimit -f) then fails with EFBIG, which a save reports like a
// full disk, instead of raising SIGXFSZ, which would end the program and every run it holds.
// Nothing to do on Windows, which has neither.
void IgnoreFileSizeSignal();

} // namespace runvela
