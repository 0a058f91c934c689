// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The texts of the kept runs' window: a line per run, where the store is, and what an edit did.

#include "run_store.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace runvela {

// "2026-12-16 14:03:27 · Cart A, 50 g · 7 of 10 points · Stopped"; a run without a label leaves
// its place out.
std::string ListLine(const RunSummary& run);

// "12,5 kB", "3,1 MB", with the user's decimal separator.
std::string SizeText(std::uintmax_t bytes, char decimalSeparator);

// Where the runs are kept, for the top of the window.
std::string StoreDescription(const std::filesystem::path& file, std::uintmax_t bytes,
                             char decimalSeparator);

// The question before deleting `count` runs.
std::string DeleteQuestion(int count);

// What an import did: "2 runs imported from runs.runvela; 1 was kept already."
std::string ImportReport(const ImportResult& result, const std::filesystem::path& file);

// The question before importing a file opened from outside: how many runs it holds, their dates
// and how many are kept already. A file without runs gets no question but says so.
std::string ImportQuestion(const FileContents& contents, const std::filesystem::path& file);

// "3 runs" / "1 run"
std::string RunCount(int count);

} // namespace runvela
