// SPDX-License-Identifier: GPL-3.0-or-later
// Every file of the import's fuzz corpus through the fuzz target's own entry, in any build: a
// crash found once stays found.
//
//   import_corpus_test FOLDER...

#include "import_entry.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i)
        for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>()};
        runvela::fuzz::ImportOne(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("%zu files imported or refused, the store unchanged by each refusal\n",
                files.size());
    return files.empty() ? 1 : 0;
}
