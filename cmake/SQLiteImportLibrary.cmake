# Debian has no SQLite built for Windows. Unless one is found (.ci/windows builds one for the
# tests), the library is linked against an import library for sqlite3.dll, made here from the
# functions it calls (sqlite3.def), and compiled against a copy of Debian's sqlite3.h, which is
# the same header on every platform. A copy rather than /usr/include itself, whose C library
# headers must not shadow mingw-w64's. At run time sqlite3.dll lies beside the DLLs (the zip
# carries one, cmake/WindowsRuntime.cmake).
set(quor_sqlite_dir ${PROJECT_BINARY_DIR}/mingw-sqlite3)
set(quor_sqlite_def ${CMAKE_CURRENT_LIST_DIR}/sqlite3.def)
# The import library made here is found again in a build's cache; it is made afresh whenever
# sqlite3.def is newer (a change of which configures again), so that it never lacks a function.
find_package(SQLite3 QUIET)
if(SQLite3_FOUND AND NOT SQLite3_LIBRARY STREQUAL "${quor_sqlite_dir}/libsqlite3.dll.a")
  return()
endif()
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${quor_sqlite_def})
file(MAKE_DIRECTORY ${quor_sqlite_dir}/include)
if(NOT EXISTS /usr/include/sqlite3.h)
  message(FATAL_ERROR "/usr/include/sqlite3.h is missing: apt-get install libsqlite3-dev")
endif()
file(COPY_FILE /usr/include/sqlite3.h ${quor_sqlite_dir}/include/sqlite3.h ONLY_IF_DIFFERENT)
if(${quor_sqlite_def} IS_NEWER_THAN ${quor_sqlite_dir}/libsqlite3.dll.a)
  execute_process(
      COMMAND ${CMAKE_DLLTOOL} --input-def ${quor_sqlite_def}
              --output-lib ${quor_sqlite_dir}/libsqlite3.dll.a
      RESULT_VARIABLE quor_dlltool_status)
  if(NOT quor_dlltool_status EQUAL 0)
    message(FATAL_ERROR "${CMAKE_DLLTOOL} could not make the SQLite import library "
                        "(${quor_dlltool_status})")
  endif()
endif()
set(SQLite3_INCLUDE_DIR ${quor_sqlite_dir}/include CACHE PATH "Directory of sqlite3.h" FORCE)
set(SQLite3_LIBRARY ${quor_sqlite_dir}/libsqlite3.dll.a CACHE FILEPATH "SQLite library" FORCE)
