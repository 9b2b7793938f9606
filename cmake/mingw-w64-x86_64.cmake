# Cross build for 64-bit Windows with Debian's mingw-w64 compilers, the variant with POSIX
# threads (the one whose standard library has std::thread and std::mutex).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(quor_mingw_target x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${quor_mingw_target}-gcc-posix)
set(CMAKE_CXX_COMPILER ${quor_mingw_target}-g++-posix)
set(CMAKE_RC_COMPILER ${quor_mingw_target}-windres)

# Libraries and packages come from the mingw-w64 tree only, never from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${quor_mingw_target})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian has no SQLite built for Windows. The library is linked against an import library for
# sqlite3.dll, made here from the functions it calls (sqlite3.def), and compiled against a copy
# of Debian's sqlite3.h, which is the same header on every platform. A copy rather than
# /usr/include itself, whose C library headers must not shadow mingw-w64's. sqlite3.dll comes
# with the product at run time.
if(NOT CMAKE_IN_TRY_COMPILE)
  set(quor_sqlite_dir ${CMAKE_BINARY_DIR}/mingw-sqlite3)
  set(quor_sqlite_def ${CMAKE_CURRENT_LIST_DIR}/sqlite3.def)
  file(MAKE_DIRECTORY ${quor_sqlite_dir}/include)
  if(NOT EXISTS /usr/include/sqlite3.h)
    message(FATAL_ERROR "/usr/include/sqlite3.h is missing: apt-get install libsqlite3-dev")
  endif()
  file(COPY_FILE /usr/include/sqlite3.h ${quor_sqlite_dir}/include/sqlite3.h ONLY_IF_DIFFERENT)
  execute_process(
      COMMAND ${quor_mingw_target}-dlltool --input-def ${quor_sqlite_def}
              --output-lib ${quor_sqlite_dir}/libsqlite3.dll.a
      RESULT_VARIABLE quor_dlltool_status)
  if(NOT quor_dlltool_status EQUAL 0)
    message(FATAL_ERROR "${quor_mingw_target}-dlltool could not make the SQLite import library "
                        "(${quor_dlltool_status})")
  endif()
  # Cache defaults, so that a build with its own SQLite for Windows can pass both on the command
  # line instead.
  set(SQLite3_INCLUDE_DIR ${quor_sqlite_dir}/include CACHE PATH "Directory of sqlite3.h")
  set(SQLite3_LIBRARY ${quor_sqlite_dir}/libsqlite3.dll.a CACHE FILEPATH "SQLite library")
endif()
