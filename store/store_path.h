// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the run store lives: RUNVELA_DATA_DIR when set, else the system's data folder for the
// user ($XDG_DATA_HOME/runvela, ~/.local/share/runvela; %LOCALAPPDATA%\Runvela on Windows).

#include <filesystem>
#include <functional>

namespace runvela {

// Reads one environment variable; null when it is not set.
using Environment = std::function<const char*(const char* name)>;

// The folder of the store; empty when the environment names none (no HOME, no LOCALAPPDATA).
std::filesystem::path StoreFolder(const Environment& environment);
// The store's file in that folder: runs.sqlite.
std::filesystem::path StoreFile(const Environment& environment);
// The same from the process's own environment.
std::filesystem::path StoreFile();

} // namespace runvela
