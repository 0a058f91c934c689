# SPDX-License-Identifier: GPL-3.0-or-later
# The MinGW runtime DLLs every program of a Windows build needs (C++ library, GCC support,
# threads), copied beside the programs so they run from the build tree, and installed with them.
set(RUNVELA_MINGW_RUNTIME)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
    message(FATAL_ERROR "The MinGW runtime DLL ${dll} was not found")
  endif()
  list(APPEND RUNVELA_MINGW_RUNTIME ${found})
endforeach()
file(COPY ${RUNVELA_MINGW_RUNTIME} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
