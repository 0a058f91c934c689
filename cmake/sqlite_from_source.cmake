# SPDX-License-Identifier: GPL-3.0-or-later
# SQLite for a Windows build, compiled from Debian's sqlite3 source made into sqlite3.c and
# sqlite3.h by `scripts/windows.sh --core-libs` (in its cache, where this looks first). Gives the
# same SQLite::SQLite3 target as find_package(SQLite3).
set(RUNVELA_SQLITE_SOURCE "${RUNVELA_CACHE}/sqlite" CACHE PATH
  "The folder of sqlite3.c and sqlite3.h for a Windows build")
if(NOT EXISTS "${RUNVELA_SQLITE_SOURCE}/sqlite3.c")
  message(FATAL_ERROR "No sqlite3.c in ${RUNVELA_SQLITE_SOURCE}: run scripts/windows.sh --core-libs "
    "(with the same XDG_CACHE_HOME), or set RUNVELA_SQLITE_SOURCE")
endif()
add_library(sqlite3 STATIC ${RUNVELA_SQLITE_SOURCE}/sqlite3.c)
target_include_directories(sqlite3 SYSTEM PUBLIC ${RUNVELA_SQLITE_SOURCE})
# No extensions loaded from DLLs: the store needs none.
target_compile_definitions(sqlite3 PRIVATE SQLITE_OMIT_LOAD_EXTENSION)
# Not our code: its warnings are not ours to fix, nor is it ours to debug (no debugging symbols).
target_compile_options(sqlite3 PRIVATE -w -g0)
add_library(SQLite::SQLite3 ALIAS sqlite3)
set(SQLite3_FOUND TRUE)
file(STRINGS ${RUNVELA_SQLITE_SOURCE}/sqlite3.h version REGEX "^#define SQLITE_VERSION ")
message(STATUS "SQLite from ${RUNVELA_SQLITE_SOURCE}: ${version}")
