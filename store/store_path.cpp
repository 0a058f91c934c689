// SPDX-License-Identifier: GPL-3.0-or-later
#include "store_path.h"

#include <cstdlib>

namespace runvela {

namespace {

// A variable that is set and not empty.
const char* Set(const Environment& environment, const char* name) {
    const char* value = environment(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

} // namespace

// The first usable variable wins, and RUNVELA_DATA_DIR is taken as it stands, with no subfolder
// added. With only HOME=/home/u set, the result off Windows is /home/u/.local/share/runvela.
std::filesystem::path StoreFolder(const Environment& environment) {
    if (const char* chosen = Set(environment, "RUNVELA_DATA_DIR"))
        return chosen;
#ifdef _WIN32
    if (const char* local = Set(environment, "LOCALAPPDATA"))
        return std::filesystem::path(local) / "Runvela";
#else
    // XDG: a relative XDG_DATA_HOME is invalid and ignored.
    if (const char* data = Set(environment, "XDG_DATA_HOME");
        data != nullptr && std::filesystem::path(data).is_absolute())
        return std::filesystem::path(data) / "runvela";
    if (const char* home = Set(environment, "HOME"))
        return std::filesystem::path(home) / ".local" / "share" / "runvela";
#endif
    // An empty path tells the caller that no variable gave a folder.
    return {};
}

std::filesystem::path StoreFile(const Environment& environment) {
    const std::filesystem::path folder = StoreFolder(environment);
    // Without this test an empty folder would become the relative path "runs.sqlite", placing the
    // store in whatever directory the program was started from.
    return folder.empty() ? folder : folder / "runs.sqlite";
}

std::filesystem::path StoreFile() {
    return StoreFile([](const char* name) -> const char* { return std::getenv(name); });
}

} // namespace runvela
