# SPDX-License-Identifier: GPL-3.0-or-later
# Fails unless the library's dynamic symbol table defines exactly the eight entries of zelpix.h.
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm could not read ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(names)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND names ${name})
endforeach()
list(SORT names)
set(expected CloseAdapter OpenByIndex OpenFailureReason ReadAdapterName ReadLineChanges
  ReadLineObservedUpTo ReadLineStatus ReadLineStatusAt)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported: ${names}; expected: ${expected}")
endif()
