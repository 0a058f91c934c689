// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Why something failed, in the user's words, with SQLite's own code and the system's reason in
// brackets for whoever has to look further: "the disk is full (SQLITE_FULL: No space left on
// device)".

#include "sqlite.h"

#include <string>

namespace runvela {

std::string Why(const sql::SqliteError& error);

// The store's file is damaged (truncated, overwritten, not a database at all).
bool Damaged(const sql::SqliteError& error);

} // namespace runvela
