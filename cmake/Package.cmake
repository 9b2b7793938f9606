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

# The zip holds every component in one tree, the one `cmake --install` makes (with the DLLs
# that the libraries load, cmake/WindowsRuntime.cmake).
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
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
