// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer's entry for the import: every input is a .runvela file (fuzz/run.sh runs it).

#include "import_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    runvela::fuzz::ImportOne(data, size);
    return 0;
}
