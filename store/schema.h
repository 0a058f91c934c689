// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The store's tables and their versions. A store and a .runvela file share one schema; its
// version is SQLite's user_version, and application_id marks the file as ours.

#include "sqlite.h"

#include <cstdint>
#include <string>

namespace runvela::schema {

inline constexpr int version = 3;
inline constexpr std::int32_t applicationId = 0x52564C41; // "RVLA"

// Brings a store of any older version (0: a new, empty file) to `version`, each step in its own
// transaction. Throws SqliteError; a store newer than `version` is left alone (see Newer()).
void Migrate(sql::Database& db);
// The version of the file, read without changing it.
int VersionOf(sql::Database& db);

// What makes `db` unfit to read runs from, in a few words for the user; empty when it is fit.
// Checks the mark, the version, the tables and PRAGMA integrity_check.
std::string Unfit(sql::Database& db, const std::string& schemaName = "main");

} // namespace runvela::schema
