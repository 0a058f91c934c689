# SPDX-License-Identifier: GPL-3.0-or-later
# libmicrohttpd, libqrencode and libpq (with OpenSSL) for a Windows build: static libraries
# cross-built from Debian's sources by `scripts/windows.sh --core-libs` into its cache, where this
# looks first.
# Gives the targets pkg-config gives on Linux (PkgConfig::MICROHTTPD, PkgConfig::QRENCODE,
# PkgConfig::LIBPQ), so share/ and school/ link the same names on both systems.
set(RUNVELA_WINDOWS_LIBS "${RUNVELA_CACHE}/windows-libs" CACHE PATH
  "The folder of the Windows libraries (include/, lib/) made by scripts/windows.sh --core-libs")

# runvela_windows_lib(<name> <first library> <header> [more libraries and Windows' own] ...)
function(runvela_windows_lib name library header)
  set(file "${RUNVELA_WINDOWS_LIBS}/lib/lib${library}.a")
  if(NOT EXISTS "${file}" OR NOT EXISTS "${RUNVELA_WINDOWS_LIBS}/include/${header}")
    message(FATAL_ERROR "No ${file} or ${header}: run scripts/windows.sh --core-libs (with the "
      "same XDG_CACHE_HOME), or set RUNVELA_WINDOWS_LIBS")
  endif()
  set(more)
  foreach(other ${ARGN})
    if(EXISTS "${RUNVELA_WINDOWS_LIBS}/lib/lib${other}.a")
      list(APPEND more "${RUNVELA_WINDOWS_LIBS}/lib/lib${other}.a")
    else()
      list(APPEND more ${other})
    endif()
  endforeach()
  add_library(PkgConfig::${name} STATIC IMPORTED GLOBAL)
  set_target_properties(PkgConfig::${name} PROPERTIES
    IMPORTED_LOCATION "${file}"
    INTERFACE_INCLUDE_DIRECTORIES "${RUNVELA_WINDOWS_LIBS}/include"
    INTERFACE_LINK_LIBRARIES "${more}")
  string(TOLOWER ${name} stamp)
  file(READ "${RUNVELA_WINDOWS_LIBS}/${stamp}.debian-version" version)
  string(STRIP "${version}" version)
  message(STATUS "${stamp} for Windows from ${RUNVELA_WINDOWS_LIBS}: Debian's ${version}")
endfunction()

runvela_windows_lib(MICROHTTPD microhttpd microhttpd.h ws2_32)
runvela_windows_lib(QRENCODE qrencode qrencode.h pthread)
# libpq with TLS where OpenSSL was made for it.
set(tls)
if(EXISTS "${RUNVELA_WINDOWS_LIBS}/lib/libssl.a")
  set(tls ssl crypto crypt32 gdi32)
endif()
runvela_windows_lib(LIBPQ pq libpq-fe.h pgcommon_shlib pgport_shlib ${tls} secur32 shell32 ws2_32)
set(MICROHTTPD_FOUND TRUE)
set(QRENCODE_FOUND TRUE)
