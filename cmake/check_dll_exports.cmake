# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DOBJDUMP=<objdump> -DDLL=<dll> -DMAP=<exports.map> -P check_dll_exports.cmake
# Fails unless the DLL exports exactly the names the version script makes global on Linux.
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} could not read ${DLL}")
endif()
string(REGEX REPLACE ".*\\[Ordinal/Name Pointer\\] Table\n" "" table "${dump}")
string(REGEX REPLACE "\n\n.*" "" table "${table}")
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\n|[A-Za-z_][A-Za-z0-9_]*$" exported "${table}")
list(TRANSFORM exported STRIP)
list(SORT exported)

file(READ ${MAP} map)
string(REGEX REPLACE ".*global:" "" map "${map}")
string(REGEX REPLACE "local:.*" "" map "${map}")
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" expected "${map}")
list(SORT expected)

if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "${DLL} exports [${exported}], expected [${expected}]")
endif()
message(STATUS "exports: ${exported}")
