# SPDX-License-Identifier: GPL-3.0-or-later
# Test programs of a Windows build, run under wine: the toolchain's emulator runs each program,
# in a wine prefix of this build's own. A fixture makes the prefix once (the first start of wine
# takes up to a minute) and keeps one wineserver for all tests, which saves a second per test.
if(NOT RUNVELA_WINE)
  message(FATAL_ERROR "wine is needed to run the tests of a Windows build")
endif()
get_filename_component(RUNVELA_WINE_DIR ${RUNVELA_WINE} DIRECTORY)
find_program(RUNVELA_WINESERVER NAMES wineserver HINTS ${RUNVELA_WINE_DIR} REQUIRED)
set(RUNVELA_WINE_ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wine" "WINEDEBUG=-all")

# The server and wine's own services outlive the command, so their output goes to a file: CTest
# would wait for a pipe they hold open.
add_test(NAME wine_prefix COMMAND sh -c
  "mkdir -p \"$WINEPREFIX\" && { '${RUNVELA_WINESERVER}' -p && '${RUNVELA_WINE}' wineboot -i; } > \"$WINEPREFIX.log\" 2>&1")
add_test(NAME wine_stop COMMAND ${RUNVELA_WINESERVER} -k)
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "${RUNVELA_WINE_ENVIRONMENT}")
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine ENVIRONMENT "${RUNVELA_WINE_ENVIRONMENT}")

# runvela_add_wine_test(<target> [args...]): the whole test program as one CTest test.
function(runvela_add_wine_test target)
  add_test(NAME ${target} COMMAND ${target} ${ARGN})
  set_tests_properties(${target} PROPERTIES
    FIXTURES_REQUIRED wine
    ENVIRONMENT "${RUNVELA_WINE_ENVIRONMENT}")
endfunction()
