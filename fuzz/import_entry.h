// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The import as the fuzzer drives it, and the corpus's regression test with it.

#include <cstddef>
#include <cstdint>

namespace runvela::fuzz {

// Imports `size` bytes as a .runvela file into a store of its own (made once per process, with a
// run in it) and aborts when the store's promises are broken: a refused file leaves the store as
// it was, and every run an import added loads and shows as a table. Then it forgets the added
// runs again. Anything but a refusal thrown out of the import is a crash, as in the program.
void ImportOne(const std::uint8_t* data, std::size_t size);

} // namespace runvela::fuzz
