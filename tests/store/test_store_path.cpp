// SPDX-License-Identifier: GPL-3.0-or-later
#include "store_path.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace runvela {
namespace {

TEST(StorePath, ChosenFromTheEnvironment) {
    using Variables = std::map<std::string, std::string>;
    const struct {
        Variables variables;
        std::string file;
    } cases[] = {
        {{{"RUNVELA_DATA_DIR", "/data/lab"}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/home/t"}},
         "/data/lab/runs.sqlite"},
#ifdef _WIN32
        {{{"LOCALAPPDATA", "C:\\Users\\t\\AppData\\Local"}},
         "C:\\Users\\t\\AppData\\Local/Runvela/runs.sqlite"},
#else
        {{{"XDG_DATA_HOME", "/x/share"}, {"HOME", "/home/t"}}, "/x/share/runvela/runs.sqlite"},
        {{{"HOME", "/home/t"}}, "/home/t/.local/share/runvela/runs.sqlite"},
        {{{"RUNVELA_DATA_DIR", ""}, {"XDG_DATA_HOME", ""}, {"HOME", "/home/t"}},
         "/home/t/.local/share/runvela/runs.sqlite"},
        {{{"XDG_DATA_HOME", "relative/share"}, {"HOME", "/home/t"}},
         "/home/t/.local/share/runvela/runs.sqlite"},
#endif
        {{}, ""},
    };
    for (const auto& c : cases) {
        const auto lookup = [&](const char* name) -> const char* {
            const auto found = c.variables.find(name);
            return found == c.variables.end() ? nullptr : found->second.c_str();
        };
        EXPECT_EQ(StoreFile(lookup), std::filesystem::path(c.file)) << c.file;
    }
}

} // namespace
} // namespace runvela
