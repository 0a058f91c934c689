# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DBUILD=<tree> -DPREFIX=<folder> -DCOMPONENTS=<list> -DEXPECTED=<list> -P check_install.cmake
# Installs a built tree into an empty folder as CPack's install step does (stripped, every rule
# not excluded from the default), then each component on its own, and fails when a rule fails
# (a file it names is missing) or a file of EXPECTED is not there. So a broken install rule shows
# in the tests, not at the end of a long Windows build.
file(REMOVE_RECURSE ${PREFIX})
foreach(component "" ${COMPONENTS})
  set(only)
  if(component)
    set(only --component ${component})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} --strip ${only}
    RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE why)
  if(failed)
    message(FATAL_ERROR "Installing ${BUILD} (component '${component}') failed:\n${why}")
  endif()
endforeach()
foreach(file ${EXPECTED})
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "${file} is not installed")
  endif()
endforeach()
