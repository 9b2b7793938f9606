# cmake -P script: every SQLite function that the library's sources call is listed in
# cmake/sqlite3.def, from which the Windows cross build makes its import library for sqlite3.dll.
# A function missing there shows only when that build links, which the other builds never do.
# QUOR_SOURCE_DIR: the source tree.
cmake_minimum_required(VERSION 3.25)

file(GLOB_RECURSE sources ${QUOR_SOURCE_DIR}/Source/*.cpp ${QUOR_SOURCE_DIR}/Source/*.h)
set(called "")
foreach(source IN LISTS sources)
  file(READ ${source} text)
  string(REGEX MATCHALL "sqlite3_[a-z0-9_]+[ \t\r\n]*\\(" calls "${text}")
  list(TRANSFORM calls REPLACE "[ \t\r\n]*\\($" "")
  list(APPEND called ${calls})
endforeach()
list(REMOVE_DUPLICATES called)
file(STRINGS ${QUOR_SOURCE_DIR}/cmake/sqlite3.def listed REGEX "^[ \t]+sqlite3_")
list(TRANSFORM listed STRIP)
set(missing "")
foreach(function IN LISTS called)
  if(NOT function IN_LIST listed)
    list(APPEND missing ${function})
  endif()
endforeach()
if(missing)
  list(SORT missing)
  list(JOIN missing "\n  " missing)
  message(FATAL_ERROR "cmake/sqlite3.def lacks SQLite functions that the library calls:\n"
                      "  ${missing}")
endif()
list(LENGTH called count)
message(STATUS "cmake/sqlite3.def lists all ${count} SQLite functions that the library calls")
