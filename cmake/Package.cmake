# Packages made with CPack from the install rules (cmake/Install.cmake):
# - Linux: two .deb files, as Debian splits a library: libquorsql<major> with the shared
#   libraries, and libquorsql-dev with the headers, the link names, the CMake package and
#   quorsql.pc. Build them from the release preset (installs to /usr): cpack --preset deb.
# - Windows x64: one .zip with everything (DLLs, import libraries, headers, CMake package and
#   quorsql.pc), from the windows preset: cpack --preset windows.
set(CPACK_PACKAGE_NAME QuorSql)
set(CPACK_PACKAGE_VENDOR "QuorSql developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "QuorSql developers <quorsql@example.invalid>")
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 0)

# The zip holds every component in one tree.
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
# And what the DLLs load beside them, so that the unpacked tree runs on a Windows machine that
# has none of it: the compiler's run-time DLLs and sqlite3.dll. Debian has no sqlite3.dll:
# QUORSQL_WINDOWS_SQLITE3_DLL names one (scripts/windows-sqlite3 builds it and prints its path),
# else it is looked for in bin/ of the CMAKE_FIND_ROOT_PATH prefixes (.ci/windows passes its
# SQLite's). Without one neither the zip nor an install could be made, so the configure stops.
if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  find_file(QUORSQL_WINDOWS_SQLITE3_DLL sqlite3.dll PATHS /bin NO_DEFAULT_PATH
      DOC "sqlite3.dll for the Windows zip")
  if(NOT QUORSQL_WINDOWS_SQLITE3_DLL)
    message(FATAL_ERROR "No sqlite3.dll for the Windows zip, and Debian ships none. Build it "
        "from Debian's sqlite3 source package and name it when configuring:\n"
        "  cmake --preset windows -D QUORSQL_WINDOWS_SQLITE3_DLL=\"$(scripts/windows-sqlite3)\"")
  endif()
  set(quor_runtime_dlls ${QUORSQL_WINDOWS_SQLITE3_DLL})
  foreach(quor_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${quor_dll}
        OUTPUT_VARIABLE quor_dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${quor_dll_path}")
      message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${quor_dll} is")
    endif()
    file(REAL_PATH "${quor_dll_path}" quor_dll_path)
    list(APPEND quor_runtime_dlls ${quor_dll_path})
  endforeach()
  # Debian's run-time DLLs keep their debug sections and symbol tables (libstdc++-6.dll is 24 MB
  # with them, 2 MB without), and CPACK_STRIP_FILES strips only the project's own targets: the
  # tree gets copies without them, made in the build. A DLL is linked through its export table,
  # which stripping keeps.
  if(NOT CMAKE_STRIP)
    message(FATAL_ERROR "no strip program for the run-time DLLs (CMAKE_STRIP)")
  endif()
  set(quor_stripped_dlls "")
  foreach(quor_dll_path IN LISTS quor_runtime_dlls)
    get_filename_component(quor_dll ${quor_dll_path} NAME)
    set(quor_stripped ${PROJECT_BINARY_DIR}/runtime-dlls/${quor_dll})
    add_custom_command(OUTPUT ${quor_stripped}
        COMMAND ${CMAKE_STRIP} --strip-unneeded -o ${quor_stripped} ${quor_dll_path}
        DEPENDS ${quor_dll_path} COMMENT "Stripping ${quor_dll} for the Windows tree" VERBATIM)
    list(APPEND quor_stripped_dlls ${quor_stripped})
  endforeach()
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/runtime-dlls)
  add_custom_target(quor_runtime_dlls ALL DEPENDS ${quor_stripped_dlls})
  install(FILES ${quor_stripped_dlls} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
  # The license travels with the zip (the .deb files carry it as their copyright file).
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
      COMPONENT Runtime)
endif()

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.invalid/quorsql")
set(quor_deb_runtime libquorsql${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_PACKAGE_SOURCE quorsql)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${quor_deb_runtime})
# dpkg-shlibdeps finds the run-time dependencies (libsqlite3-0, libstdc++6, libc6).
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# A shlibs file, so that dpkg-shlibdeps of a packaged module that links either library finds
# this package: "libQuorSql 1 libquorsql1 (>= VERSION)", the release the module was built with
# or a later one of the same major version. And the ldconfig trigger Debian asks of a package
# with shared libraries in the linker's directories.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
file(WRITE ${PROJECT_BINARY_DIR}/debian/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/triggers)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libquorsql-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# quorsql.pc names sqlite3 as a private requirement, which pkg-config looks up even for a
# shared link.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${quor_deb_runtime} (= ${PROJECT_VERSION}), libsqlite3-dev")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "SQLite access and SELECT statement builder for C++ (shared libraries)")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "SQLite access and SELECT statement builder for C++ (headers, CMake, pkg-config)")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS Runtime)

if(UNIX AND NOT APPLE)
  set(quor_deb_packages Runtime=${quor_deb_runtime} Development=libquorsql-dev)
  include(cmake/DebianDocs.cmake)
endif()

include(CPack)
