# Cross build for 64-bit Windows with Debian's mingw-w64 compilers, the variant with POSIX
# threads (the one whose standard library has std::thread and std::mutex).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(quor_mingw_target x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${quor_mingw_target}-gcc-posix)
set(CMAKE_CXX_COMPILER ${quor_mingw_target}-g++-posix)
set(CMAKE_RC_COMPILER ${quor_mingw_target}-windres)

# Libraries and packages come from the mingw-w64 tree only, never from the build machine, and
# from the install prefixes of libraries built for Windows that are passed in
# -D CMAKE_FIND_ROOT_PATH (.ci/windows passes its SQLite and GoogleTest that way) or in
# -D CMAKE_PREFIX_PATH (an unpacked QuorSql zip): each such prefix is a root of its own, searched
# as it is rather than below the mingw-w64 tree.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${quor_mingw_target} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
